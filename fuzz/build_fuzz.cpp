#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/build_art.h"
#include "drivers/build_grp.h"

// The same bytes go to both Build readers: a GRP seed is junk to the ART
// reader and the other way round, which is worth running too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("build");
    if (scratch.dir.empty()) return 0;
    const auto input = scratch.Write("input.bin", data, size);
    using namespace cvc::drivers;
    (void)OpenGRP(OpenRequest{input, nullptr, nullptr});
    (void)OpenART(OpenRequest{input, nullptr, nullptr});
    std::error_code ec;
    std::filesystem::remove(input, ec);
    return 0;
}

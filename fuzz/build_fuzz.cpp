#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // What either reader lists lies inside the file.
    for (OpenProc open : {&OpenGRP, &OpenART}) {
        OpenOutcome out = open(OpenRequest{input, nullptr, nullptr});
        if (!out.ok()) continue;
        const std::int64_t length = out.archive().ArchiveFile->Size();
        for (const auto& e : out.archive().entries)
            if (e.Offset < 0 || e.Size < 0 || e.Size > length - e.Offset) std::abort();
    }
    std::error_code ec;
    std::filesystem::remove(input, ec);
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/quake_wad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("wad");
    if (scratch.dir.empty()) return 0;
    const auto wad = scratch.Write("input.wad", data, size);
    (void)cvc::drivers::OpenWAD2(cvc::drivers::OpenRequest{wad, nullptr, nullptr});
    std::error_code ec;
    std::filesystem::remove(wad, ec);
    return 0;
}

/*
 * Writes the input to a file, opens it with OpenWAD2 and aborts if a listed lump reaches outside
 * that file; an input the reader refuses passes.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/quake_wad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("wad");
    if (scratch.dir.empty()) return 0;
    const auto wad = scratch.Write("input.wad", data, size);
    cvc::drivers::OpenOutcome out = cvc::drivers::OpenWAD2(cvc::drivers::OpenRequest{wad, nullptr, nullptr});
    // A lump the reader lists lies inside the file.
    if (out.ok()) {
        const std::int64_t length = out.archive().ArchiveFile->Size();
        // Subtracting keeps Offset + Size from overflowing: at length 100, offset 90 leaves 10, so
        // size 20 aborts.
        for (const auto& e : out.archive().entries)
            if (e.Offset < 0 || e.Size < 0 || e.Size > length - e.Offset) std::abort();
    }
    std::error_code ec;
    std::filesystem::remove(wad, ec);
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("pak");
    if (scratch.dir.empty()) return 0;
    using namespace cvc::drivers;
    const auto pak = scratch.Write("input.pak", data, size);
    const auto source = scratch.Write("source.bin", data, size < 16 ? size : 16);

    OpenOutcome out = OpenQPACK(OpenRequest{pak, nullptr, nullptr});
    if (out.ok()) {
        const std::size_t count = out.archive().entries.size();
        out.archive().ArchiveFile.reset();
        (void)RenamePAKEntry(pak, 0, "renamed.txt");
        (void)AddFileToPAK(pak, source, "added/file.bin");
        (void)RemovePAKEntry(pak, count > 0 ? count - 1 : 0);
        (void)OpenQPACK(OpenRequest{pak, nullptr, nullptr});
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir, ec)) std::filesystem::remove(entry.path(), ec);
    return 0;
}

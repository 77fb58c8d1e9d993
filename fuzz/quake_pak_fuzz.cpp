#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"

namespace {

// A private folder for the files this target writes, removed at exit.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvc-fuzz-pak-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

void Save(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty()) return 0;
    using namespace cvc::drivers;
    const auto pak = scratch.dir / "input.pak";
    const auto source = scratch.dir / "source.bin";
    Save(pak, data, size);
    Save(source, data, size < 16 ? size : 16);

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

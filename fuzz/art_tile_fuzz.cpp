#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/build_art.h"

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvc-fuzz-art-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

}  // namespace

// Input: tile width and height (signed 16-bit, little-endian), then the
// tile's bytes as the archive holds them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty() || size < 4) return 0;
    const auto width = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const auto height = static_cast<std::int16_t>(data[2] | data[3] << 8);
    const auto archivePath = scratch.dir / "input.art";
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto archive = cvc::foundation::BinaryFile::Open(archivePath, cvc::foundation::BinaryFile::Mode::Read);
    if (!archive) return 0;
    cvc::pictures::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
    const auto output = scratch.dir / "out.pic";
    for (const char* target : {"BMP", "TGA", "T24", "WAL"}) {
        (void)cvc::drivers::ConvertARTTile(target, *archive, 4, width, height, output, palette, 30);
    }
    archive->Close();
    std::error_code ec;
    std::filesystem::remove(output, ec);
    std::filesystem::remove(archivePath, ec);
    return 0;
}

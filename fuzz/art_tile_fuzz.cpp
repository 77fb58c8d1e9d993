#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/build_art.h"

// Input: tile width and height (signed 16-bit, little-endian), then the
// tile's bytes as the archive holds them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("art");
    if (scratch.dir.empty() || size < 4) return 0;
    const auto width = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const auto height = static_cast<std::int16_t>(data[2] | data[3] << 8);
    const auto archivePath = scratch.Write("input.art", data, size);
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

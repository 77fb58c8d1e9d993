#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "drivers/wad_pictures.h"

namespace {

cvc::pictures::Palette Ramp(int step) {
    cvc::pictures::Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(step));
    return p;
}

}  // namespace

// The input is one lump, stored after a few bytes that the converters must
// never read; every converter gets it with every target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("wadpic");
    if (scratch.dir.empty()) return 0;
    using namespace cvc::drivers;
    const auto archivePath = scratch.dir / "input.wad";
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        out.write("WAD2pad!", 8);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto archive = cvc::foundation::BinaryFile::Open(archivePath, cvc::foundation::BinaryFile::Mode::Read);
    if (!archive) return 0;
    const auto output = scratch.dir / "out.pic";
    const auto lumpSize = static_cast<std::int64_t>(size);
    const auto chosen = Ramp(3), wal = Ramp(5);
    for (const char* target : {"BMP", "TGA", "T24", "WAL", "M8"}) {
        (void)ConvertWADPicture(target, *archive, 8, lumpSize, output, "WAD2", chosen, 10);
        (void)ConvertWADPicture(target, *archive, 8, lumpSize, output, "WAD3", chosen, -10);
        (void)ConvertWAD3MipTex(target, *archive, 8, lumpSize, output, wal);
        (void)ConvertWAD2MipTex(target, *archive, 8, lumpSize, output, chosen, 40, wal);
        (void)ConvertWADRawPicture(target, *archive, 8, lumpSize, output, chosen, 0);
    }
    archive->Close();
    std::error_code ec;
    std::filesystem::remove(output, ec);
    std::filesystem::remove(archivePath, ec);
    return 0;
}

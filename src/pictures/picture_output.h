#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.h"
#include "pictures/palette_files.h"

namespace cvc::pictures {

// The conversion targets, as the conversion windows name them.
inline constexpr std::string_view kTargetBMP = "BMP";  // 8-bit Windows bitmap
inline constexpr std::string_view kTargetTGA = "TGA";  // Targa type 1, colour-mapped
inline constexpr std::string_view kTargetT24 = "T24";  // Targa type 2, 24-bit
inline constexpr std::string_view kTargetWAL = "WAL";  // Quake 2 mip texture
inline constexpr std::string_view kTargetM8 = "M8";    // Heretic 2 mip texture

// A picture of palette indices, rows from the top down, width * height bytes.
struct IndexedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string pixels;
};

// Four mip levels, each top row first. Level k holds the byte count the
// target asks for (WALLevelBytes or the M8 level sizes).
struct MipTexture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<std::string, 4> levels;
};

// Adds `offset` to every component, clamped to 0..255.
Palette Brighten(const Palette& palette, int offset);

// Whole files, rows bottom first, as the forms store them.
std::string BMPFile(const IndexedPicture& picture, const Palette& palette);
std::string TGAFile(const IndexedPicture& picture, const Palette& palette);
std::string T24File(const IndexedPicture& picture, const Palette& palette);

// Byte count of WAL level k (0..3): (width / 2^k) * (height / 2^k), rounded
// half to even.
std::int64_t WALLevelBytes(std::int32_t width, std::int32_t height, int level);
// Width or height of M8 level k (0..3): the side / 2^k, rounded half to even.
std::int32_t M8LevelSide(std::int32_t side, int level);
std::int64_t M8LevelBytes(std::int32_t width, std::int32_t height, int level);

// For each colour of `source`, the nearest colour of `wal` (sum of the
// component differences); of equally near colours the first wins.
std::array<std::uint8_t, 256> WALColourRemap(const Palette& source, const Palette& wal);

// The 32-byte texture name made from an output path: the file name cut
// before its first ".", cut to 32 bytes and padded with NULs.
std::string TextureName(const std::filesystem::path& outputPath);

// WAL: the header's level offsets follow the levels written; pixels pass
// through `remap`. M8: the palette goes into the header, pixels unchanged.
std::string WALFile(const MipTexture& texture, const std::string& textureName,
                    const std::array<std::uint8_t, 256>& remap);
std::string M8File(const MipTexture& texture, const std::string& textureName, const Palette& palette);

// The forms that carry a single picture.
bool IsPictureTarget(std::string_view target);
// BMPFile, TGAFile or T24File by target; empty for any other target.
std::string PictureFile(std::string_view target, const IndexedPicture& picture, const Palette& palette);

// Writes a whole output file. A file already at `path` is replaced only by
// the complete new one; on failure (ERR001 with the reason) `path` is as it
// was.
foundation::Status WritePictureFile(const std::filesystem::path& path, std::string_view bytes);

// A converter's output made in memory: the whole file, or nothing when the
// converter does not write that target.
using PictureBytes = std::optional<std::string>;

}  // namespace cvc::pictures

/*
 * Builds complete picture files in memory from palette indices and writes finished bytes to disk.
 * The single-picture forms store their rows from the bottom up, while the mip-texture forms put a
 * fixed-length header before the levels, kept in the order given. Fields are appended in file
 * order to a growing string, so the constants for header lengths and pixel offsets must agree with
 * the bytes appended before the pixels.
 */
#include "pictures/picture_output.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "foundation/replacing_file.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::pictures {

namespace {

// Low byte first, whatever the byte order of the machine.
void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}
// Narrowed through a signed 32-bit value, so a negative number keeps its two's complement bytes;
// 64-bit offsets passed here must fit in 32 bits.
void PutI32(std::string& out, std::int64_t v) { PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v))); }

// A negative side counts as 0; cast directly to size_t it would become a huge length.
std::size_t RowLength(const IndexedPicture& p) { return static_cast<std::size_t>(std::max(p.width, 0)); }
std::size_t Rows(const IndexedPicture& p) { return static_cast<std::size_t>(std::max(p.height, 0)); }

// A view into p.pixels, valid only while that string is unchanged. The pixels must hold width *
// height bytes: substr shortens a row that runs past the end and throws for one that starts beyond
// it.
std::string_view Row(const IndexedPicture& p, std::size_t y) {
    return std::string_view(p.pixels).substr(y * RowLength(p), RowLength(p));
}

// Appends 18 bytes, the count both Targa writers reserve for. The colour-mapped form announces 256
// entries of 24 bits, which TGAFile must append right after it.
std::string TGAHeader(const IndexedPicture& p, bool trueColour) {
    std::string h;
    h += '\0';                                  // IDFieldLength
    h += static_cast<char>(trueColour ? 0 : 1);  // ColorMapType
    h += static_cast<char>(trueColour ? 2 : 1);  // ImageType
    PutU16(h, 0);                                // CMOrigin
    PutU16(h, trueColour ? 0 : 256);             // CMLength
    h += static_cast<char>(trueColour ? 0 : 24);  // CMSize
    PutU16(h, 0);                                // ImgXOrig
    PutU16(h, 0);                                // ImgYOrig
    PutU16(h, static_cast<std::uint16_t>(p.width));
    PutU16(h, static_cast<std::uint16_t>(p.height));
    h += static_cast<char>(trueColour ? 24 : 8);  // ImgPixelSize
    h += '\0';                                    // ImgDesc: origin lower left
    return h;
}

}  // namespace

Palette Brighten(const Palette& palette, int offset) {
    Palette out{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The sum is formed as int, so 250 + 10 is clamped to 255 instead of wrapping to 4.
        out[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(palette[i]) + offset, 0, 255));
    }
    return out;
}

std::string BMPFile(const IndexedPicture& p, const Palette& palette) {
    const std::size_t width = RowLength(p);
    // BMP rows fill whole 4-byte units: a width of 5 is stored as 8 bytes, a width of 8 stays 8.
    const std::size_t padded = (width + 3) / 4 * 4;
    const std::size_t imageSize = padded * Rows(p);
    std::string out;
    // 1078 is where the pixels begin: a 14-byte file header, a 40-byte information header and 256
    // palette entries of 4 bytes.
    out.reserve(1078 + imageSize);
    out += "BM";
    PutU32(out, static_cast<std::uint32_t>(1078 + imageSize));
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, 1078);
    PutU32(out, 40);
    PutI32(out, p.width);
    // A positive height declares the rows bottom-up, matching the loop that writes them.
    PutI32(out, p.height);
    PutU16(out, 1);
    PutU16(out, 8);
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(imageSize));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 256);
    PutU32(out, 256);
    for (std::size_t i = 0; i < 256; ++i) {
        // The palette holds red, green, blue; the file wants blue first, and a zero fourth byte.
        out += static_cast<char>(palette[3 * i + 2]);
        out += static_cast<char>(palette[3 * i + 1]);
        out += static_cast<char>(palette[3 * i]);
        out += '\0';
    }
    // The index is unsigned, so it is tested before it is decremented: the body sees Rows - 1 down
    // to 0, and nothing runs for zero rows.
    for (std::size_t y = Rows(p); y-- > 0;) {
        out += Row(p, y);
        out.append(padded - width, '\0');
    }
    return out;
}

std::string TGAFile(const IndexedPicture& p, const Palette& palette) {
    std::string out = TGAHeader(p, false);
    out.reserve(18 + 768 + p.pixels.size());
    for (std::size_t i = 0; i < 256; ++i) {
        out += static_cast<char>(palette[3 * i + 2]);
        out += static_cast<char>(palette[3 * i + 1]);
        out += static_cast<char>(palette[3 * i]);
    }
    // Targa rows follow one another without padding.
    for (std::size_t y = Rows(p); y-- > 0;) out += Row(p, y);
    return out;
}

std::string T24File(const IndexedPicture& p, const Palette& palette) {
    std::string out = TGAHeader(p, true);
    out.reserve(18 + 3 * p.pixels.size());
    for (std::size_t y = Rows(p); y-- > 0;) {
        for (char c : Row(p, y)) {
            // char may be signed; without the cast, indices from 128 up would turn into huge
            // offsets.
            std::size_t i = static_cast<std::uint8_t>(c);
            out += static_cast<char>(palette[3 * i + 2]);
            out += static_cast<char>(palette[3 * i + 1]);
            out += static_cast<char>(palette[3 * i]);
        }
    }
    return out;
}

std::int64_t WALLevelBytes(std::int32_t width, std::int32_t height, int level) {
    // Rounds the area once, dividing by 4^level: 10 x 5 at level 1 is 50 / 4 = 12.5, giving 12.
    // The product is formed in 64 bits so that large sides do not overflow.
    return foundation::RoundHalfEven(static_cast<std::int64_t>(width) * height, std::int64_t{1} << (2 * level));
}

std::int32_t M8LevelSide(std::int32_t side, int level) {
    return static_cast<std::int32_t>(foundation::RoundHalfEven(side, std::int64_t{1} << level));
}

std::int64_t M8LevelBytes(std::int32_t width, std::int32_t height, int level) {
    // Each side is rounded before multiplying, so the result can differ from WALLevelBytes: 5 x 7
    // at level 1 is 2 * 4 = 8 here, but 35 / 4 rounds to 9 there.
    return static_cast<std::int64_t>(M8LevelSide(width, level)) * M8LevelSide(height, level);
}

std::array<std::uint8_t, 256> WALColourRemap(const Palette& source, const Palette& wal) {
    std::array<std::uint8_t, 256> map{};
    for (int i = 0; i < 256; ++i) {
        // Above the largest possible distance, 3 * 255 = 765, so the first candidate is always
        // accepted.
        int best = 1000;
        for (int j = 0; j < 256; ++j) {
            int distance = std::abs(source[3 * i] - wal[3 * j]) + std::abs(source[3 * i + 1] - wal[3 * j + 1]) +
                           std::abs(source[3 * i + 2] - wal[3 * j + 2]);
            if (distance == 0) {
                map[i] = static_cast<std::uint8_t>(j);
                break;
            }
            // Strictly less keeps the lowest index on a tie: distances 9, 4, 4 choose index 1.
            if (distance < best) {
                map[i] = static_cast<std::uint8_t>(j);
                best = distance;
            }
        }
    }
    return map;
}

std::string TextureName(const std::filesystem::path& outputPath) {
    std::string s = foundation::FileNameOf(outputPath.string());
    // Cuts at the first dot, not the last: "wall.v2.wal" becomes "wall", and a name beginning with
    // a dot becomes empty.
    if (auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
    // A name of 32 bytes or more fills the field and leaves no closing NUL.
    s.resize(32, '\0');
    return s;
}

std::string WALFile(const MipTexture& t, const std::string& textureName, const std::array<std::uint8_t, 256>& remap) {
    std::string out;
    std::string name = textureName;
    name.resize(32, '\0');
    out += name;
    PutI32(out, t.width);
    PutI32(out, t.height);
    // The header's length: name 32, sides 8, four offsets 16, then 32 and 12 zero bytes. Full
    // levels of a 64 x 64 texture start at 100, 4196, 5220 and 5476.
    std::int64_t at = 100;
    for (const auto& level : t.levels) {
        PutI32(out, at);
        at += static_cast<std::int64_t>(level.size());
    }
    out.append(32, '\0');
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    for (const auto& level : t.levels) {
        for (char c : level) out += static_cast<char>(remap[static_cast<std::uint8_t>(c)]);
    }
    return out;
}

std::string M8File(const MipTexture& t, const std::string& textureName, const Palette& palette) {
    std::string out;
    PutI32(out, 2);
    std::string name = textureName;
    name.resize(32, '\0');
    out += name;
    // The header has 16 slots each for widths, heights and offsets; the four levels use the first
    // ones and the rest are zero.
    for (int k = 0; k < 16; ++k) PutI32(out, k < 4 ? M8LevelSide(t.width, k) : 0);
    for (int k = 0; k < 16; ++k) PutI32(out, k < 4 ? M8LevelSide(t.height, k) : 0);
    // The header's length: 4 + 32 + 3 * 64 + 32 + 768 + 12 bytes.
    std::int64_t at = 1040;
    for (int k = 0; k < 16; ++k) {
        if (k < 4) {
            PutI32(out, at);
            // Advances by the computed size, not the stored string's length as WALFile does, so
            // each level must hold exactly M8LevelBytes bytes or the later offsets miss their
            // data.
            at += M8LevelBytes(t.width, t.height, k);
        } else {
            PutI32(out, 0);
        }
    }
    out.append(32, '\0');
    // Stored in the palette's own red, green, blue order, unlike the BMP and Targa palettes.
    out.append(reinterpret_cast<const char*>(palette.data()), palette.size());
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    for (const auto& level : t.levels) out += level;
    return out;
}

// Must name the same targets as PictureFile, which returns an empty string for the others.
bool IsPictureTarget(std::string_view target) {
    return target == kTargetBMP || target == kTargetTGA || target == kTargetT24;
}

std::string PictureFile(std::string_view target, const IndexedPicture& picture, const Palette& palette) {
    if (target == kTargetBMP) return BMPFile(picture, palette);
    if (target == kTargetTGA) return TGAFile(picture, palette);
    if (target == kTargetT24) return T24File(picture, palette);
    return {};
}

foundation::Status WritePictureFile(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    // Asked before anything is written, since Commit needs to know whether an earlier file is
    // being replaced. If the query itself fails, exists gives false and the file counts as new.
    const bool replaces = std::filesystem::exists(path, ec);
    foundation::ReplacingFile file(path);
    // A new file is not forced to the disk: the system writes it back in its
    // own time, as for every extracted file.
    if (file.Write(bytes) && file.Commit(replaces)) return foundation::Status::Ok();
    // Reached when either step failed; a failed Write skips Commit, and the reason comes from the
    // file object.
    return foundation::Error{"ERR001", file.error().detail, file.error().code};
}

}  // namespace cvc::pictures

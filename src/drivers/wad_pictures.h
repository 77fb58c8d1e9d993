#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.h"
#include "pictures/palette_files.h"
#include "pictures/picture_output.h"

namespace cvc::drivers {

// Converters of WAD picture lumps, chosen by the entry's lump type (DataX).
// Each reads nothing but the lump's bytes and makes the output file's bytes
// in the target's form, or nothing for a target the converter does not
// write.
//
// A lump whose width or height is outside 1..16384, or whose pixels or
// palette do not lie inside the lump, is refused with the converter's key
// (ERR442 to ERR445). `chosen` is the palette the user picked
// (PaletteFromSource); `walPalette` is the palette of Quake 2
// (kWALPaletteName), needed only for the "WAL" target (ERR101 without it);
// `textureName` is the 32-byte name field of the WAL and M8 forms
// (TextureName of the output path).

// Type 0x42, status-bar picture: "BMP", "TGA", "T24". A WAD3 picture carries
// its own palette (used instead of `chosen`); the brightness applies to both.
foundation::Result<pictures::PictureBytes> RenderWADPicture(std::string_view target, std::string_view lump,
                                                            std::string_view formatTag, const pictures::Palette& chosen,
                                                            int brightness);

// Type 0x43, Half-Life mip texture with its own palette: "BMP", "TGA",
// "T24", "WAL", "M8"; no brightness.
foundation::Result<pictures::PictureBytes> RenderWAD3MipTex(std::string_view target, std::string_view lump,
                                                            const std::string& textureName,
                                                            const std::optional<pictures::Palette>& walPalette);

// Type 0x44, Quake mip texture: "BMP", "TGA", "T24", "WAL", "M8" with the
// chosen palette; the brightness applies to all but "WAL".
foundation::Result<pictures::PictureBytes> RenderWAD2MipTex(std::string_view target, std::string_view lump,
                                                            const std::string& textureName,
                                                            const pictures::Palette& chosen, int brightness,
                                                            const std::optional<pictures::Palette>& walPalette);

// Type 0x45, console flat: bare pixels of 128 x 128 (16,384 bytes) or
// 320 x 200 (64,000 bytes): "BMP", "TGA", "T24".
foundation::Result<pictures::PictureBytes> RenderWADRawPicture(std::string_view target, std::string_view lump,
                                                               const pictures::Palette& chosen, int brightness);

// The largest width or height the converters accept.
inline constexpr std::int32_t kMaxWADPictureSide = 16384;

}  // namespace cvc::drivers

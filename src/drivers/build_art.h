#pragma once
#include <cstdint>
#include <string_view>

#include "drivers/driver.h"
#include "foundation/result.h"
#include "pictures/palette_files.h"
#include "pictures/picture_output.h"

namespace cvc::drivers {

// Build engine ART: a 16-byte header (version 1, unused, first and last tile
// number), the tile widths, heights and animation values, then the pixels of
// the non-empty tiles back to back, each stored column by column.
inline constexpr std::int64_t kARTHeaderBytes = 16;
inline constexpr std::int64_t kARTMaxTiles = 10000;

// One flat entry per non-empty tile, in tile order, named "Texture #000042.raw"
// (FILTEX text); DataX and DataY are the tile's width and height. A version
// other than 1, no tiles, or tables or pixels that do not fit the file is
// ERR310; more than 10,000 tiles is ERR901 followed by "ART-" and the count.
OpenOutcome OpenART(const OpenRequest& request);
DriverInfo InfoART();

// The entry name of tile `number`.
std::string ARTTileName(std::int64_t number);

// Converts a tile (width x height bytes, column by column, at least that
// many given) to "BMP", "TGA" or "T24" with `palette` brightened by
// `brightness`: the output file's bytes, or nothing for any other target. A
// width or height outside 1..32767, or fewer bytes than the tile holds, is
// ERR310.
foundation::Result<pictures::PictureBytes> RenderARTTile(std::string_view target, std::string_view tile,
                                                         std::int32_t width, std::int32_t height,
                                                         const pictures::Palette& palette, int brightness);

}  // namespace cvc::drivers

#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/build_art.h"

// Input: tile width and height (signed 16-bit, little-endian), then the
// tile's bytes as the archive holds them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto width = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const auto height = static_cast<std::int16_t>(data[2] | data[3] << 8);
    // A copy of its own, so that a read past the tile is caught.
    const std::string tile(reinterpret_cast<const char*>(data) + 4, size - 4);
    cvc::pictures::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
    for (const char* target : {"BMP", "TGA", "T24", "WAL"}) {
        (void)cvc::drivers::RenderARTTile(target, tile, width, height, palette, 30);
    }
    return 0;
}

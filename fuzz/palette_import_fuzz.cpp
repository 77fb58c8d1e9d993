#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"

#include "pictures/palette_import.h"

// The input as the source of each of the six importers; the palette read, if
// any, is written beside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("palette-import");
    if (scratch.dir.empty()) return 0;
    const auto source = scratch.Write("source.bin", data, size);
    using cvc::pictures::PaletteSourceType;
    for (auto type : {PaletteSourceType::PCX, PaletteSourceType::BMP, PaletteSourceType::RIFF, PaletteSourceType::JASC,
                      PaletteSourceType::RawRGB, PaletteSourceType::RawBGR})
        (void)cvc::pictures::ImportPalette(type, source, scratch.dir / "out.kpal", "name", "author");
    return 0;
}

#pragma once
// Palettes taken from other files: a PCX or BMP picture's palette, a RIFF or
// JASC palette file, or 768 raw colour bytes, written as a KPAL file.
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/guarded_files.h"
#include "foundation/prompter.h"
#include "pictures/palette_files.h"

namespace cvc::pictures {

// In the order of the palette manager's type list.
enum class PaletteSourceType { PCX, BMP, RIFF, JASC, RawRGB, RawBGR };

// The 256 colours of a source file, or the message that says why it gives none.
struct PaletteRead {
    std::optional<Palette> palette;
    foundation::Message message;
};
PaletteRead ReadPaletteSource(PaletteSourceType type, const std::filesystem::path& source);

// Reads the source, then writes the KPAL file `destination` (replaced only
// once the colours are read and the new file is complete; never when it is
// one of `keep`, the open archive's files). None on success, else the
// message to show.
std::optional<foundation::Message> ImportPalette(PaletteSourceType type, const std::filesystem::path& source,
                                                 const std::filesystem::path& destination, std::string_view name,
                                                 std::string_view author, const foundation::GuardedFiles& keep = {});

}  // namespace cvc::pictures

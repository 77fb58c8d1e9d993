#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "browser/open_archive.h"
#include "pictures/palette_list.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::browser {

enum class PreviewClass { None, Art, Wad, Bmp, Gif, Jpg };

// The kind text of a clicked entry, compared upper-cased: "RAWART",
// "WAD2OR3", "BMP", "GIF", "JPG" or "JPEG"; anything else has no preview.
PreviewClass ClassifyPreview(const std::string& kind);

// The Options value that switches the preview of a class on ("PreviewART" ...);
// null for None.
const foundation::Setting* PreviewSetting(PreviewClass c);

// The picture bytes to show: the entry as stored for BMP, GIF and JPEG; a BMP
// made by the picture converters for ART tiles and WAD lumps, with the
// palette chosen for the format in the palette chooser or else the palette of
// the format's game. Without either the error is kNoPreviewPalette, its
// detail the game palette's name. Entries above 64 MiB are not previewed.
inline constexpr const char* kNoPreviewPalette = "PREV91";
foundation::Result<std::string> PreviewBytes(const OpenArchive& archive, std::size_t index, PreviewClass c,
                                             const pictures::PaletteList& palettes, foundation::Prompter* prompter = nullptr);

// The BMP of an ART tile or a WAD lump, made by the picture conversion, which
// sits above the browser and hands its maker in from its own file. Without
// one, such entries have no preview.
using PreviewConverter = foundation::Result<std::string> (*)(const OpenArchive& archive, std::size_t index,
                                                             const pictures::PaletteList& palettes,
                                                             foundation::Prompter* prompter);
struct PreviewConverterRegistrar {
    explicit PreviewConverterRegistrar(PreviewConverter converter);
};

inline constexpr std::int64_t kMaxPreviewBytes = 64LL << 20;

// Where the picture goes inside the frame: never enlarged, its side ratio
// kept, centred. Nothing when a side of the picture or the frame is not
// positive.
struct PreviewRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PreviewRect&) const = default;
};
std::optional<PreviewRect> FitPicture(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight);

}  // namespace cvc::browser

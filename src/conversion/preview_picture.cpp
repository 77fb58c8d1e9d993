#include "browser/preview_source.h"
#include "conversion/conversion.h"
#include "conversion/convert_windows.h"

namespace cvc::conversion {

namespace {

using foundation::Error;

// ART tiles and WAD lumps are converted in memory, as the conversion
// windows' previews are, with the palette chosen for the format or else the
// palette of its game; with neither, nothing is made up.
foundation::Result<std::string> PreviewPicture(const browser::OpenArchive& archive, std::size_t index,
                                               const pictures::PaletteList& palettes, foundation::Prompter* prompter) {
    ConvertRequest request;
    request.kind = archive.FormatTag;
    request.entry = index;
    request.target = std::string(pictures::kTargetBMP);
    const PaletteOffer offer = PaletteOfferFor(archive.FormatTag, archive.entries[index].DataX);
    if (offer.palette) {
        if (auto chosen = pictures::PreviewPaletteChoice(archive.FormatTag)) {
            request.palette = *chosen;
        } else if (auto game = palettes.FindGame(offer.preselect)) {
            request.palette = pictures::PaletteChoice{palettes.At(*game), static_cast<int>(*game)};
        } else {
            return Error{browser::kNoPreviewPalette, offer.preselect};
        }
    }
    auto picture = ConvertEntryToMemory(archive, request, {}, prompter);
    if (!picture) return picture.error();
    if (picture->status != ConvertStatus::Converted) return Error{"", "no picture"};
    return std::move(picture->bytes);
}

const browser::PreviewConverterRegistrar kPreviewRegistrar(PreviewPicture);

}  // namespace

}  // namespace cvc::conversion

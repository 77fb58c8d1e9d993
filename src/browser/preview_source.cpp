/*
 * Decides whether an entry can be previewed, fetches the bytes to show and computes where the
 * picture sits in its frame. The class derived from the kind text selects both the user setting
 * and the route of the bytes: ART and WAD entries go through a registered converter, the others
 * are read as stored. The converter has to be registered before such an entry is asked for.
 */
#include "browser/preview_source.h"

#include "browser/extraction.h"
#include "drivers/format_table.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::browser {

using foundation::Error;

PreviewClass ClassifyPreview(const std::string& kind) {
    std::string k = foundation::UpperBytes(kind);
    if (k == "RAWART") return PreviewClass::Art;
    if (k == "WAD2OR3") return PreviewClass::Wad;
    if (k == "BMP") return PreviewClass::Bmp;
    if (k == "GIF") return PreviewClass::Gif;
    if (k == "JPG" || k == "JPEG") return PreviewClass::Jpg;
    return PreviewClass::None;
}

const foundation::Setting* PreviewSetting(PreviewClass c) {
    using namespace foundation::settings;
    switch (c) {
        case PreviewClass::Art: return &PreviewART;
        case PreviewClass::Wad: return &PreviewWAD;
        case PreviewClass::Bmp: return &PreviewBMP;
        case PreviewClass::Gif: return &PreviewGIF;
        case PreviewClass::Jpg: return &PreviewJPG;
        case PreviewClass::None: break;
    }
    return nullptr;
}

namespace {

PreviewConverter& Converter() {
    // Created at the first call, so a registrar that runs during static initialization in another
    // source file finds it ready whatever the order. The last one registered wins.
    static PreviewConverter converter = nullptr;
    return converter;
}

}  // namespace

PreviewConverterRegistrar::PreviewConverterRegistrar(PreviewConverter converter) { Converter() = converter; }

foundation::Result<std::string> PreviewBytes(const OpenArchive& archive, std::size_t index, PreviewClass c,
                                             const pictures::PaletteList& palettes, foundation::Prompter* prompter) {
    if (index >= archive.entries.size() || c == PreviewClass::None) return Error{"", "no picture"};
    const ArchiveEntry& entry = archive.entries[index];
    if (entry.Size < 1) return Error{"", "an empty entry"};
    // Tested on the entry's size before the routes part, so the limit holds for converted pictures
    // as well.
    if (entry.Size > kMaxPreviewBytes) return Error{"", "the entry is too large for a preview"};
    if (c == PreviewClass::Art || c == PreviewClass::Wad) {
        if (!Converter()) return Error{"", "no picture"};
        return Converter()(archive, index, palettes, prompter);
    }
    return ReadEntryBytes(archive, index, kMaxPreviewBytes, prompter);
}

std::optional<PreviewRect> FitPicture(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return std::nullopt;
    const std::int64_t pw = pictureWidth, ph = pictureHeight, fw = frameWidth, fh = frameHeight;
    std::int64_t w = 0, h = 0;
    // The side with less room to spare sets the scale, and the min keeps a small picture at its
    // own size: 100x50 in a 200x100 frame stays 100x50.
    if (fw - pw > fh - ph) {
        h = std::min(fh, ph);
        w = foundation::RoundHalfEven(pw * h, ph);
    } else {
        w = std::min(fw, pw);
        h = foundation::RoundHalfEven(ph * w, pw);
    }
    // A tall picture in a wide frame (or the reverse) can come out larger
    // than the frame on its other side: it is brought inside too.
    if (w > fw) {
        w = fw;
        h = foundation::RoundHalfEven(ph * w, pw);
    }
    // Example: 400x300 in a 100x50 frame first gives 100x75, too high, so the height becomes 50
    // and the width 67, placed at x 16, y 0.
    if (h > fh) {
        h = fh;
        w = foundation::RoundHalfEven(pw * h, ph);
    }
    // Rounding can reach 0 for a very thin picture: 1000x1 in a 100x100 frame gives height 0,
    // raised to 1 here.
    w = std::max<std::int64_t>(w, 1);
    h = std::max<std::int64_t>(h, 1);
    return PreviewRect{static_cast<int>((fw - w) / 2), static_cast<int>((fh - h) / 2), static_cast<int>(w),
                       static_cast<int>(h)};
}

}  // namespace cvc::browser

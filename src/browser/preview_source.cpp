#include "browser/preview_source.h"

#include <system_error>

#include "browser/extraction.h"
#include "drivers/build_art.h"
#include "drivers/wad_pictures.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/temp_dir.h"

namespace cvc::browser {

namespace fs = std::filesystem;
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

// The converters write files: the picture passes through a temporary file
// that is read back at once and removed.
foundation::Result<std::string> ConvertedBytes(const OpenArchive& archive, const ArchiveEntry& entry, PreviewClass c,
                                               const pictures::PaletteList& palettes) {
    if (!archive.ArchiveFile) return Error{"", "no archive is open"};
    const bool quake = drivers::FormatOf(archive.FormatTag).pictures == drivers::PictureKind::QuakeLumps;
    std::size_t position = c == PreviewClass::Art ? pictures::kArtPalettePosition
                           : quake                ? pictures::kWad2PalettePosition
                                                  : pictures::kWad3PalettePosition;
    // A palette chosen for the preview takes the place of the fixed one.
    const auto chosen = pictures::PreviewPaletteChoice();
    auto palette = chosen ? pictures::PaletteFromSource(chosen->source, chosen->number)
                          : pictures::PaletteFromSource(palettes.At(position), static_cast<int>(position));
    if (!palette) return palette.error();
    fs::path temp = foundation::UniqueTempFile("CVC4-", ".tmp");
    const auto& file = *archive.ArchiveFile;
    foundation::Result<pictures::Converted> done = Error{"", "no picture"};
    if (c == PreviewClass::Art) {
        done = drivers::ConvertARTTile("BMP", file, entry.Offset, entry.DataX, entry.DataY, temp, *palette, 0);
    } else {
        switch (entry.DataX) {
            case 0x42:
                done = drivers::ConvertWADPicture("BMP", file, entry.Offset, entry.Size, temp, archive.FormatTag,
                                                  *palette, 0);
                break;
            case 0x43: done = drivers::ConvertWAD3MipTex("BMP", file, entry.Offset, entry.Size, temp, std::nullopt); break;
            case 0x44:
                done = drivers::ConvertWAD2MipTex("BMP", file, entry.Offset, entry.Size, temp, *palette, 0, std::nullopt);
                break;
            case 0x45: done = drivers::ConvertWADRawPicture("BMP", file, entry.Offset, entry.Size, temp, *palette, 0); break;
            default: break;
        }
    }
    foundation::Result<std::string> bytes = Error{"", "no picture"};
    if (done && *done == pictures::Converted::Written) {
        if (auto f = foundation::BinaryFile::Open(temp, foundation::BinaryFile::Mode::Read))
            bytes = f->ReadRange(0, f->Size());
    } else if (!done) {
        bytes = done.error();
    }
    std::error_code ec;
    fs::remove(temp, ec);
    return bytes;
}

}  // namespace

foundation::Result<std::string> PreviewBytes(const OpenArchive& archive, std::size_t index, PreviewClass c,
                                             const pictures::PaletteList& palettes, foundation::Prompter* prompter) {
    if (index >= archive.entries.size() || c == PreviewClass::None) return Error{"", "no picture"};
    const ArchiveEntry& entry = archive.entries[index];
    if (entry.Size < 1) return Error{"", "an empty entry"};
    if (entry.Size > kMaxPreviewBytes) return Error{"", "the entry is too large for a preview"};
    if (c == PreviewClass::Art || c == PreviewClass::Wad) return ConvertedBytes(archive, entry, c, palettes);
    return ReadEntryBytes(archive, index, kMaxPreviewBytes, prompter);
}

std::optional<PreviewRect> FitPicture(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return std::nullopt;
    const std::int64_t pw = pictureWidth, ph = pictureHeight, fw = frameWidth, fh = frameHeight;
    std::int64_t w = 0, h = 0;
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
    if (h > fh) {
        h = fh;
        w = foundation::RoundHalfEven(pw * h, ph);
    }
    w = std::max<std::int64_t>(w, 1);
    h = std::max<std::int64_t>(h, 1);
    return PreviewRect{static_cast<int>((fw - w) / 2), static_cast<int>((fh - h) / 2), static_cast<int>(w),
                       static_cast<int>(h)};
}

}  // namespace cvc::browser

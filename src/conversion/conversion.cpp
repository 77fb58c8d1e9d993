/*
 * Turns one archive entry into the bytes of a picture file and, on request, into the file itself.
 * ConvertEntry checks the output path, leaves the work to ConvertEntryToMemory and writes only
 * what comes back as converted. ConvertEntryToMemory turns away entries without a converter, reads
 * the others whole and hands them to a PictureConverters method picked by the archive kind and the
 * entry's DataX. The default converters load the palettes and pass them with the data to the
 * drivers' renderers. Failures travel up as errors in a Result, while an entry that simply has no
 * conversion is reported as a status.
 */
#include "conversion/conversion.h"

#include <optional>
#include <system_error>

#include "drivers/build_art.h"
#include "drivers/format_table.h"
#include "drivers/entry_source.h"
#include "drivers/wad_pictures.h"
#include "foundation/texts.h"
#include "pictures/palette_files.h"

namespace cvc::conversion {

using foundation::Error;
using foundation::Result;

namespace {

// WAL textures index the palette of Quake 2, which is not shipped: the
// form takes the palette the user imported under that name, and without one
// it is refused rather than written against colours the game does not use.
Result<std::optional<pictures::Palette>> WalPaletteFor(std::string_view target) {
    // An empty optional is a success here: callers test the Result for a failure first, then hand
    // the optional to the renderer as it is.
    if (target != pictures::kTargetWAL) return std::optional<pictures::Palette>();
    const pictures::PaletteList palettes = pictures::FillPaletteList();
    const auto at = palettes.FindGame(pictures::kWALPaletteName);
    if (!at) return Error{"CNV009", ""};
    auto colours = pictures::PaletteFromSource(palettes.At(*at), static_cast<int>(*at));
    if (!colours) return colours.error();
    return std::optional<pictures::Palette>(*colours);
}

// Resolves the palettes a lump needs before its renderer is called, so a palette that cannot be
// loaded ends the call with the palette's own error and nothing is rendered.
class FormatConverters : public PictureConverters {
public:
    Result<pictures::PictureBytes> ArtTile(std::string_view target, std::string_view tile, std::int32_t width,
                                           std::int32_t height, const pictures::PaletteChoice& palette,
                                           int brightness) override {
        auto colours = pictures::PaletteFromSource(palette.source, palette.number);
        if (!colours) return colours.error();
        return drivers::RenderARTTile(target, tile, width, height, *colours, brightness);
    }
    Result<pictures::PictureBytes> WadPicture(std::string_view target, std::string_view lump, std::string_view kind,
                                              const pictures::PaletteChoice& palette, int brightness) override {
        // A kind with its own colours gets an empty palette as a filler. The choice is not read at
        // all in that case, so a request without a chosen palette is not refused because of it.
        auto colours = drivers::FormatOf(kind).ownColours()
                           ? Result<pictures::Palette>(pictures::Palette{})
                           : pictures::PaletteFromSource(palette.source, palette.number);
        if (!colours) return colours.error();
        return drivers::RenderWADPicture(target, lump, kind, *colours, brightness);
    }
    Result<pictures::PictureBytes> Wad3MipTex(std::string_view target, std::string_view lump,
                                              const std::string& textureName) override {
        auto wal = WalPaletteFor(target);
        if (!wal) return wal.error();
        return drivers::RenderWAD3MipTex(target, lump, textureName, *wal);
    }
    Result<pictures::PictureBytes> Wad2MipTex(std::string_view target, std::string_view lump,
                                              const std::string& textureName, const pictures::PaletteChoice& palette,
                                              int brightness) override {
        auto colours = pictures::PaletteFromSource(palette.source, palette.number);
        if (!colours) return colours.error();
        // Two palettes can be in play: the chosen one for the lump's pixels and, for the WAL
        // target, the one the output indexes. The chosen one is resolved first, so its error is
        // the one reported when neither can be had.
        auto wal = WalPaletteFor(target);
        if (!wal) return wal.error();
        return drivers::RenderWAD2MipTex(target, lump, textureName, *colours, brightness, *wal);
    }
    Result<pictures::PictureBytes> WadRawPicture(std::string_view target, std::string_view lump,
                                                 const pictures::PaletteChoice& palette, int brightness) override {
        auto colours = pictures::PaletteFromSource(palette.source, palette.number);
        if (!colours) return colours.error();
        return drivers::RenderWADRawPicture(target, lump, *colours, brightness);
    }
};

bool IsArtKind(const std::string& kind) { return drivers::FormatOf(kind).pictures == drivers::PictureKind::ArtTiles; }

// For ART entries DataX is the tile's width, so it is not tested. For lumps the test is a range,
// 0x42 to 0x45, and holds only while the lump constants stay contiguous: 0x43 passes, 0x46 does
// not.
bool HasConverter(const std::string& kind, std::int32_t lumpType) {
    if (IsArtKind(kind)) return true;
    return drivers::FormatOf(kind).wadLumps() && lumpType >= kLumpStatusBar && lumpType <= kLumpConsoleFlat;
}

}  // namespace

PictureConverters& DriverConverters() {
    static FormatConverters converters;
    return converters;
}

Result<ConvertedPicture> ConvertEntryToMemory(const drivers::OpenArchive& archive, const ConvertRequest& request,
                                              const std::filesystem::path& outputName, foundation::Prompter* prompter,
                                              PictureConverters* converters) {
    // The kind is tested before the index, so a format without pictures gives NotAPicture even
    // when the index is out of range. A default ConvertedPicture already carries that status.
    if (drivers::FormatOf(request.kind).pictures == drivers::PictureKind::None) return ConvertedPicture{};
    if (request.entry >= archive.entries.size()) return Error{"CNV014", ""};
    const foundation::ArchiveEntry& entry = archive.entries[request.entry];
    if (!HasConverter(request.kind, entry.DataX)) return ConvertedPicture{};

    auto bytes = drivers::SourceOf(archive).Read(archive, entry, kMaxConvertBytes, prompter);
    if (!bytes) return bytes.error();
    PictureConverters& convert = converters ? *converters : DriverConverters();
    // This is a view into `bytes`, which has to stay alive until the converter has returned.
    const std::string_view data = *bytes;
    Result<pictures::PictureBytes> made = pictures::PictureBytes();
    if (IsArtKind(request.kind)) {
        made = convert.ArtTile(request.target, data, entry.DataX, entry.DataY, request.palette, request.brightness);
    } else {
        switch (entry.DataX) {
            case kLumpStatusBar:
                made = convert.WadPicture(request.target, data, request.kind, request.palette, request.brightness);
                break;
            case kLumpHalfLifeMip:
                made = convert.Wad3MipTex(request.target, data, pictures::TextureName(outputName));
                break;
            case kLumpQuakeMip:
                made = convert.Wad2MipTex(request.target, data, pictures::TextureName(outputName), request.palette,
                                          request.brightness);
                break;
            // Only kLumpConsoleFlat arrives here, because HasConverter lets no other type through
            // that lacks a case above. A type added to that range without a case would be treated
            // as raw pixels.
            default: made = convert.WadRawPicture(request.target, data, request.palette, request.brightness); break;
        }
    }
    if (!made) return made.error();
    // Two layers are unpacked in turn: the Result, whose error has just been returned, and the
    // optional inside it, which is empty when the converter does not write the target.
    if (!*made) return ConvertedPicture{ConvertStatus::NotOffered, {}};
    return ConvertedPicture{ConvertStatus::Converted, std::move(**made)};
}

Result<ConvertStatus> ConvertEntry(const drivers::OpenArchive& archive, const ConvertRequest& request,
                                   const std::filesystem::path& output, foundation::Prompter* prompter,
                                   PictureConverters* converters) {
    // The path is checked before the entry is read, so a refused output costs no conversion and is
    // never opened for writing.
    if (foundation::Status s = drivers::ArchiveFiles(archive).Check(output); !s) return s.error();
    auto picture = ConvertEntryToMemory(archive, request, output, prompter, converters);
    if (!picture) return picture.error();
    if (picture->status != ConvertStatus::Converted) return picture->status;
    if (auto written = pictures::WritePictureFile(output, picture->bytes); !written) return written.error();
    return ConvertStatus::Converted;
}

foundation::Message ConversionFailure(const Error& error, const std::string& picture,
                                      const std::filesystem::path& target) {
    foundation::Message m;
    m.icon = foundation::Icon::Warning;
    // ERR001 is the general text, so it counts as no text of its own and leads, like an empty key,
    // to the CNV950 box below.
    if (!error.key.empty() && error.key != "ERR001") {
        m.key = error.key;
        // A text that ends in ":" is completed by the detail (the palette it
        // could not find); any other detail is why.
        const std::string text = foundation::GetLanguageText(error.key);
        // Blanks at the end are skipped, so a text such as "Missing: " still counts as ending in a
        // colon. An empty or blank text has no last character to test, and the detail then becomes
        // the reason.
        const auto last = text.find_last_not_of(' ');
        if (last != std::string::npos && text[last] == ':') m.detail = error.detail.empty() ? "" : " " + error.detail;
        else m.reason = error.detail;
        return m;
    }
    m.key = "CNV950";
    m.detail = " " + picture;
    m.path = target.string();
    // An error without a detail falls back to the general text, so that the reason is not left
    // blank.
    m.reason = error.detail.empty() ? foundation::GetLanguageText("ERR001") : error.detail;
    return m;
}

}  // namespace cvc::conversion

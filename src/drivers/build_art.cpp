/*
 * Opens a file of numbered picture tiles as an archive, and turns the bytes of one tile into a
 * picture. Opening derives each tile's place by adding up the sizes before it, since no offsets
 * are read, and keeps the sides in the entry's DataX and DataY. Rendering needs those sides again,
 * because the tile's bytes hold nothing but palette indices.
 */
#include "drivers/build_art.h"

#include "foundation/binary_file.h"
#include "foundation/rounding.h"
#include "foundation/texts.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Icon;
using foundation::Result;
using foundation::SpanReader;

namespace {

constexpr const char* kErrNotART = "ERR310";  // also the converter's failure
constexpr const char* kErrTooManyTiles = "ERR901";

struct ArtHeader {
    std::int32_t Version = 0;
    std::int32_t Unused = 0;
    std::int32_t FirstTile = 0;
    std::int32_t LastTile = 0;
};

}  // namespace

DriverInfo InfoART() {
    return DriverInfo{"Z_Duke3d",         "OpenART", "3.1 Final", std::string(kAuthor),
                      "Duke Nukem 3D, Shadow Warrior, Blood, etc..", "ART",
                      "Based upon ARTFORM.TXT specifications.\r\n" + std::string(kEnginePlus)};
}

// Keeps the last six characters of the padded number: 42 becomes "0000042", then "000042". A
// number of seven digits loses its first.
std::string ARTTileName(std::int64_t number) {
    std::string digits = "00000" + std::to_string(number);
    return foundation::GetLanguageText("FILTEX") + " #" + digits.substr(digits.size() - 6) + ".raw";
}

OpenOutcome OpenART(const OpenRequest& request) {
    const FormatRow& format = FormatOf("ART");
    auto [refusal, file, fileLength, head] = OpenHead(request, format, kARTHeaderBytes);
    if (refusal) return *refusal;
    SpanReader h(head);
    ArtHeader header;
    header.Version = h.I32();
    header.Unused = h.I32();
    header.FirstTile = h.I32();
    header.LastTile = h.I32();
    if (header.Version != 1) return format.NotThisFormat(request.path);
    // Both ends count, so tiles 256 to 511 make 256. The sum is done in 64 bits because the
    // header's numbers may span more than 32.
    const std::int64_t n = static_cast<std::int64_t>(header.LastTile) - header.FirstTile + 1;
    if (n > kARTMaxTiles) {
        Refusal r = Refuse(kErrTooManyTiles, request.path, Icon::Information, true);
        r.message.detail = "ART-" + std::to_string(n);
        return r;
    }
    if (n < 1) return format.Damaged(request.path);
    // Each tile has 8 bytes ahead of the data: 2 of width, 2 of height and 4 that are passed over
    // unread. For 10 tiles the data start 80 bytes past the header.
    const std::int64_t dataStart = kARTHeaderBytes + 8 * n;
    auto tables = ReadTable(*file, kARTHeaderBytes, n, 4);  // widths, then heights
    if (!tables || dataStart > fileLength) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    // Drawn at every tile.
    ProgressSteps steps(request.progress, n, 0);
    SpanReader widths(std::string_view(*tables).substr(0, static_cast<std::size_t>(2 * n)));
    SpanReader heights(std::string_view(*tables).substr(static_cast<std::size_t>(2 * n)));
    std::int64_t offset = dataStart;
    for (std::int64_t i = 1; i <= n; ++i) {
        steps.Step(i);
        const std::int32_t w = widths.I16();
        const std::int32_t hgt = heights.I16();
        const std::int32_t size = w * hgt;
        // An empty tile gets no entry and leaves the offset alone, but its number stays used, so
        // later tiles keep theirs.
        if (size <= 0) continue;
        ArchiveEntry e;
        e.Name = ARTTileName(header.FirstTile + i - 1);
        e.Size = size;
        e.Offset = offset;
        e.DataX = w;
        e.DataY = hgt;
        if (!InsideFile(e, fileLength)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
        offset += size;
    }
    FinishArchive(archive, request, InfoART());
    return archive;
}

CVC_REGISTER_DRIVER(OpenART, OpenART);

namespace {

bool TileSidesOk(std::int32_t width, std::int32_t height) {
    return width >= 1 && height >= 1 && width <= INT16_MAX && height <= INT16_MAX;
}

}  // namespace

Result<pictures::PictureBytes> RenderARTTile(std::string_view target, std::string_view tile, std::int32_t width,
                                             std::int32_t height, const pictures::Palette& palette, int brightness) {
    if (!TileSidesOk(width, height)) return Error{kErrNotART, ""};
    // An unknown target gives empty bytes, not an error.
    if (!pictures::IsPictureTarget(target)) return pictures::PictureBytes();
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (tile.size() < w * h) return Error{kErrNotART, ""};
    pictures::IndexedPicture picture{width, height, std::string(w * h, '\0')};
    for (std::size_t x = 0; x < w; ++x) {
        // Tiles are stored column by column, pictures row by row. In a tile 2 wide and 3 high,
        // byte 4 (x 1, y 1) goes to pixel 3.
        for (std::size_t y = 0; y < h; ++y) picture.pixels[y * w + x] = tile[x * h + y];
    }
    return pictures::PictureBytes(pictures::PictureFile(target, picture, pictures::Brighten(palette, brightness)));
}

}  // namespace cvc::drivers

/*
 * Opens WAD2 and WAD3 archives through one reader, since both share the same header and directory
 * layout. The four magic bytes pick a row of a small table, and that row supplies the driver
 * description while its tag selects the format used for refusals and for the archive. The
 * directory is read in one piece and turned into entries in stored order; a single bad record
 * refuses the whole file.
 */
#include "drivers/quake_wad.h"

#include "foundation/binary_file.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::SpanReader;

namespace {

struct WadHeader {
    std::string Magic;
    std::int32_t LumpCount = 0;
    std::int32_t DirectoryOffset = 0;
};

// The magic is the format's tag.
struct WadFormat {
    std::string_view magic;
    DriverInfo (*info)();
};

constexpr WadFormat kFormats[] = {
    {kWAD2Magic, &InfoWAD2},
    {kWAD3Magic, &InfoWAD3},
};

}  // namespace

DriverInfo InfoWAD2() {
    return DriverInfo{"ZCR_Quake", "OpenWAD2", "2.1 Final", std::string(kAuthor), "Quake", "WAD", std::string(kEnginePlus)};
}

// Names OpenWAD2 as its opener too, because that function reads both magics.
DriverInfo InfoWAD3() {
    return DriverInfo{"ZCR_Quake", "OpenWAD2",   "2.2 Final", std::string(kAuthor), "Gunman Chronicle, Half Life",
                      "WAD",       std::string(kEnginePlus)};
}

OpenOutcome OpenWAD2(const OpenRequest& request) {
    const FormatRow& wad2 = FormatOf(kWAD2Magic);
    // The magic is not known yet, so a refusal up to the table lookup speaks for WAD2.
    auto [refusal, file, fileLength, head] = OpenHead(request, wad2, kWADHeaderBytes);
    if (refusal) return *refusal;
    SpanReader h(head);
    WadHeader header;
    header.Magic = h.Bytes(4);
    header.LumpCount = h.I32();
    header.DirectoryOffset = h.I32();
    const WadFormat* format = nullptr;
    for (const auto& f : kFormats) {
        if (header.Magic == f.magic) format = &f;
    }
    if (!format) return wad2.NotThisFormat(request.path);
    const FormatRow& row = FormatOf(format->magic);

    const std::int64_t count = header.LumpCount;
    // Must come before the reserve below, so that a count the file cannot hold never sizes the
    // entry list.
    auto dir = ReadTable(*file, header.DirectoryOffset, count, kWADRecordBytes);
    if (!dir) return row.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, row);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    // Drawn every tenth of the lumps (every lump below 5).
    auto steps = ProgressSteps::EveryItems(request.progress, count, foundation::RoundHalfEven(count, 10));
    SpanReader r(*dir);
    for (std::int64_t i = 1; i <= count; ++i) {
        std::int32_t position = r.I32();
        r.Skip(4);  // stored length
        std::int32_t length = r.I32();
        std::uint8_t type = r.U8();
        r.Skip(3);  // compression, padding
        // Completes the record: 4 + 4 + 4 + 1 + 3 + 16 = 32 bytes, so the next pass starts on a
        // record boundary.
        std::string name = r.Bytes(kWADNameField);
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Size = length;
        e.Offset = position;
        // Holds the lump type, to be matched against the kLump constants, not a directory index as
        // in PAK entries.
        e.DataX = type;
        if (!r.ok() || !InsideFile(e, fileLength)) return row.Damaged(request.path);
        steps.Step(i);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, format->info());
    return archive;
}

CVC_REGISTER_DRIVER(OpenWAD2, OpenWAD2);

}  // namespace cvc::drivers

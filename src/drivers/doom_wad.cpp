// Doom engine WADs: a 12-byte header ("IWAD" or "PWAD", lump count, directory
// offset) and 16-byte records (offset, size, 8-byte name) that end exactly at
// the end of the file. Empty lumps are markers and make no entry: X_START ...
// X_END put the lumps between them in the folder X, any other marker (a map
// such as E1M1) names the folder itself, and the map's BLOCKMAP closes it.
#include "drivers/driver.h"

namespace cvc::drivers {
namespace {

constexpr std::int64_t kHeaderBytes = 12;
constexpr std::int64_t kRecordBytes = 16;
constexpr std::size_t kNameField = 8;

struct WadHeader {
    std::string Magic;
    std::int32_t LumpCount = 0;
    std::int32_t DirectoryOffset = 0;
};

DriverInfo InfoIWAD() {
    return DriverInfo{"C_Doom",  "OpenIWAD", "2.0 Beta (Info)", std::string(kAuthor), "Doom, Doom 2, Heretic, Hexen, etc..",
                      "WAD",     std::string(kEngine)};
}

// The folder a marker makes current; the endings are matched with case.
std::string MarkerFolder(const std::string& marker) {
    if (marker.ends_with("_START")) return marker.substr(0, 1);
    if (marker.ends_with("_END")) return std::string();
    return marker;
}

}  // namespace

OpenOutcome OpenIWAD(const OpenRequest& request) {
    auto [refusal, file, length, head] = OpenHead(request, FormatOf("IWAD"), kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    WadHeader header;
    header.Magic = h.Bytes(4);
    header.LumpCount = h.I32();
    header.DirectoryOffset = h.I32();
    if (header.Magic != "IWAD" && header.Magic != "PWAD") return FormatOf("IWAD").NotThisFormat(request.path);
    const FormatRow& format = FormatOf(header.Magic);
    // The directory closes the file: one byte more or less and it is not a WAD.
    // The end is a 32-bit position of the format; one beyond it never matches.
    const std::int64_t directoryEnd =
        static_cast<std::int64_t>(header.DirectoryOffset) + kRecordBytes * header.LumpCount;
    if (header.LumpCount < 0 || header.DirectoryOffset < 0 || directoryEnd > INT32_MAX || directoryEnd != length)
        return format.Damaged(request.path);
    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(header.LumpCount));
    std::string folder;
    const bool read = ReadTableInChunks(
        *file, header.DirectoryOffset, header.LumpCount, kRecordBytes,
        [&, &length = length](std::string_view records, std::int64_t) {
            foundation::SpanReader r(records);
            while (r.Remaining() > 0) {
                ArchiveEntry e;
                e.Offset = r.I32();
                e.Size = r.I32();
                const std::string lump = foundation::CutAtNul(r.BytesView(kNameField));
                if (e.Size <= 0) {
                    folder = MarkerFolder(lump);
                    continue;
                }
                e.Name = foundation::StoredEntryName(folder.empty() ? lump : folder + '\\' + lump);
                if (!r.ok() || !InsideFile(e, length)) return false;
                AddEntry(archive.entries, std::move(e));
                if (lump == "BLOCKMAP") folder.clear();
            }
            return true;
        });
    if (!read) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoIWAD());
    return archive;
}

CVC_REGISTER_DRIVER(OpenIWAD, OpenIWAD);

}  // namespace cvc::drivers

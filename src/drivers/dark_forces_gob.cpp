// GOB 1.0 archives: an 8-byte header ("GOB" and a line feed, the directory's
// offset); at that offset the entry count and 21-byte records: the data's
// offset and size and a 13-byte name. All entries lie in the root folder, in
// the directory's order.
#include "drivers/driver.h"

namespace cvc::drivers {
namespace {

constexpr std::string_view kMagic = "GOB\n";
constexpr std::int64_t kHeaderBytes = 8;
constexpr std::int64_t kCountBytes = 4;
constexpr std::int64_t kRecordBytes = 21;
constexpr std::size_t kNameField = 13;

struct DarkGobHeader {
    std::string Magic;
    std::int32_t DirectoryOffset = 0;
};

DriverInfo InfoDGOB() {
    return DriverInfo{"Z_DarkForces", "OpenDGOB", "3.1", std::string(kAuthor), "Dark Forces", "GOB",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenDGOB(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GOB 1.0");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    DarkGobHeader header;
    header.Magic = h.Bytes(4);
    header.DirectoryOffset = h.I32();
    if (header.Magic != kMagic) return format.NotThisFormat(request.path);
    auto countField = ReadTable(*file, header.DirectoryOffset, 1, kCountBytes);
    if (!countField) return format.Damaged(request.path);
    const std::int32_t count = foundation::SpanReader(*countField).I32();
    auto table = ReadTable(*file, static_cast<std::int64_t>(header.DirectoryOffset) + kCountBytes, count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Offset = r.I32();
        e.Size = r.I32();
        e.Name = foundation::StoredEntryName(r.Bytes(kNameField));
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    if (!ReadRecords(archive, *table, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoDGOB());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDGOB, OpenDGOB);

}  // namespace cvc::drivers

// GOB 2.0 archives: a 16-byte header ("GOB ", version 20, an unused Long, the
// entry count) directly followed by 136-byte records: the data's offset and
// size and a 128-byte path with "\" between folders.
#include "drivers/driver.h"

namespace cvc::drivers {
namespace {

constexpr std::string_view kMagic = "GOB ";
constexpr std::int32_t kVersion = 20;
constexpr std::int64_t kHeaderBytes = 16;
// 4 bytes of offset, 4 of size and 128 of path make up the 136.
constexpr std::int64_t kRecordBytes = 136;
constexpr std::size_t kPathField = 128;

struct GobHeader {
    std::string Magic;
    std::int32_t Version = 0;
    std::int32_t Unused = 0;
    std::int32_t EntryCount = 0;
};

DriverInfo InfoGOB() {
    return DriverInfo{"ZCR_IndianaJones3D", "OpenGOB", "2.1", std::string(kAuthor),
                      "Indiana Jones and the Infernal Machine", "GOB", std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenGOB(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GOB 2.0");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    GobHeader header;
    header.Magic = h.Bytes(4);
    header.Version = h.I32();
    // Nothing tests this value, but reading it moves the reader on to the count at byte 12.
    header.Unused = h.I32();
    header.EntryCount = h.I32();
    // Tested before the count is used, since in a file of another format those four bytes could
    // mean anything.
    if (header.Magic != kMagic || header.Version != kVersion) return format.NotThisFormat(request.path);
    auto table = ReadTable(*file, kHeaderBytes, header.EntryCount, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    // Fills one entry from one record and tells whether its data lies inside the file. The reads
    // must keep the stored order, offset before size before path, because the reader only moves
    // forward. length is a structured binding, so it is captured by a named reference of its own.
    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Offset = r.I32();
        e.Size = r.I32();
        e.Name = foundation::StoredEntryName(r.Bytes(kPathField));
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    // The phase is set straight through the pointer, so a request must bring a progress object.
    request.progress->SetPhase('R');
    ProgressSteps steps(request.progress, header.EntryCount, 5, format.progressScale);
    // A false result drops the whole archive, including entries already read.
    if (!ReadRecords(archive, *table, header.EntryCount, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoGOB());
    return archive;
}

CVC_REGISTER_DRIVER(OpenGOB, OpenGOB);

}  // namespace cvc::drivers

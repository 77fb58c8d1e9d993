// SYN archives: a 16-byte header ("FNYS", the entry count, 8 unused bytes),
// then 32-byte records: a 24-byte name, the data's offset and size. The data
// are listed as stored, packed or not.
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "FNYS";
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::int64_t kRecordBytes = 32;
constexpr std::size_t kNameField = 24;

DriverInfo InfoSYN() {
    return DriverInfo{"ZCR_NICE2",
                      "OpenSYN",
                      "2.1 Beta",
                      std::string(kAuthor),
                      "Excessive Speed",
                      "SYN",
                      "Does not decompress data / Ne decompresse pas les données\r\n" + std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenSYN(const OpenRequest& request) {
    const FormatRow& format = FormatOf("FNYS");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(kMagic.size()) != kMagic) return format.NotThisFormat(request.path);
    const std::int32_t count = h.I32();

    auto table = ReadTable(*file, kHeaderBytes, count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Name = foundation::StoredEntryName(r.Bytes(kNameField));
        e.Offset = r.I32();
        e.Size = r.I32();
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5);
    if (!ReadRecords(archive, *table, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoSYN());
    return archive;
}

CVC_REGISTER_DRIVER(OpenSYN, OpenSYN);

}  // namespace cvc::drivers

// Moto Racer BKF archives: a Long entry count, then 44-byte records: a
// 36-byte name with "\" between folders, the data's offset and size. Nothing
// marks the format, so a file is taken only when its whole directory and
// every entry lie inside it.
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kCountBytes = 4;
constexpr std::int64_t kRecordBytes = 44;
constexpr std::size_t kNameField = 36;

DriverInfo InfoBKF() {
    return DriverInfo{"ZCR_MotoRacer",         "OpenBKF", "1.1 Final", std::string(kAuthor), "Moto Racer", "BKF",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenBKF(const OpenRequest& request) {
    const FormatRow& format = FormatOf("BKF");
    auto [refusal, file, length, head] = OpenHead(request, format, kCountBytes);
    if (refusal) return *refusal;
    const std::int32_t count = foundation::SpanReader(head).I32();
    auto table = ReadTable(*file, kCountBytes, count, kRecordBytes);
    if (!table) return format.NotThisFormat(request.path);

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Name = foundation::StoredEntryName(r.Bytes(kNameField));
        e.Offset = r.I32();
        e.Size = r.I32();
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    if (!ReadRecords(archive, *table, count, steps, record)) return format.NotThisFormat(request.path);
    FinishArchive(archive, request, InfoBKF());
    return archive;
}

CVC_REGISTER_DRIVER(OpenBKF, OpenBKF);

}  // namespace cvc::drivers

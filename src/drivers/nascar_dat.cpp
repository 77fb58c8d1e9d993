// Nascar Racing DAT archives: a 16-bit entry count, then 27-byte records:
// an unused 16-bit value, the data's size, an unused Long, a 13-byte name and
// the data's offset. Nothing marks the format, so a file is taken only when
// its whole directory and every entry lie inside it.
#include "drivers/driver.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kCountBytes = 2;
constexpr std::int64_t kRecordBytes = 27;
constexpr std::size_t kNameField = 13;

DriverInfo InfoNascarDAT() {
    return DriverInfo{"ZCR_Nascar", "OpenNascarDAT",         "1.1 Final", std::string(kAuthor), "Nascar Racing",
                      "DAT",        std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenNascarDAT(const OpenRequest& request) {
    const FormatRow& format = FormatOf("Nascar DAT");
    auto [refusal, file, length, head] = OpenHead(request, format, kCountBytes);
    if (refusal) return *refusal;
    const std::int16_t count = foundation::SpanReader(head).I16();
    auto table = ReadTable(*file, kCountBytes, count, kRecordBytes);
    if (!table) return format.NotThisFormat(request.path);

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        r.I16();
        e.Size = r.I32();
        r.I32();
        e.Name = TrimmedEntryName(r.Bytes(kNameField));
        e.Offset = r.I32();
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5);
    if (!ReadRecords(archive, *table, count, steps, record)) return format.NotThisFormat(request.path);
    FinishArchive(archive, request, InfoNascarDAT());
    return archive;
}

CVC_REGISTER_DRIVER(OpenNascarDAT, OpenNascarDAT);

}  // namespace cvc::drivers

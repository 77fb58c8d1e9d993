// AWF archives of the quiz game: a Long entry count, then 264-byte records:
// the data's offset and a 260-byte name. Sizes are not stored: each entry
// runs to the next one's offset, the last to the end of the file. Nothing
// marks the format, so a file is taken only when its whole directory and
// every entry so measured lie inside it.
#include "drivers/driver.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kCountBytes = 4;
constexpr std::int64_t kRecordBytes = 264;
constexpr std::size_t kNameField = 260;

DriverInfo InfoAWF() {
    return DriverInfo{"ZCR_QuiVeutGagnerDesMillions",
                      "OpenAWF",
                      "1.0 Final",
                      std::string(kAuthor),
                      "Qui veut gagner des millions?",
                      "AWF",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenAWF(const OpenRequest& request) {
    const FormatRow& format = FormatOf("AWF");
    auto [refusal, file, length, head] = OpenHead(request, format, kCountBytes);
    if (refusal) return *refusal;
    const std::int32_t count = foundation::SpanReader(head).I32();
    auto table = ReadTable(*file, kCountBytes, count, kRecordBytes);
    if (!table) return format.NotThisFormat(request.path);

    auto record = [&](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Offset = r.I32();
        e.Name = TrimmedEntryName(r.Bytes(kNameField));
        return true;
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5);
    if (!ReadRecords(archive, *table, count, steps, record)) return format.NotThisFormat(request.path);
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        ArchiveEntry& e = archive.entries[i];
        e.Size = (i + 1 < archive.entries.size() ? archive.entries[i + 1].Offset : length) - e.Offset;
        if (!InsideFile(e, length)) return format.NotThisFormat(request.path);
    }
    FinishArchive(archive, request, InfoAWF());
    return archive;
}

CVC_REGISTER_DRIVER(OpenAWF, OpenAWF);

}  // namespace cvc::drivers

// Championship Bass resource files: a 12-byte header ("DDRV", the
// directory's offset D, a 16-bit entry count, 2 unused bytes) and at D
// 164-byte records: 12 unused bytes, the data's offset and size, a 128-byte
// name and 16 unused bytes.
#include "drivers/driver.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "DDRV";
constexpr std::int64_t kHeaderBytes = 12;
constexpr std::int64_t kRecordBytes = 164;
constexpr std::size_t kNameField = 128;

struct DdrvHeader {
    std::string magic;
    std::int32_t directory = 0;
    std::int16_t count = 0;
};

DriverInfo InfoDDRV() {
    return DriverInfo{"ZCR_ChampionshipBass",  "OpenDDRV", "1.1 Beta", std::string(kAuthor), "Championship Bass", "RES",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenDDRV(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DDRV");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    DdrvHeader header;
    header.magic = h.Bytes(kMagic.size());
    header.directory = h.I32();
    header.count = h.I16();
    if (header.magic != kMagic) return format.NotThisFormat(request.path);
    if (header.directory > length) return format.Damaged(request.path);

    auto table = ReadTable(*file, header.directory, header.count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        r.Skip(12);
        e.Offset = r.I32();
        e.Size = r.I32();
        e.Name = TrimmedEntryName(r.Bytes(kNameField));
        r.Skip(16);
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, header.count, 5);
    if (!ReadRecords(archive, *table, header.count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoDDRV());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDDRV, OpenDDRV);

}  // namespace cvc::drivers

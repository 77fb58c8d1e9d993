// MDK sound archives: a 24-byte header (the length of the rest of the file,
// the archive's own 12-byte name, an unused Long, the count), then 24-byte
// records: a 12-byte name, an unused Long, the data's offset counted from
// byte 4 of the file, and its size.
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kHeaderBytes = 24;
constexpr std::int64_t kRecordBytes = 24;
constexpr std::size_t kNameField = 12;
// Stored offsets skip the leading length field.
constexpr std::int64_t kOffsetBase = 4;

struct SniHeader {
    std::int32_t restLength = 0;
    std::string ownName;
    std::int32_t count = 0;
};

// The sounds carry no extension; the archive's own name says whether they
// are wave files.
std::string SoundExtension(const std::string& ownName) {
    const auto dot = ownName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : ownName.substr(dot + 1);
    return extension == "SND" ? "WAV" : "RAW";
}

DriverInfo InfoMDK1() {
    return DriverInfo{"ZCR_MDK",
                      "OpenMDK1",
                      "2.1 Final",
                      std::string(kAuthor),
                      "MDK, MDK: Mission Laguna Beach",
                      "SNI",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenMDK1(const OpenRequest& request) {
    const FormatRow& format = FormatOf("MDK-T1");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    SniHeader header;
    header.restLength = h.I32();
    header.ownName = foundation::CutAtNul(h.Bytes(kNameField));
    h.I32();
    header.count = h.I32();
    if (header.restLength != length - 4) return format.NotThisFormat(request.path);

    auto table = ReadTable(*file, kHeaderBytes, header.count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    const std::string extension = SoundExtension(header.ownName);
    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(header.count));
    foundation::SpanReader r(*table);
    for (std::int32_t i = 0; i < header.count; ++i) {
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(foundation::CutAtNul(r.Bytes(kNameField)) + "." + extension);
        r.I32();
        e.Offset = static_cast<std::int64_t>(r.I32()) + kOffsetBase;
        e.Size = r.I32();
        if (!r.ok() || !InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoMDK1());
    return archive;
}

CVC_REGISTER_DRIVER(OpenMDK1, OpenMDK1);

}  // namespace cvc::drivers

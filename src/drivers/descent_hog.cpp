// Descent HOG archives: "DHF" followed by records that each carry their data
// (Descent 1 and 2), and "HOG2" with a counted directory and the data back to
// back after it (Descent 3).
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kDhfRecord = 17;
constexpr std::int64_t kHog2Header = 68;
constexpr std::int64_t kHog2Record = 48;

DriverInfo InfoHOG() {
    return DriverInfo{"Z_Descent", "OpenHOG", "2.1 Final", std::string(kAuthor), "Descent 1, Descent 2, Descent 3",
                      "HOG, MN3",
                      "Based upon Descent Developper Network specifications.\r\n"
                      "Layouts of the DHF and HOG2 directories as the games write them."};
}

// Names end at their first NUL and lose blanks at both ends.
std::string HogName(std::string_view field) {
    std::string name = foundation::CutAtNul(field);
    auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return foundation::StoredEntryName(name.substr(first));
}

OpenOutcome OpenDHF(const OpenRequest& request, std::shared_ptr<foundation::BinaryFile> file) {
    const std::int64_t length = file->Size();
    const FormatRow& format = FormatOf("HOG");
    OpenArchive archive = BeginArchive(request.path, file, format);
    // Drawn after every record, by the share of the file read.
    ProgressSteps steps(request.progress, length, 1);
    // Each record is followed by its data; positions only grow, since a
    // size is never negative. The first record is read in any case, so a
    // bare signature is refused; the walk ends once the data reaches the
    // file's last byte, so one stray byte after it is not taken for a record.
    for (std::int64_t pos = 3;;) {
        auto record = file->ReadRange(pos, kDhfRecord);
        if (!record) return format.Damaged(request.path);
        foundation::SpanReader r(*record);
        ArchiveEntry e;
        e.Name = HogName(r.Bytes(13));
        e.Size = r.I32();
        e.Offset = pos + kDhfRecord;
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        pos = e.Offset + e.Size;
        AddEntry(archive.entries, std::move(e));
        steps.Step(pos);
        if (pos + 1 >= length) break;
    }
    FinishArchive(archive, request, InfoHOG());
    return archive;
}

OpenOutcome OpenHOG2(const OpenRequest& request, std::shared_ptr<foundation::BinaryFile> file) {
    const std::int64_t length = file->Size();
    const FormatRow& format = FormatOf("HOG2");
    auto head = file->ReadRange(0, kHog2Header);
    if (!head) return format.Damaged(request.path);
    foundation::SpanReader h(*head);
    h.Skip(4);
    const std::int32_t count = h.I32();
    const std::int32_t dataOffset = h.I32();
    auto dir = ReadTable(*file, kHog2Header, count, kHog2Record);
    if (!dir) return format.Damaged(request.path);
    if (dataOffset < kHog2Header + count * kHog2Record || dataOffset > length) return format.Damaged(request.path);

    std::int64_t next = dataOffset;
    auto record = [&](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Name = HogName(r.Bytes(36));
        r.Skip(4);
        e.Size = r.I32();
        r.Skip(4);
        e.Offset = next;
        next += e.Size;
        return InsideFile(e, length);
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5);
    if (!ReadRecords(archive, *dir, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoHOG());
    archive.panelBytes = length - dataOffset;
    return archive;
}

}  // namespace

OpenOutcome OpenHOG(const OpenRequest& request) {
    const FormatRow& hog = FormatOf("HOG");
    auto [refusal, file, length, head] = OpenHead(request, hog, 0);
    if (refusal) return *refusal;
    char magic[4] = {};
    const std::size_t got = file->ReadAt(0, magic, 4);
    if (got >= 3 && std::string_view(magic, 3) == "DHF") return OpenDHF(request, file);
    if (got == 4 && std::string_view(magic, 4) == "HOG2") return OpenHOG2(request, file);
    return hog.NotThisFormat(request.path);
}

CVC_REGISTER_DRIVER(OpenHOG, OpenHOG);

}  // namespace cvc::drivers

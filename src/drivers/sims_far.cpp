// FAR archives: a 16-byte header ("FAR!", "byAZ", version 1, directory
// offset); at the directory offset an entry count and records of 16 bytes
// (size, a second size, offset, name length L) each followed by L name bytes.
#include <algorithm>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kFirstMark = "FAR!";
constexpr std::string_view kSecondMark = "byAZ";
constexpr std::int32_t kVersion = 1;
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::int64_t kRecordBytes = 16;

struct FarHeader {
    std::string firstMark;
    std::string secondMark;
    std::int32_t version = 0;
    std::int32_t directoryOffset = 0;
};

DriverInfo InfoFAR() {
    return DriverInfo{"ZCR_TheSims", "OpenFAR", "2.1", std::string(kAuthor), "The Sims", "FAR",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenFAR(const OpenRequest& request) {
    const FormatRow& format = FormatOf("FAR!");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    FarHeader header;
    header.firstMark = h.Bytes(4);
    header.secondMark = h.Bytes(4);
    header.version = h.I32();
    header.directoryOffset = h.I32();
    // The two marks and the version together decide whether the file is a FAR archive at all.
    // Failures after this point are reported as damage instead, because the file has already
    // identified itself.
    if (header.firstMark != kFirstMark || header.secondMark != kSecondMark || header.version != kVersion)
        return format.NotThisFormat(request.path);

    auto countField = file->ReadRange(header.directoryOffset, 4);
    if (header.directoryOffset < 0 || !countField) return format.Damaged(request.path);
    const std::int32_t count = foundation::SpanReader(*countField).I32();
    // The position is kept in 64 bits, so adding 4 to a directory offset near the 32-bit limit
    // cannot overflow. With a length of 1000 and a directory at 900, the records start at 904 and
    // leave 96 bytes, so a count of 6 passes and 7 is refused.
    std::int64_t pos = static_cast<std::int64_t>(header.directoryOffset) + 4;
    // Every record takes at least its 16 fixed bytes.
    if (count < 0 || count > (length - pos) / kRecordBytes) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    // Reserving comes after the count has been bounded by the file's length, so a false count
    // cannot ask for more entries than the file has room for.
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    for (std::int32_t i = 0; i < count; ++i) {
        // Names make the records vary in length, so the directory cannot be read as one table;
        // each record's start is known only once the one before it has been read.
        auto fixed = file->ReadRange(pos, kRecordBytes);
        if (!fixed) return format.Damaged(request.path);
        foundation::SpanReader r(*fixed);
        ArchiveEntry e;
        e.Size = r.I32();
        r.Skip(4);  // the second size
        e.Offset = r.I32();
        const std::int32_t nameLength = r.I32();
        // Moving past the fixed part first makes the name check measure the bytes left for the
        // name itself. A record at 904 with a 5-byte name has that name at 920 and the next record
        // at 925.
        pos += kRecordBytes;
        // A length of zero or less reads nothing and leaves the entry's name empty; the next
        // record then follows the fixed part directly.
        if (nameLength > 0) {
            if (nameLength > length - pos) return format.Damaged(request.path);
            auto name = file->ReadRange(pos, nameLength);
            if (!name) return format.Damaged(request.path);
            e.Name = foundation::StoredEntryName(*name);
            pos += nameLength;
        }
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoFAR());
    return archive;
}

CVC_REGISTER_DRIVER(OpenFAR, OpenFAR);

}  // namespace cvc::drivers

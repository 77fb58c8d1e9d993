// GZP archives: a 24-byte header (magic 0x6608F101, the directory's offset
// P, 16 unused bytes). At P: 4 unused bytes, the record count, then records
// of 18 bytes (a Long kept for packed files, the size, an unused Long, the
// stored offset, 16-bit flags) each followed by a zero-terminated name. The
// data begin 16 bytes after the stored offset; flag bit 0 marks packed data,
// which are listed as stored.
#include <algorithm>

#include "drivers/driver.h"
#include "drivers/file_cursor.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::uint32_t kMagic = 0x6608F101;
constexpr std::int64_t kHeaderBytes = 24;
constexpr std::int64_t kDirectoryHeadBytes = 8;
constexpr std::int64_t kRecordBytes = 18;
constexpr std::int64_t kDataSkip = 16;

DriverInfo InfoGZP() {
    return DriverInfo{"ZCR_Giants",
                      "OpenGZP",
                      "1.1 Beta",
                      std::string(kAuthor),
                      "Giants Citizen Kabuto",
                      "GZP",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenGZP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GZP");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    const std::uint32_t magic = h.U32();
    const std::int32_t directory = h.I32();
    if (magic != kMagic) return format.NotThisFormat(request.path);
    if (directory < 0 || directory > length) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    // A directory that starts at the very end holds nothing: an empty archive.
    std::int32_t count = 0;
    if (directory < length) {
        auto dirHead = file->ReadRange(directory, kDirectoryHeadBytes);
        if (!dirHead) return format.Damaged(request.path);
        foundation::SpanReader d(*dirHead);
        d.I32();
        count = d.I32();
    }
    // Each record takes its 18 bytes and at least a name's NUL.
    const std::int64_t room = length - directory - kDirectoryHeadBytes;
    if (count < 0 || count > std::max<std::int64_t>(0, room) / (kRecordBytes + 1)) return format.Damaged(request.path);

    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    ProgressSteps steps(request.progress, count, 5);
    FileCursor cursor(*file);
    cursor.Seek(std::int64_t{directory} + kDirectoryHeadBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        auto fixed = cursor.Bytes(kRecordBytes);
        if (!fixed) return format.Damaged(request.path);
        foundation::SpanReader r(*fixed);
        const std::int32_t packedValue = r.I32();
        ArchiveEntry e;
        e.Size = r.I32();
        r.I32();
        e.Offset = std::int64_t{r.I32()} + kDataSkip;
        const bool packed = (r.U16() & 1) != 0;
        const std::int64_t nameStart = cursor.Pos();
        const auto name = cursor.ZString(static_cast<std::size_t>(cursor.Length()));
        // A name the file ends in before its NUL is cut short.
        if (cursor.Pos() != nameStart + name.length + 1) return format.Damaged(request.path);
        e.Name = packed ? foundation::StoredEntryName(TrimmedEntryName(name.bytes) + ".packed")
                        : TrimmedEntryName(name.bytes);
        if (packed) {
            e.DataX = 1;
            e.DataY = packedValue;
        }
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoGZP());
    return archive;
}

CVC_REGISTER_DRIVER(OpenGZP, OpenGZP);

}  // namespace cvc::drivers

// ZFS archives: a 28-byte header ("ZFSF" or "ZFS3", version 1, records per
// block at 12, record count at 16), then a chain of directory blocks. Each
// block is the next block's offset (0 ends the chain) and that many 36-byte
// records: a 16-byte name, the data's offset at 16 and its size at 24. The
// first block starts right after the header.
#include <algorithm>

#include "drivers/driver.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kHeaderBytes = 28;
constexpr std::int64_t kRecordBytes = 36;
constexpr std::int64_t kLinkBytes = 4;
constexpr std::size_t kNameField = 16;

struct ZfsHeader {
    std::string magic;
    std::int32_t version = 0;
    std::int32_t recordsPerBlock = 0;
    std::int32_t count = 0;
};

DriverInfo InfoZFS() {
    return DriverInfo{
        "ZCR_Interstate",  "OpenZFS", "2.2", std::string(kAuthor), "Interstate '76, Interstate '82", "ZFS",
        "Zephyrcorn! PLUS"};
}

std::int32_t LongAt(const foundation::BinaryFile& file, std::int64_t offset, bool& ok) {
    auto bytes = file.ReadRange(offset, kLinkBytes);
    if (!bytes) {
        ok = false;
        return 0;
    }
    return foundation::SpanReader(*bytes).I32();
}

}  // namespace

OpenOutcome OpenZFS(const OpenRequest& request) {
    const FormatRow& format = FormatOf("ZFS");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    ZfsHeader header;
    header.magic = h.Bytes(4);
    header.version = h.I32();
    h.I32();
    header.recordsPerBlock = h.I32();
    header.count = h.I32();
    if ((header.magic != "ZFSF" && header.magic != "ZFS3") || header.version != 1)
        return format.NotThisFormat(request.path);
    if (header.count < 0) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    archive.rootIconKey = header.magic == "ZFSF" ? "i76" : "i82";
    ReserveHeld(archive.entries, static_cast<std::size_t>(std::min<std::int64_t>(header.count, length / kRecordBytes)));

    bool ok = true;
    std::int32_t next = header.count > 0 ? LongAt(*file, kHeaderBytes, ok) : 0;
    if (!ok) return format.Damaged(request.path);
    std::int64_t position = kHeaderBytes + kLinkBytes;
    std::int64_t inBlock = 0;
    ProgressSteps steps(request.progress, header.count, 1);
    for (std::int64_t i = 1; i <= header.count; ++i) {
        auto record = file->ReadRange(position, kRecordBytes);
        if (!record) return format.Damaged(request.path);
        position += kRecordBytes;
        foundation::SpanReader r(*record);
        ArchiveEntry e;
        e.Name = TrimmedEntryName(r.Bytes(kNameField));
        e.Offset = r.I32();
        r.I32();
        e.Size = r.I32();
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
        steps.Step(i);

        if (header.recordsPerBlock <= 0 || ++inBlock < header.recordsPerBlock || i == header.count) continue;
        // A block that names no successor, or one behind what was read,
        // ends the directory: the walk only ever moves forward.
        if (next == 0 || next < position) break;
        position = next;
        next = LongAt(*file, position, ok);
        if (!ok) return format.Damaged(request.path);
        position += kLinkBytes;
        inBlock = 0;
    }
    FinishArchive(archive, request, InfoZFS());
    return archive;
}

CVC_REGISTER_DRIVER(OpenZFS, OpenZFS);

}  // namespace cvc::drivers

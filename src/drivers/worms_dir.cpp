// Worms Armageddon archives: "DIR" 0x1A, the file's own length and the
// directory offset D. The entries' data lie before D; 4,104 bytes after D the
// records begin and run to the end of the file: data offset, size and a
// zero-terminated name. Up to 10 unread bytes may follow a name, so each
// record is found by trying the next eleven positions for a plausible one.
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "DIR\x1A";
constexpr std::int64_t kHeaderBytes = 12;
constexpr std::int64_t kUnreadDirectoryBytes = 4104;
constexpr std::size_t kLastShift = 10;

struct Candidate {
    std::size_t shift = 0;
    std::int32_t offset = 0;
    std::int32_t size = 0;
    bool plausible = false;
};

// The directory's bytes, zero past their end as the format's reader sees them.
class Directory {
public:
    explicit Directory(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t Size() const { return bytes_.size(); }
    std::uint8_t Byte(std::size_t at) const { return at < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at]) : 0; }
    std::int32_t Long(std::size_t at) const {
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) v = (v << 8) | Byte(at + i);
        return static_cast<std::int32_t>(v);
    }
    std::string_view View() const { return bytes_; }

private:
    std::string bytes_;
};

// The smallest shift whose record could be an entry; else the one at shift 10.
Candidate Trial(const Directory& dir, std::size_t at, std::int64_t previousEnd, std::int64_t directoryOffset) {
    Candidate c;
    for (c.shift = 0; c.shift <= kLastShift; ++c.shift) {
        const std::size_t start = at + c.shift;
        c.offset = dir.Long(start);
        c.size = dir.Long(start + 4);
        c.plausible = c.offset >= 1 && c.offset >= previousEnd && std::int64_t{c.offset} + c.size < directoryOffset &&
                      c.size > 0 && dir.Byte(start + 8) != 0;
        if (c.plausible || c.shift == kLastShift) return c;
    }
    return c;
}

DriverInfo InfoDIR() {
    return DriverInfo{"ZCR_WormsArmageddon", "OpenDIR", "1.1", std::string(kAuthor), "Worms Armageddon", "DIR",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenDIR(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DIR");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes, kMagic);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    h.Skip(4);
    const std::int32_t storedLength = h.I32();
    const std::int32_t directoryOffset = h.I32();
    if (storedLength != length) return format.Damaged(request.path);
    const std::int64_t recordsStart = std::int64_t{directoryOffset} + kUnreadDirectoryBytes;
    if (directoryOffset < 0 || recordsStart > length) return format.Damaged(request.path);
    auto bytes = file->ReadRange(recordsStart, length - recordsStart);
    if (!bytes) return format.Damaged(request.path);
    const Directory dir(std::move(*bytes));

    OpenArchive archive = BeginArchive(request.path, file, format);
    request.progress->SetPhase('R');
    // Every pass consumes at least a record head and a terminating zero, so
    // the scan only moves forward.
    std::size_t at = 0;
    std::int64_t previousEnd = 0;
    bool lastPlausible = false;
    while (at + 1 != dir.Size()) {
        const Candidate c = Trial(dir, at, previousEnd, directoryOffset);
        const std::size_t nameStart = at + c.shift + 8;
        const std::size_t zero = nameStart < dir.Size() ? dir.View().find('\0', nameStart) : std::string_view::npos;
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(nameStart < dir.Size() ? dir.View().substr(nameStart) : std::string_view());
        e.Offset = c.offset;
        e.Size = c.size;
        // A record read on trust must still lie inside the file; the last one
        // is the usual read of zeros past the end and is dropped below.
        if (!c.plausible && zero != std::string_view::npos && !InsideFile(e, length))
            return format.Damaged(request.path);
        lastPlausible = c.plausible;
        AddEntry(archive.entries, std::move(e));
        const std::int64_t end = std::int64_t{c.offset} + c.size;
        if (end >= INT32_MIN && end <= INT32_MAX) previousEnd = end;
        if (zero == std::string_view::npos) break;
        at = zero + 1;
    }
    if (!archive.entries.empty() && !lastPlausible) {
        archive.entries.pop_back();
    }
    FinishArchive(archive, request, InfoDIR());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDIR, OpenDIR);

}  // namespace cvc::drivers

// GZP archives: a 24-byte header (magic 0x6608F101, the directory's offset
// P, 16 unused bytes). At P: 4 unused bytes, the record count, then records
// of 18 bytes (a Long kept for packed files, the size, an unused Long, the
// stored offset, 16-bit flags) each followed by a zero-terminated name. The
// data begin 16 bytes after the stored offset; flag bit 0 marks packed data,
// which are listed as stored.
#include <algorithm>

#include "drivers/driver.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::uint32_t kMagic = 0x6608F101;
constexpr std::int64_t kHeaderBytes = 24;
constexpr std::int64_t kDirectoryHeadBytes = 8;
constexpr std::int64_t kRecordBytes = 18;
constexpr std::int64_t kDataSkip = 16;
constexpr std::int64_t kWindowBytes = 64 * 1024;

DriverInfo InfoGZP() {
    return DriverInfo{"ZCR_Giants",
                      "OpenGZP",
                      "1.1 Beta",
                      std::string(kAuthor),
                      "Giants Citizen Kabuto",
                      "GZP",
                      std::string(kEnginePlus)};
}

// Reads the directory forward through a window of the file, so that a
// directory far from the end does not pull the rest of the file into memory.
class Cursor {
public:
    Cursor(const foundation::BinaryFile& file, std::int64_t length, std::int64_t position)
        : file_(file), length_(length), position_(position) {}

    std::optional<std::string_view> Bytes(std::int64_t n) {
        if (!Fill(n)) return std::nullopt;
        std::string_view out(window_.data() + (position_ - start_), static_cast<std::size_t>(n));
        position_ += n;
        return out;
    }
    // Bytes up to a NUL, which is consumed; none when the file ends first.
    std::optional<std::string> ZText() {
        for (std::int64_t want = 256;; want *= 2) {
            const std::int64_t available = std::min(want, length_ - position_);
            if (available <= 0 || !Fill(available)) return std::nullopt;
            std::string_view view(window_.data() + (position_ - start_), static_cast<std::size_t>(available));
            const auto nul = view.find('\0');
            if (nul != std::string_view::npos) {
                std::string text(view.substr(0, nul));
                position_ += static_cast<std::int64_t>(nul) + 1;
                return text;
            }
            if (available < want) return std::nullopt;
        }
    }

private:
    bool Fill(std::int64_t n) {
        if (position_ >= start_ && position_ + n <= start_ + static_cast<std::int64_t>(window_.size())) return true;
        const std::int64_t size = std::min(std::max(n, kWindowBytes), length_ - position_);
        if (size < n) return false;
        auto read = file_.ReadRange(position_, size);
        if (!read) return false;
        window_ = std::move(*read);
        start_ = position_;
        return true;
    }

    const foundation::BinaryFile& file_;
    std::int64_t length_;
    std::int64_t position_;
    std::int64_t start_ = 0;
    std::string window_;
};

}  // namespace

OpenOutcome OpenGZP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GZP");
    auto opened = OpenDataFile(request.path);
    if (auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
    const auto file = std::get<0>(opened);
    const std::int64_t length = file->Size();

    auto head = file->ReadRange(0, kHeaderBytes);
    if (!head) return format.NotThisFormat(request.path);
    foundation::SpanReader h(*head);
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

    archive.entries.reserve(static_cast<std::size_t>(count));
    ProgressSteps steps(request.progress, count, 5);
    Cursor cursor(*file, length, std::int64_t{directory} + kDirectoryHeadBytes);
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
        auto name = cursor.ZText();
        if (!name) return format.Damaged(request.path);
        e.Name = packed ? foundation::StoredEntryName(TrimmedEntryName(*name) + ".packed") : TrimmedEntryName(*name);
        if (packed) {
            e.DataX = 1;
            e.DataY = packedValue;
        }
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        archive.entries.push_back(std::move(e));
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoGZP());
    return archive;
}

CVC_REGISTER_DRIVER(OpenGZP, OpenGZP);

}  // namespace cvc::drivers

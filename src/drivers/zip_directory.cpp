#include "drivers/zip_directory.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

#include <zlib.h>

#include "drivers/driver.h"
#include "foundation/code_page.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;

namespace {

constexpr std::uint32_t kEndMagic = 0x06054B50;          // "PK" 5 6
constexpr std::uint32_t kEnd64Magic = 0x06064B50;        // "PK" 6 6
constexpr std::uint32_t kEnd64LocatorMagic = 0x07064B50;  // "PK" 6 7
constexpr std::uint32_t kRecordMagic = 0x02014B50;       // "PK" 1 2
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kEnd64Bytes = 56;
constexpr std::size_t kLocatorBytes = 20;
constexpr std::size_t kRecordBytes = 46;
constexpr std::size_t kMaxComment = 65535;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kAesExtra = 0x9901;
constexpr std::uint16_t kUnicodeNameExtra = 0x7075;
constexpr std::uint16_t kTimestampExtra = 0x5455;  // "UT": flags, then the modification time first
constexpr unsigned char kUnixHost = 3;  // high byte of "version made by"
constexpr std::uint16_t kAesFieldBytes = 7;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint32_t kSeeZip64 = 0xFFFFFFFFu;  // "the value is in the ZIP64 field"
constexpr std::uint16_t kSeeZip64Disk = 0xFFFF;
constexpr auto kFarthest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// A method no one decodes: shown to the library in place of AES for an
// entry that the listing already knows it cannot read.
constexpr std::uint16_t kNoMethod = 0xFFFF;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Where the directory lies, as the end records give it.
struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;    // where the directory must end at the latest: the first end record
    std::uint64_t start = 0;  // where it was found
    // The fields that give the count and the size, as the file holds them:
    // those of the ZIP64 end record when there is one (both counts and the
    // size, 24 bytes), else those of the end record (both counts and the
    // size, 8 bytes).
    std::uint64_t fieldsAt = 0;
    std::string fields;
    bool zip64 = false;
};

constexpr std::size_t kEndFieldsAt = 8;
constexpr std::size_t kEndFieldsBytes = 8;
constexpr std::size_t kEnd64FieldsAt = 24;
constexpr std::size_t kEnd64FieldsBytes = 24;

// The ZIP64 end record that the locator before the end record at `endPos`
// points to, when there is one.
std::optional<DirectoryPlace> Zip64Place(const foundation::BinaryFile& file, std::uint64_t endPos) {
    if (endPos < kLocatorBytes) return std::nullopt;
    unsigned char locator[kLocatorBytes];
    if (!file.ReadExactAt(static_cast<std::int64_t>(endPos - kLocatorBytes), locator, kLocatorBytes) ||
        U32(locator) != kEnd64LocatorMagic)
        return std::nullopt;
    const std::uint64_t at = U64(locator + 8);
    if (at > endPos - kLocatorBytes || endPos - kLocatorBytes - at < kEnd64Bytes) return std::nullopt;
    unsigned char record[kEnd64Bytes];
    if (!file.ReadExactAt(static_cast<std::int64_t>(at), record, kEnd64Bytes) || U32(record) != kEnd64Magic)
        return std::nullopt;
    if (U32(record + 16) != 0 || U32(record + 20) != 0) return std::nullopt;  // more than one disk
    DirectoryPlace place;
    place.count = U64(record + 32);
    place.size = U64(record + 40);
    place.offset = U64(record + 48);
    place.end = at;
    place.fieldsAt = at + kEnd64FieldsAt;
    place.fields.assign(reinterpret_cast<const char*>(record + kEnd64FieldsAt), kEnd64FieldsBytes);
    place.zip64 = true;
    return place;
}

// The last end record of the file whose directory lies before it.
Result<DirectoryPlace> FindDirectory(const foundation::BinaryFile& file) {
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size(), 0));
    if (length < kEndBytes) return Error{"ERR303", "no end record"};
    const std::uint64_t tailStart = length - std::min<std::uint64_t>(length, kEndBytes + kMaxComment);
    auto tail = file.ReadRange(static_cast<std::int64_t>(tailStart), static_cast<std::int64_t>(length - tailStart));
    if (!tail) return Error{"ERR303", tail.error().detail};
    const unsigned char* t = Bytes(*tail);
    for (std::size_t p = tail->size() - kEndBytes + 1; p-- > 0;) {
        if (U32(t + p) != kEndMagic) continue;
        if (U16(t + p + 4) != 0 || U16(t + p + 6) != 0) continue;  // more than one disk
        // The comment must fit in what follows the record.
        if (p + kEndBytes + U16(t + p + 20) > tail->size()) continue;
        const std::uint64_t endPos = tailStart + p;
        DirectoryPlace place;
        place.count = U16(t + p + 10);
        place.size = U32(t + p + 12);
        place.offset = U32(t + p + 16);
        place.end = endPos;
        place.fieldsAt = endPos + kEndFieldsAt;
        place.fields.assign(reinterpret_cast<const char*>(t + p + kEndFieldsAt), kEndFieldsBytes);
        if (auto wide = Zip64Place(file, endPos)) place = *wide;
        if (place.size > place.end) continue;
        // The directory starts with a record where the end record says.
        // Bytes of a comment that look like an end record point at no
        // directory and are passed over. (An archive with data put in front
        // of it is refused, as the library refuses it.) The count does not
        // decide: writers without ZIP64 let it wrap, to 0 for 65,536 entries.
        if (place.size == 0) {
            // An empty archive: its end record is the file's last bytes.
            if (place.count != 0 || p + kEndBytes + U16(t + p + 20) != tail->size()) continue;
            place.start = place.end;
            return place;
        }
        unsigned char magic[4];
        if (place.offset <= place.end - place.size &&
            file.ReadExactAt(static_cast<std::int64_t>(place.offset), magic, 4) && U32(magic) == kRecordMagic) {
            place.start = place.offset;
            return place;
        }
    }
    return Error{"ERR303", "no end record"};
}

// A record's extra area, split into fields as the library splits it.
struct ExtraArea {
    const unsigned char* bytes;
    std::size_t length;

    struct Field {
        const unsigned char* data;
        std::uint16_t size;
    };

    // The first field of this id before any field that runs past the area.
    std::optional<Field> Find(std::uint16_t id) const {
        std::size_t at = 0;
        while (at + 4 <= length) {
            const std::uint16_t size = U16(bytes + at + 2);
            if (at + 4 + size > length) return std::nullopt;
            if (U16(bytes + at) == id) return Field{bytes + at + 4, size};
            at += 4 + size;
        }
        return std::nullopt;
    }

    // Every field lies inside the area, and what follows the last one is
    // too short for a field and zero (some writers pad so). Anything else
    // makes the library refuse the whole archive.
    bool WellFormed() const {
        std::size_t at = 0;
        while (at + 4 <= length) {
            const std::size_t next = at + 4 + U16(bytes + at + 2);
            if (next > length) return false;
            at = next;
        }
        for (; at < length; ++at)
            if (bytes[at] != 0) return false;
        return true;
    }
};

// An AES field (version 1 or 2, vendor "AE", strength 1 to 3) that the
// library takes; with any other it refuses the whole archive.
bool UsableAesField(const std::optional<ExtraArea::Field>& aes) {
    if (!aes || aes->size != kAesFieldBytes) return false;
    const std::uint16_t version = U16(aes->data);
    const unsigned char strength = aes->data[4];
    return (version == 1 || version == 2) && aes->data[2] == 'A' && aes->data[3] == 'E' && strength >= 1 &&
           strength <= 3;
}

// Text that the library takes for UTF-8 when a record says it is: printable
// ASCII, tab, CR, LF and whole multi-byte sequences. Anything else makes the
// library refuse the whole archive. (Stricter than the library where it
// doubts, which costs nothing: the flag is then only cleared for it.)
bool LibraryTakesAsUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\r' || c == '\n') continue;
        std::size_t follow;
        if ((c & 0xE0) == 0xC0) follow = 1;
        else if ((c & 0xF0) == 0xE0) follow = 2;
        else if ((c & 0xF8) == 0xF0) follow = 3;
        else return false;
        if (i + follow >= n) return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += follow;
    }
    return true;
}

// The name of a Unicode path field that stands for `stored`: version 1, the
// CRC-32 of every stored byte (a stale field, left behind by a tool that
// renamed the entry, no longer matches), and a name that is valid UTF-8 and
// not empty before its first NUL.
std::optional<std::string_view> UnicodePathName(const ExtraArea& extra, std::string_view stored) {
    const auto field = extra.Find(kUnicodeNameExtra);
    if (!field || field->size < 5 || field->data[0] != 1 || U32(field->data + 1) != ZipCrc32(stored))
        return std::nullopt;
    std::string_view name(reinterpret_cast<const char*>(field->data + 5), field->size - 5u);
    name = name.substr(0, name.find('\0'));
    if (name.empty() || !foundation::IsValidUtf8(name)) return std::nullopt;
    return name;
}

std::string Le(std::uint64_t value, std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The directory's bytes read a window at a time, so that a large directory
// is never held whole; a record asked for is made whole in the window.
class DirectoryWindow {
public:
    DirectoryWindow(const foundation::BinaryFile& file, std::uint64_t start, std::uint64_t size)
        : file_(file), next_(start), unread_(size), buffer_(kWindowBytes) {}

    // The next `n` bytes of the directory, contiguous; nothing when fewer
    // are left or a read falls short (then Failed()).
    const unsigned char* Need(std::size_t n) {
        if (end_ - begin_ >= n) return buffer_.data() + begin_;
        if (n - (end_ - begin_) > unread_) return nullptr;
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() < n) buffer_.resize(n);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, unread_));
        if (!file_.ReadExactAt(static_cast<std::int64_t>(next_), buffer_.data() + end_, want)) {
            failed_ = true;
            return nullptr;
        }
        next_ += want;
        unread_ -= want;
        end_ += want;
        return buffer_.data() + begin_;
    }
    void Advance(std::size_t n) { begin_ += n; }
    bool Failed() const { return failed_; }

private:
    static constexpr std::size_t kWindowBytes = 64 * 1024;
    const foundation::BinaryFile& file_;
    std::uint64_t next_;
    std::uint64_t unread_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool failed_ = false;
};

}  // namespace

std::uint32_t ZipCrc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32_z(::crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

bool ZipDosHost(unsigned char host) {
    // FAT, OS/2's HPFS, NTFS (numbered 10 by the format's note and 11 by
    // Info-ZIP and 7-Zip) and VFAT.
    return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

std::optional<std::string> ZipDosName(std::string_view raw, unsigned char host) {
    if (!ZipDosHost(host)) return std::nullopt;
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    if (foundation::IsValidUtf8(raw)) return std::string(raw);
    return foundation::Cp437ToUtf8(raw);
}

foundation::FileStamp ZipStamp(const ZipRecordPlace& place) {
    foundation::FileStamp stamp;
    // A link's or a device's mode says nothing of the plain file written for
    // it, and a mode without any permission bit is a writer's blank.
    const std::uint16_t type = place.unixMode & 0170000;
    if ((type == 0 || type == 0100000 || type == 0040000) && (place.unixMode & 0777) != 0)
        stamp.mode = place.unixMode;
    if (place.hasUnixTime) {
        // Writers store the low 32 bits of the time: a file of 2040 and one
        // of 1903 look alike but for their DOS dates, which reach 2107.
        const std::uint32_t date = place.dosDateTime >> 16;
        const bool dated = ((date >> 5) & 0x0F) >= 1 && ((date >> 5) & 0x0F) <= 12 && (date & 0x1F) != 0;
        const bool before1970 = (place.unixTime & 0x80000000u) != 0 && dated && (date >> 9) + 1980 < 2038;
        stamp.mtime = before1970 ? static_cast<std::int64_t>(static_cast<std::int32_t>(place.unixTime))
                                 : static_cast<std::int64_t>(place.unixTime);
        return stamp;
    }
    const std::uint32_t date = place.dosDateTime >> 16, time = place.dosDateTime & 0xFFFF;
    std::tm local{};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(time & 0x1F) * 2;
    local.tm_isdst = -1;
    // A date without a month or a day is no date: the file keeps the time it is written.
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0) return stamp;
    const std::time_t seconds = std::mktime(&local);
    if (seconds != static_cast<std::time_t>(-1)) stamp.mtime = static_cast<std::int64_t>(seconds);
    return stamp;
}

Result<ZipDirectory> ReadZipDirectory(const foundation::BinaryFile& file, foundation::Progress* progress) {
    auto place = FindDirectory(file);
    if (!place) return place.error();
    const DirectoryPlace& d = *place;
    DirectoryWindow window(file, d.start, d.size);
    auto unread = [&](const char* why) { return Error{"ERR303", window.Failed() ? "short read" : why}; };

    ZipDirectory dir;
    dir.announced = d.count;
    // Room for what the count says, as far as the directory can hold it.
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(d.count, d.size / kRecordBytes));
    ReserveHeld(dir.entries, expected);
    ReserveHeld(dir.places, expected);
    // A patch is kept with the bytes it replaces and those it lays over them.
    auto addPatch = [&](ZipPatch&& patch) {
        HeldBudget::Current().Take(StringStorage(patch.was) + StringStorage(patch.now));
        AddHeld(dir.patches, std::move(patch));
    };
    if (progress) {
        progress->ProgressNow = 0;
        progress->ProgressShown = 0;
    }
    // Drawn once the percent has moved past the last drawing by more than 5.
    ProgressSteps steps(progress, static_cast<std::int64_t>(d.size), 5, 15);
    steps.Strictly();
    std::uint64_t used = 0;
    while (d.size - used >= kRecordBytes) {
        const unsigned char* p = window.Need(kRecordBytes);
        if (!p) return unread("bad directory record");
        if (U32(p) != kRecordMagic) break;  // bytes after the last record
        const std::uint64_t recordAt = d.start + used;
        const std::uint16_t flags = U16(p + 8);
        std::uint64_t usize = U32(p + 24);
        const std::uint32_t csize = U32(p + 20);
        std::uint64_t local = U32(p + 42);
        const std::size_t nameLength = U16(p + 28);
        const std::size_t extraLength = U16(p + 30);
        const std::size_t commentLength = U16(p + 32);
        const std::size_t recordLength = kRecordBytes + nameLength + extraLength + commentLength;
        p = window.Need(recordLength);
        if (!p) return unread("directory record past the directory's end");
        std::string_view raw(reinterpret_cast<const char*>(p + kRecordBytes), nameLength);
        const ExtraArea extra{p + kRecordBytes + nameLength, extraLength};
        const std::uint16_t method = U16(p + 10);
        ZipRecordFault fault = ZipRecordFault::None;
        // Values the record leaves to its ZIP64 field, which holds them in
        // this order.
        const bool wideUsize = usize == kSeeZip64, wideCsize = csize == kSeeZip64, wideLocal = local == kSeeZip64;
        const std::size_t marked = std::size_t{wideUsize} + wideCsize + wideLocal;
        std::optional<ExtraArea::Field> wide;
        std::uint64_t wideCsizeValue = csize;
        if (marked != 0) {
            wide = extra.Find(kZip64Extra);
            const std::size_t held = wide ? wide->size / 8 : 0;
            if (held < marked) fault = ZipRecordFault::Zip64Missing;
            std::size_t next = 0;
            if (wideUsize && next < held) usize = U64(wide->data + 8 * next);
            next += wideUsize;
            if (wideCsize && next < held) wideCsizeValue = U64(wide->data + 8 * next);
            next += wideCsize;
            if (wideLocal) {
                // Without it the local header is not checked.
                local = next < held ? U64(wide->data + 8 * next) : ZipRecordPlace::kUnknown;
                // The library seeks with signed offsets: it refuses the
                // archive for one past their reach.
                if (next < held && local > kFarthest) fault = ZipRecordFault::FarOffset;
            }
        }
        std::optional<ExtraArea::Field> aes;
        if (method == kAesMethod) {
            aes = extra.Find(kAesExtra);
            if (!UsableAesField(aes) && fault == ZipRecordFault::None) fault = ZipRecordFault::AesUnusable;
        }
        if ((flags & kUtf8Flag) != 0) {
            const std::string_view comment(reinterpret_cast<const char*>(p + kRecordBytes + nameLength + extraLength),
                                           commentLength);
            if (!LibraryTakesAsUtf8(raw) || !LibraryTakesAsUtf8(comment))
                addPatch({recordAt + 8, Le(flags, 2), Le(static_cast<std::uint16_t>(flags & ~kUtf8Flag), 2)});
        }
        // The library refuses the whole archive for one record whose extra
        // area it cannot take, where other readers list and extract the
        // rest. It is shown an area of the same length that it takes: the
        // fields it needs, then padding. An entry that cannot be read at all
        // is shown without the values it would need, and fails on its own.
        const bool wideDisk = marked != 0 && U16(p + 34) == kSeeZip64Disk;
        if (fault != ZipRecordFault::None || !extra.WellFormed() ||
            (marked != 0 && wide->size != 8 * marked + 4 * std::size_t{wideDisk})) {
            constexpr std::size_t kFrom = 10;  // the method field
            std::string was(reinterpret_cast<const char*>(p + kFrom), kRecordBytes - kFrom + nameLength + extraLength);
            std::string now = was;
            auto put = [&](std::size_t at, std::uint64_t value, std::size_t bytes) {
                now.replace(at - kFrom, bytes, Le(value, bytes));
            };
            std::string area;
            if (fault != ZipRecordFault::None) {
                if (method == kAesMethod) put(10, kNoMethod, 2);
                if (wideCsize) put(20, 0, 4);
                if (wideUsize) put(24, 0, 4);
                if (wideLocal) put(42, 0, 4);
            } else {
                // The disk number is only ever 0 here.
                if (wideDisk) put(34, 0, 2);
                if (marked != 0)
                    area += Le(kZip64Extra, 2) + Le(8 * marked, 2) +
                            std::string(reinterpret_cast<const char*>(wide->data), 8 * marked);
                if (aes)
                    area += Le(kAesExtra, 2) + Le(kAesFieldBytes, 2) +
                            std::string(reinterpret_cast<const char*>(aes->data), kAesFieldBytes);
            }
            if (extraLength - area.size() >= 4) area += Le(0, 2) + Le(extraLength - area.size() - 4, 2);
            area.resize(extraLength, '\0');
            now.replace(kRecordBytes - kFrom + nameLength, extraLength, area);
            addPatch({recordAt + kFrom, std::move(was), std::move(now)});
        } else {
            // The library takes the name of a Unicode path field for the
            // record's own, by rules of its own. It is shown the field as
            // padding, so that it always reads the stored name, and the
            // listing alone decides which name an entry goes by.
            const std::uint64_t extraAt = recordAt + kRecordBytes + nameLength;
            for (std::size_t at = 0; at + 4 <= extraLength; at += 4 + U16(extra.bytes + at + 2))
                if (U16(extra.bytes + at) == kUnicodeNameExtra)
                    addPatch({extraAt + at, Le(kUnicodeNameExtra, 2), Le(0, 2)});
        }
        window.Advance(recordLength);
        used += recordLength;
        steps.Step(static_cast<std::int64_t>(used));

        const std::uint64_t index = dir.places.size();
        ZipRecordPlace& where = AddHeld(dir.places, ZipRecordPlace{});
        where.localHeader = local;
        where.fault = fault;
        where.flags = flags;
        where.method = method;
        where.crc = U32(p + 16);
        where.compressedSize = wideCsizeValue;
        where.size = usize;
        where.headBytes = static_cast<std::uint32_t>(nameLength + extraLength);
        const std::string_view stored = raw;
        if (const auto nul = raw.find('\0'); nul != std::string_view::npos) {
            where.nameBytes = static_cast<std::uint16_t>(nul);
            raw = raw.substr(0, nul);
        }
        const bool flaggedUtf8 = (flags & kUtf8Flag) != 0 && foundation::IsValidUtf8(raw);
        const std::optional<std::string_view> fieldName =
            flaggedUtf8 ? std::nullopt : UnicodePathName(extra, stored);
        const std::optional<std::string> dosName =
            (flags & kUtf8Flag) != 0 || fieldName ? std::nullopt : ZipDosName(raw, p[5]);
        if (fieldName || (dosName && *dosName != raw)) {
            where.nameConverted = true;
            where.storedNameCrc = ZipCrc32(raw);
        }
        if (p[5] == kUnixHost) where.unixMode = static_cast<std::uint16_t>(U32(p + 38) >> 16);
        where.dosDateTime = U32(p + 12);
        if (const auto stamp = extra.Find(kTimestampExtra); stamp && stamp->size >= 5 && (stamp->data[0] & 1) != 0) {
            where.hasUnixTime = true;
            where.unixTime = U32(stamp->data + 1);
        }
        const std::string_view shown = dosName ? std::string_view(*dosName) : fieldName.value_or(raw);
        const bool utf8 = flaggedUtf8 || fieldName || dosName || (p[5] == kUnixHost && foundation::IsValidUtf8(raw));
        if (!shown.empty() && shown.back() == '/') {
            ZipFolder folder{foundation::StoredEntryName(shown.substr(0, shown.size() - 1)), utf8, !ZipDosHost(p[5]),
                             index};
            HeldBudget::Current().Take(StringStorage(folder.name));
            AddHeld(dir.folders, std::move(folder));
            continue;
        }
        foundation::ArchiveEntry e;
        e.Utf8 = utf8;
        e.SlashOnly = !ZipDosHost(p[5]);
        e.Name = foundation::StoredEntryName(shown);
        e.Size = usize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(usize);
        e.Offset = static_cast<std::int64_t>(index);
        AddEntry(dir.entries, std::move(e));
    }
    dir.records = dir.places.size();
    if (dir.records == 0 && d.size != 0) return Error{"ERR303", "bad directory record"};

    // The count is only a cross-check. Where it or the size disagrees with
    // the records, the library is shown the records' own figures, as it
    // would otherwise refuse every entry.
    dir.countDisagrees = d.zip64 ? d.count != dir.records : d.count != (dir.records & 0xFFFF);
    std::string fields;
    if (d.zip64) fields = Le(dir.records, 8) + Le(dir.records, 8) + Le(used, 8);
    else fields = Le(dir.records & 0xFFFF, 2) + Le(dir.records & 0xFFFF, 2) + Le(used, 4);
    if (fields != d.fields) {
        ZipPatch counts{d.fieldsAt, d.fields, fields};
        // The records lie before the end records: the patches stay in order.
        addPatch(std::move(counts));
    }
    if (progress) progress->ProgressShown = steps.Drawn();
    return dir;
}

}  // namespace cvc::drivers

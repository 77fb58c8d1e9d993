// Metafiles, whose size is one field of their header: enhanced metafiles
// (" EMF" 40 bytes into the header, nBytes) and placeable metafiles (key
// D7 CD C6 9A, mtSize in 16-bit words after the 22-byte placeable header).
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kEmfSignatureAt = 40;
constexpr std::int64_t kEmfHeader = 88;
constexpr std::int64_t kWmfPlaceable = 22;
constexpr std::int64_t kWmfHeaders = 40;
constexpr std::uint32_t kEmfEof = 14;
constexpr std::uint32_t kEmfEofRecord = 20;  // type, size, palette entries and offset, size again
constexpr std::uint32_t kEmfLastType = 122;
constexpr std::int64_t kWmfEndRecord = 6;

// What a walk over records finds at a record's place: a record of the
// format, its end record, bytes that no record starts with, or a head that
// the source cuts.
enum class Record { Content, End, Bad, CutBySource };

struct RecordAt {
    Record kind = Record::Bad;
    std::int64_t end = -1;
};

// How a record's size fits its type: a record of fixed fields is exactly
// as long as they are; one that ends in points, polygons or palette entries
// as long as its counts make it (rounded up to whole 4-byte units); any
// other at least as long as the fields it always holds.
enum class EmfFit : std::uint8_t { Exact, AtLeast, Counted, Polygons, Comment };

// Records that create, select or delete an object name it by its slot in
// the metafile's table of objects (a 16-bit count of slots; slot 0 is the
// metafile's own); a selected one may be a stock object instead.
enum class EmfObject : std::uint8_t { None, Slot, SlotOrStock };

struct EmfRecordSize {
    EmfFit fit = EmfFit::AtLeast;
    std::uint16_t bytes = 8;        // the fixed fields, or those before the counted items
    std::uint8_t countAt = 0;       // where the count lies (the polygons' count, then the points')
    std::uint8_t countBytes = 4;
    std::uint8_t itemBytes = 0;     // bytes of one counted item (of one point for polygons)
    EmfObject object = EmfObject::None;  // named right after the size
};

constexpr std::array<EmfRecordSize, kEmfLastType + 1> EmfRecordSizes() {
    using F = EmfFit;
    std::array<EmfRecordSize, kEmfLastType + 1> t{};
    const auto exact = [&](std::initializer_list<int> types, int bytes) {
        for (int type : types) t[type] = {F::Exact, static_cast<std::uint16_t>(bytes)};
    };
    const auto atLeast = [&](std::initializer_list<int> types, int bytes) {
        for (int type : types) t[type] = {F::AtLeast, static_cast<std::uint16_t>(bytes)};
    };
    exact({28, 33, 52, 59, 60, 61, 65, 66, 68}, 8);
    exact({16, 17, 18, 19, 20, 21, 22, 24, 25, 34, 37, 40, 48, 57, 58, 67, 98, 100, 101, 115}, 12);
    exact({9, 10, 11, 12, 13, 26, 27, 51, 54, 109, 120}, 16);
    exact({15}, 20);
    exact({29, 30, 31, 32, 39, 42, 43, 53, 62, 63, 64, 111}, 24);
    exact({38, 41}, 28);
    exact({23, 35, 44}, 32);
    exact({36}, 36);
    exact({45, 46, 47, 55}, 40);
    exact({104}, 48);
    // Bounds, a count, then points of two 32-bit or 16-bit coordinates.
    for (int type : {2, 3, 4, 5, 6}) t[type] = {F::Counted, 28, 24, 4, 8};
    for (int type : {85, 86, 87, 88, 89}) t[type] = {F::Counted, 28, 24, 4, 4};
    // Each point with its type byte.
    t[56] = {F::Counted, 28, 24, 4, 9};
    t[92] = {F::Counted, 28, 24, 4, 5};
    // Bounds, the polygons' and the points' counts, each polygon's count, the points.
    t[7] = t[8] = {F::Polygons, 32, 24, 4, 8};
    t[90] = t[91] = {F::Polygons, 32, 24, 4, 4};
    // A palette's entries: 16-bit count after its version, or a 32-bit one.
    t[49] = {F::Counted, 16, 14, 2, 4};
    t[50] = {F::Counted, 20, 16, 4, 4};
    t[70] = {F::Comment, 12};
    atLeast({69, 107, 117}, 8);
    atLeast({99, 102, 119, 122}, 12);
    atLeast({75, 105, 106}, 16);
    atLeast({110, 112, 113}, 20);
    atLeast({121}, 24);
    atLeast({73, 74, 103}, 28);
    atLeast({71, 93, 94}, 32);
    atLeast({108, 118}, 36);
    atLeast({72, 96, 97}, 40);
    atLeast({95}, 52);
    atLeast({83, 84, 80}, 76);
    atLeast({81}, 80);
    atLeast({76}, 100);
    atLeast({82}, 104);
    atLeast({77, 114, 116}, 108);
    atLeast({78}, 128);
    atLeast({79}, 140);
    for (int type : {38, 39, 40, 49, 82, 93, 94, 95, 99, 122}) t[type].object = EmfObject::Slot;
    t[37].object = EmfObject::SlotOrStock;
    return t;
}

constexpr std::int64_t kEmfCountsEnd = 32;  // the counts of every counted record lie before it

std::int64_t EmfCount(const std::uint8_t* record, int at, int bytes) {
    return bytes == 2 ? Le16(record + at) : static_cast<std::int64_t>(Le32(record + at));
}

// Whether a record's size and the object it names fit its type; the counts
// and the object, when the source cuts the record before them, are not
// there to check.
bool EmfRecordFits(std::uint32_t type, std::uint32_t size, const std::uint8_t* record, bool countsThere) {
    constexpr std::uint32_t kStock = 0x80000000;
    constexpr std::uint32_t kLastStock = kStock + 0x1F;
    static constexpr std::array<EmfRecordSize, kEmfLastType + 1> kSizes = EmfRecordSizes();
    const EmfRecordSize& rule = kSizes[type];
    if (rule.fit == EmfFit::Exact ? size != rule.bytes : size < rule.bytes) return false;
    if (!countsThere) return true;
    if (rule.object != EmfObject::None) {
        const std::uint32_t object = Le32(record + 8);
        const bool slot = object >= 1 && object <= 0xFFFF;
        const bool stock = rule.object == EmfObject::SlotOrStock && object >= kStock && object <= kLastStock;
        if (!slot && !stock) return false;
    }
    switch (rule.fit) {
        case EmfFit::Counted: {
            const std::int64_t items = EmfCount(record, rule.countAt, rule.countBytes);
            return size == (rule.bytes + items * rule.itemBytes + 3) / 4 * 4;
        }
        case EmfFit::Polygons: {
            const std::int64_t polygons = Le32(record + rule.countAt);
            const std::int64_t points = Le32(record + rule.countAt + 4);
            return size == rule.bytes + 4 * polygons + points * rule.itemBytes;
        }
        case EmfFit::Comment: return Le32(record + 8) <= size - 12;
        default: return true;
    }
}

// A record past the header: one of the format's types other than a header,
// of a size (and naming an object) that fits its type, or the end-of-file record, its length in
// whole 4-byte units that cover its type and length.
RecordAt ReadEmfRecord(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 8)) return {Record::CutBySource, q};
    std::uint8_t record[kEmfCountsEnd];
    const bool countsThere = src.Within(q, kEmfCountsEnd);
    src.Read(q, record, countsThere ? sizeof record : 8);
    const std::uint32_t type = Le32(record);
    const std::uint32_t size = Le32(record + 4);
    if (type <= 1 || type > kEmfLastType || size < 8 || size % 4 != 0) return {};
    if (type != kEmfEof) {
        if (!EmfRecordFits(type, size, record, countsThere)) return {};
        return {Record::Content, q + size};
    }
    if (size < kEmfEofRecord) return {};
    if (!src.Within(q, size)) return {Record::CutBySource, q};
    return {Record::End, q + size};
}

// The end-of-file record's last field: its own size as most writers put
// it, or the file's size as Inkscape's writer does. Either checks the
// record's bytes up to its end; anything else there is no check of them.
bool EmfEndChecks(SourceReader& src, std::int64_t q, const RecordAt& end, std::int64_t fileSize) {
    std::uint8_t last[4];
    src.Read(end.end - 4, last, sizeof last);
    const std::int64_t value = Le32(last);
    return value == end.end - q || value == fileSize;
}

// Past the header record the chain goes on over records of the format whose
// end lands on another such record.
ChainLink EmfLink(SourceReader& src, std::int64_t q) {
    const RecordAt record = ReadEmfRecord(src, q);
    if (record.kind != Record::Content || ReadEmfRecord(src, record.end).kind != Record::Content) return {};
    return {record.end};
}

// The record functions that metafiles hold, in increasing order, with the most words a record of the function takes: those of fixed
// parameters take a few (with room for the optional reserved word some
// writers add), the others (0) any number.
struct WmfFunction {
    std::uint16_t function;
    std::uint16_t mostWords;
};
constexpr WmfFunction kWmfFunctions[] = {
    {0x001E, 4}, {0x0035, 4}, {0x0037, 0}, {0x00F7, 0}, {0x0102, 6}, {0x0103, 6}, {0x0104, 6},
    {0x0105, 6}, {0x0106, 6}, {0x0107, 6}, {0x0108, 6}, {0x0127, 6}, {0x012A, 6}, {0x012B, 6},
    {0x012C, 6}, {0x012D, 6}, {0x012E, 6}, {0x0139, 6}, {0x0142, 0}, {0x0149, 7}, {0x01F0, 6},
    {0x01F9, 0}, {0x0201, 7}, {0x0209, 7}, {0x020A, 7}, {0x020B, 7}, {0x020C, 7}, {0x020D, 7},
    {0x020E, 7}, {0x020F, 7}, {0x0211, 7}, {0x0213, 7}, {0x0214, 7}, {0x0220, 7}, {0x0228, 7},
    {0x0231, 7}, {0x0234, 6}, {0x02FA, 10}, {0x02FB, 40}, {0x02FC, 9}, {0x0324, 0}, {0x0325, 0},
    {0x0410, 9}, {0x0412, 9}, {0x0415, 9}, {0x0416, 9}, {0x0418, 9}, {0x0419, 9}, {0x041B, 9},
    {0x041F, 9}, {0x0429, 9}, {0x0436, 0}, {0x0521, 0}, {0x0538, 0}, {0x0548, 10}, {0x061C, 11},
    {0x061D, 11}, {0x0626, 0}, {0x06FF, 0}, {0x0817, 13}, {0x081A, 13}, {0x0830, 13}, {0x0922, 0},
    {0x0940, 0}, {0x0A32, 0}, {0x0B23, 0}, {0x0B41, 0}, {0x0D33, 0}, {0x0F43, 0}};

// Past the metafile header the records are of three words or more and of a
// function that metafiles hold, of a length that fits it: a record's head
// checks by its function, so that a walk that a cut leads into other bytes
// does not go on over them. The end record is function 0.
RecordAt ReadWmfRecord(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 6)) return {Record::CutBySource, q};
    std::uint8_t record[6];
    src.Read(q, record, sizeof record);
    const std::uint32_t words = Le32(record);
    const std::uint16_t function = Le16(record + 4);
    if (words < 3) return {};
    const std::int64_t end = q + 2 * static_cast<std::int64_t>(words);
    if (function == 0) return {Record::End, end};
    const auto known = std::lower_bound(std::begin(kWmfFunctions), std::end(kWmfFunctions), function,
                                        [](const WmfFunction& f, std::uint16_t v) { return f.function < v; });
    if (known == std::end(kWmfFunctions) || known->function != function) return {};
    if (known->mostWords != 0 && words > known->mostWords) return {};
    return {Record::Content, end};
}

ChainLink WmfLink(SourceReader& src, std::int64_t q) {
    const RecordAt record = ReadWmfRecord(src, q);
    if (record.kind != Record::Content || ReadWmfRecord(src, record.end).kind != Record::Content) return {};
    return {record.end};
}
}  // namespace

// The records are walked from the header record on, each a type of the
// format and a length in whole 4-byte units, up to the end-of-file record,
// which must end where nBytes says: " EMF" in a document or a library
// comes with an nBytes of anything. The walk vouches for each record whose
// end lands on another that ends by nBytes; the one whose end lands on
// other bytes, past the source's end or on nBytes with no end-of-file
// record is where the metafile was cut, and it is kept so far. A header
// record followed by no record is dropped.
std::optional<Detection> DetectEMF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kEmfSignatureAt;
    std::uint8_t h[kEmfHeader];
    if (!src.Read(p, h, sizeof h)) return std::nullopt;
    const std::int32_t iType = LeI32(h);
    const std::int32_t nBytes = LeI32(h + 48);
    const std::uint16_t sReserved = Le16(h + 58);
    if (iType != 1 || std::string_view(reinterpret_cast<const char*>(h + 40), 4) != " EMF" || sReserved != 0)
        return std::nullopt;
    if (nBytes < kEmfHeader || nBytes % 4 != 0) return std::nullopt;
    const std::int64_t end = p + nBytes;
    const std::int64_t headerEnd = p + Le32(h + 4);
    if (headerEnd - p < kEmfHeader || (headerEnd - p) % 4 != 0 || headerEnd > end) return std::nullopt;
    ChainWalk walk(c.memo ? &c.memo->emf : nullptr, s);
    const auto link = [&](std::int64_t q) { return EmfLink(src, q); };
    const auto fits = [&](std::int64_t q) { return ReadEmfRecord(src, q).end <= end; };
    // Cut at the record at q: kept up to `limit` when that lies past the
    // header record.
    const auto cut = [&](std::int64_t q, std::int64_t limit) -> std::optional<Detection> {
        if (q != p) walk.CutOff(q, link);
        if (limit <= headerEnd) return std::nullopt;
        return CutShort(ScanKind::Emf, p, q, limit);
    };
    std::int64_t q = p;
    std::int64_t next = headerEnd;
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (;;) {
        if (q != p) {
            const std::int64_t at = ReachFitting(walk, q, end - 8, unfit, fits).at;
            if (at != q) {
                q = at;
                next = ReadEmfRecord(src, q).end;
            }
        }
        if (next == end) {
            // Up to nBytes with no end record: the records the walk went
            // over may be another metafile's, as below.
            if (q == p) return cut(q, end);
            walk.CutOff(q, link);
            return CutShort(ScanKind::Emf, p, headerEnd, end);
        }
        const RecordAt after = ReadEmfRecord(src, next);
        if (after.kind == Record::CutBySource) {
            // What the source cut off is not there to check.
            if (q != p) walk.CutOff(q, link);
            return CutShort(ScanKind::Emf, p, q, end);
        }
        if (after.kind == Record::End && after.end == end) {
            // The end record's head vouches for the records before it; its
            // last field, when it holds neither size, leaves its own bytes
            // unchecked, and the scan looks into them.
            if (EmfEndChecks(src, next, after, nBytes)) return Found(ScanKind::Emf, p, nBytes);
            return CutShort(ScanKind::Emf, p, next + 8, end);
        }
        if (after.kind == Record::End || (after.kind == Record::Content && after.end > end)) {
            // Another metafile's end record, or one of its records that runs
            // past this one's end: a cut led the walk on to that file's
            // records, which vouch for nothing of this one. Which record the
            // cut is in is not known: the scan looks into them all.
            if (q == p) return cut(q, next);
            walk.CutOff(q, link);
            return CutShort(ScanKind::Emf, p, headerEnd, next);
        }
        if (after.kind != Record::Content || after.end > end) return cut(q, next);
        if (q != p) walk.Pass(false);
        q = next;
        next = after.end;
    }
}

// The records after the metafile header are walked by their lengths in
// 16-bit words up to the end record (three words, function 0), which must
// end where mtSize says. The walk vouches for each record whose end lands on
// another, as for an enhanced metafile.
std::optional<Detection> DetectWMF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kWmfHeaders];
    src.Read(s, h, sizeof h);
    const std::int16_t hmf = LeI16(h + 4);
    const std::int32_t reserved = LeI32(h + 16);
    const std::int16_t mtType = LeI16(h + 22);
    const std::int16_t mtHeaderSize = LeI16(h + 24);
    const std::int32_t mtSize = LeI32(h + 28);
    const std::int16_t mtNoParameters = LeI16(h + 38);
    if ((mtType != 0 && mtType != 1) || mtHeaderSize != 9 || mtNoParameters != 0 || hmf != 0 || reserved != 0)
        return std::nullopt;
    const std::int64_t size = kWmfPlaceable + 2 * static_cast<std::int64_t>(mtSize);
    if (size < kWmfHeaders + kWmfEndRecord) return std::nullopt;
    const std::int64_t end = s + size;
    const std::int64_t first = s + kWmfHeaders;
    ChainWalk walk(c.memo ? &c.memo->wmf : nullptr, s);
    const auto link = [&](std::int64_t q) { return WmfLink(src, q); };
    const auto fits = [&](std::int64_t q) { return ReadWmfRecord(src, q).end <= end; };
    // Some writers (Inkscape's) count the placeable header in mtSize: their
    // end record lands 22 bytes before where the others' does.
    const auto isEnd = [&](const RecordAt& r, std::int64_t q) {
        return r.kind == Record::End && (r.end == end || r.end == end - kWmfPlaceable) && r.end - q == kWmfEndRecord;
    };
    RecordAt record = ReadWmfRecord(src, first);
    if (record.kind == Record::CutBySource) return CutShort(ScanKind::Wmf, s, first, end);
    if (isEnd(record, first)) return Found(ScanKind::Wmf, s, record.end - s);
    if (record.kind != Record::Content || record.end > end) return std::nullopt;
    std::int64_t q = first;
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (;;) {
        const std::int64_t at = ReachFitting(walk, q, end - 6, unfit, fits).at;
        if (at != q) {
            q = at;
            record = ReadWmfRecord(src, q);
        }
        if (record.end == end) {
            // Up to mtSize with no end record: the records the walk went
            // over may be another metafile's, as below.
            walk.CutOff(q, link);
            return CutShort(ScanKind::Wmf, s, first, end);
        }
        const RecordAt after = ReadWmfRecord(src, record.end);
        if (after.kind == Record::CutBySource) {
            walk.CutOff(q, link);
            return CutShort(ScanKind::Wmf, s, q, end);
        }
        if (isEnd(after, record.end)) return Found(ScanKind::Wmf, s, after.end - s);
        if ((after.kind == Record::End && after.end - record.end == kWmfEndRecord) ||
            (after.kind == Record::Content && after.end > end)) {
            // Another metafile's end record or one of its records that runs
            // past this one's end, as for an enhanced metafile.
            walk.CutOff(q, link);
            return CutShort(ScanKind::Wmf, s, first, record.end);
        }
        if (after.kind != Record::Content || after.end > end) {
            walk.CutOff(q, link);
            return CutShort(ScanKind::Wmf, s, q, record.end);
        }
        walk.Pass(false);
        q = record.end;
        record = after;
    }
}

}  // namespace cvc::scanner

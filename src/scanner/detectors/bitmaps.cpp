// Pictures whose size is one field of their header: Windows bitmaps ("BM",
// bfSize), enhanced metafiles (" EMF" 40 bytes into the header, nBytes),
// placeable metafiles (key D7 CD C6 9A, mtSize in 16-bit words after the
// 22-byte placeable header) and IFF "FORM" chunks (big-endian length, then
// the form type and its chunks).
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "scanner/detectors/byte_classes.h"
#include "scanner/detectors/content_checks.h"
#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kBmpHeader = 54;
constexpr std::int64_t kBmpInfoHeader = 40;
constexpr std::int64_t kBmpChecked = 34;  // up to the end of the coding field
constexpr std::int64_t kEmfSignatureAt = 40;
constexpr std::int64_t kEmfHeader = 88;
constexpr std::int64_t kWmfPlaceable = 22;
constexpr std::int64_t kWmfHeaders = 40;
constexpr std::int64_t kIffHeader = 12;
constexpr std::int64_t kIffChunkHead = 8;
constexpr std::int64_t kIffTextLength = 0x01000000;
constexpr std::int64_t kIffCutShortChunks = 2;
constexpr std::int64_t kBmpEndPadding = 16;  // some picture editors pad the file's end
constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpJpeg = 4;
constexpr std::uint32_t kBmpPng = 5;
constexpr std::uint32_t kBmpAlphaBitFields = 6;
constexpr std::uint32_t kEmfEof = 14;
constexpr std::uint32_t kEmfEofRecord = 20;  // type, size, palette entries and offset, size again
constexpr std::uint32_t kEmfLastType = 122;
constexpr std::int64_t kWmfEndRecord = 6;

// The largest file a bitmap's header allows: the pixel data of its width,
// height and depth after the pixel data offset. Run-length coding may at
// worst spend two bytes on a pixel and two on each row's end; JPEG and PNG
// coded pixels are as long as the header's image size says.
std::int64_t LargestBitmap(std::int64_t pixelsAt, std::int64_t width, std::int64_t height, int bits,
                           std::uint32_t compression, std::uint32_t imageSize) {
    // Beyond any bfSize; keeps the products in range.
    constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
    if (height > kBeyond / (width * 4 + 8)) return kBeyond;
    const std::int64_t row = (width * bits + 31) / 32 * 4;
    switch (compression) {
        case kBmpRgb:
        case kBmpBitFields:
        case kBmpAlphaBitFields: return pixelsAt + row * height;
        case kBmpRle8:
        case kBmpRle4: return pixelsAt + (2 * width + 2) * height + 2;
        case kBmpJpeg:
        case kBmpPng: return pixelsAt + imageSize;
        default: return 0;
    }
}

// Run-length coding has its own depth (8 or 4 bits), bit fields 16 or 32
// bits; JPEG and PNG coded pixels are of any depth the header names.
bool CodedAsItsDepthAllows(std::uint16_t bits, std::uint32_t compression) {
    switch (compression) {
        case kBmpRgb: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kBmpRle8: return bits == 8;
        case kBmpRle4: return bits == 4;
        case kBmpBitFields:
        case kBmpAlphaBitFields: return bits == 16 || bits == 32;
        case kBmpJpeg:
        case kBmpPng: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        default: return false;
    }
}
}  // namespace

// A bitmap the source cuts short is kept, so the header must be one through
// and through: one plane of a real bit depth, coded as that depth may be,
// the pixel data after the headers, and no more bytes than its pixels can
// fill. The header's fields up to its coding are what checks it: the image
// size, resolutions and colour counts after them may hold any value, and
// the palette's entries and the pixels any bytes. A bitmap cut in any of
// them, followed by other files, would run over them by its stated size:
// the scan looks on from its coding, and the first file found there ends
// the bitmap; with none, it keeps bfSize.
std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s) {
    std::uint8_t h[kBmpHeader];
    c.source.Read(s, h, sizeof h);
    const std::int32_t bfSize = LeI32(h + 2);
    const std::uint32_t pixelsAt = Le32(h + 10);
    const std::int32_t biSize = LeI32(h + 14);
    const std::int32_t biWidth = LeI32(h + 18);
    const std::int32_t biHeight = LeI32(h + 22);
    if (bfSize <= 14 || biHeight <= 0 || biWidth <= 0 || biSize != kBmpInfoHeader) return std::nullopt;
    const std::uint16_t planes = Le16(h + 26);
    const std::uint16_t bits = Le16(h + 28);
    const std::uint32_t compression = Le32(h + 30);
    if (planes != 1 || !CodedAsItsDepthAllows(bits, compression)) return std::nullopt;
    if (pixelsAt < kBmpHeader || pixelsAt > static_cast<std::uint32_t>(bfSize)) return std::nullopt;
    if (bfSize > LargestBitmap(pixelsAt, biWidth, biHeight, bits, compression, Le32(h + 34)) + kBmpEndPadding)
        return std::nullopt;
    return CutShort(ScanKind::Bmp, s, s + kBmpChecked, s + bfSize);
}

namespace {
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

namespace {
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

bool IsAsciiAlnum(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// A form type or chunk ID as IFF writers make them ("ILBM", "8SVX", "BODY",
// "CAT "): letters and digits, blanks only at the end, never only blanks.
bool IsWriterId(const std::uint8_t* id) {
    int letters = 0;
    while (letters < 4 && IsAsciiAlnum(id[letters])) ++letters;
    return letters > 0 && std::all_of(id + letters, id + 4, [](std::uint8_t b) { return b == ' '; });
}

// A chunk ID as writers make them: letters and digits as above, or one of
// the IDs of other characters that the IFF and AIFF standards define, the
// copyright chunk (which ffmpeg writes before an AIFF's sound when its
// source is tagged) and the filler chunk of four blanks.
bool IsWriterChunkId(const std::uint8_t* id) {
    static constexpr std::string_view kStandardIds[] = {"(c) ", "    "};
    const std::string_view chunkId(reinterpret_cast<const char*>(id), 4);
    return IsWriterId(id) ||
           std::find(std::begin(kStandardIds), std::end(kStandardIds), chunkId) != std::end(kStandardIds);
}

// The chunks a sound's form ("AIFF", "AIFC") holds: those of the AIFF and
// AIFF-C standards, and those that sound editors and tools add (a peak
// envelope, channel layout, loop data, tags, fillers). A MIDI file's tracks
// or a PNG's chunks, which chain as a form's do, are none of them.
bool IsSoundChunkId(const std::uint8_t* id) {
    static constexpr std::string_view kSoundIds[] = {
        "COMM", "SSND", "MARK", "INST", "MIDI", "AESD", "APPL", "COMT", "NAME", "AUTH", "(c) ", "ANNO", "FVER",
        "SAXL", "ID3 ", "id3 ", "CHAN", "PEAK", "FLLR", "JUNK", "jUNK", "    ", "basc", "cate", "trns"};
    const std::string_view chunkId(reinterpret_cast<const char*>(id), 4);
    return std::find(std::begin(kSoundIds), std::end(kSoundIds), chunkId) != std::end(kSoundIds);
}

// A chunk head inside the source: a printable ID and a big-endian length.
struct IffHead {
    bool there = false;  // all 8 bytes inside the source
    bool printable = false;
    bool writer = false;     // an ID as writers make them
    bool sound = false;      // one of a sound's chunks
    bool soundData = false;  // "SSND"
    std::int64_t length = 0;
    std::int64_t end = 0;   // of its data
    std::int64_t next = 0;  // after its pad byte
};

IffHead ReadIffHead(SourceReader& src, std::int64_t q) {
    IffHead head;
    if (!src.Within(q, kIffChunkHead)) return head;
    std::uint8_t chunk[kIffChunkHead];
    src.Read(q, chunk, sizeof chunk);
    head.there = true;
    head.printable = std::all_of(chunk, chunk + 4, IsPrintable);
    head.writer = IsWriterChunkId(chunk);
    head.sound = IsSoundChunkId(chunk);
    head.soundData = std::memcmp(chunk, "SSND", 4) == 0;
    head.length = Be32(chunk + 4);
    head.end = q + kIffChunkHead + head.length;
    head.next = head.end + (head.length & 1);
    return head;
}

// An ID3v2 tag chunk ("ID3 ", as ffmpeg writes one after an AIFF's sound,
// or "id3 ") that its tag fills, checked by its own bytes: "ID3", a
// version, flags and a size in 7-bit bytes that with the tag's header (and
// footer) is the chunk's length, then frames walked by their heads (an ID of
// capitals and digits, a size) up to the padding of zero bytes or the
// footer that ends the tag where its size says. Each frame is vouched for by
// the head after it, the last one by the padding or the footer; a tag whose
// last frame ends it with neither is not checked to its end. The walk takes
// so many frames and padding bytes at most, real tags fewer: a tag of more
// is left unchecked.
bool Id3Fills(SourceReader& src, const IffHead& head, std::int64_t q) {
    constexpr std::int64_t kId3Header = 10;
    constexpr std::uint8_t kId3Footer = 0x10;
    constexpr int kMostFrames = 64;
    constexpr std::int64_t kMostPadding = 256;
    if (head.length < kId3Header || !src.Within(q, kIffChunkHead + kId3Header)) return false;
    std::uint8_t b[kIffChunkHead + kId3Header];
    src.Read(q, b, sizeof b);
    if (std::memcmp(b, "ID3 ", 4) != 0 && std::memcmp(b, "id3 ", 4) != 0) return false;
    const std::uint8_t* tag = b + kIffChunkHead;
    const int version = tag[3];
    if (std::memcmp(tag, "ID3", 3) != 0 || version < 2 || version > 4 || tag[4] == 0xFF) return false;
    const auto syncsafe = [](const std::uint8_t* v) -> std::int64_t {
        if ((v[0] | v[1] | v[2] | v[3]) & 0x80) return -1;
        return std::int64_t{v[0]} << 21 | std::int64_t{v[1]} << 14 | std::int64_t{v[2]} << 7 | v[3];
    };
    const std::int64_t size = syncsafe(tag + 6);
    const bool footer = (tag[5] & kId3Footer) != 0 && version == 4;
    if (size < 0 || kId3Header + size + (footer ? kId3Header : 0) != head.length) return false;
    const std::int64_t tagAt = q + kIffChunkHead;
    const std::int64_t framesEnd = tagAt + kId3Header + size;
    if (!src.Within(tagAt, head.length)) return false;
    // Version 2 has 6-byte frame heads (3-letter ID, 3-byte size); 3 a plain
    // size, 4 a 7-bit one.
    const std::int64_t frameHead = version == 2 ? 6 : 10;
    std::int64_t at = tagAt + kId3Header;
    for (int frames = 0; at < framesEnd; ++frames) {
        if (frames == kMostFrames || at + frameHead > framesEnd) return false;
        std::uint8_t f[10];
        src.Read(at, f, static_cast<std::size_t>(frameHead));
        if (f[0] == 0) {
            // Padding: zero bytes up to the end.
            return framesEnd - at <= kMostPadding && AllZero(src, at, framesEnd);
        }
        const int idLength = version == 2 ? 3 : 4;
        if (!std::all_of(f, f + idLength, [](std::uint8_t v) { return (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9'); }))
            return false;
        const std::int64_t length = version == 2   ? (std::int64_t{f[3]} << 16 | std::int64_t{f[4]} << 8 | f[5])
                                    : version == 3 ? static_cast<std::int64_t>(Be32(f + 4))
                                                   : syncsafe(f + 4);
        if (length <= 0) return false;
        at += frameHead + length;
    }
    if (at != framesEnd || !footer) return false;
    std::uint8_t foot[kId3Header];
    src.Read(framesEnd, foot, sizeof foot);
    return std::memcmp(foot, "3DI", 3) == 0 && std::memcmp(foot + 3, tag + 3, 7) == 0;
}

// A chunk a walk may step on to: a printable ID; in a form the source cuts
// short, an ID as writers make them and a length that a text cannot spell
// (below 16 MiB: the top byte is 0, which no text holds, tabs and line ends
// included), all there is to go by.
// In a sound's form, also one of a sound's chunks.
bool StepsOn(const IffHead& head, bool cutShort, bool sound) {
    return head.there && head.printable && (!sound || head.sound) &&
           (!cutShort || (head.writer && head.length < kIffTextLength));
}

// The chain goes on over a chunk whose end lands on a chunk that walks may
// step on to.
ChainLink IffLink(SourceReader& src, std::int64_t q, bool cutShort, bool sound) {
    const IffHead head = ReadIffHead(src, q);
    if (!StepsOn(head, cutShort, sound) || !StepsOn(ReadIffHead(src, head.next), cutShort, sound)) return {};
    return {head.next};
}
}  // namespace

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

// The form's chunks, walked from its type on (a printable ID, a big-endian
// length, a pad byte after an odd length), must end exactly at the form's
// end: "FORM" in text names a form of hundreds of megabytes that no chain of
// chunks fills. A form holds at least its type, so a length of 0 is the
// zero padding after "FORM" at the end of a name in a library, not a file.
// A form cut short, by the source or by bytes that are not its own, cannot
// be checked against its end, and a false one hides every file after it:
// it is believed only with a type and chunk IDs as writers make them,
// lengths a text cannot spell, and at least two chunks, the first of which
// the walk vouched for by landing on the second. A program's string table
// holds "FORM", a zero byte and a name with underscores, and one chunk head
// at most before the next name breaks the chain. The walk vouches for each
// chunk whose end lands on another; the one whose end lands on other bytes
// or past the source's end is where the form was cut, and it is kept so
// far. A sound's form holds a sound's chunks only: another file that a cut
// lets its walk read as chunks (a MIDI file's tracks) ends it. A sound written to a pipe (form type "AIFF" or "AIFC") has its
// writer's marks for "unknown" in the form's length and its sound data's
// ("SSND"): it is walked as one cut short, up to its sound data, and its end
// is not known.
std::optional<Detection> DetectIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kIffHeader];
    src.Read(s, h, sizeof h);
    const std::int64_t length = Be32(h + 4);
    if (length < 4 || !std::all_of(h + 8, h + 12, IsPrintable)) return std::nullopt;
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    const bool unknownEnd = length >= kUnknownLength && (form == "AIFF" || form == "AIFC");
    const std::int64_t formEnd = unknownEnd ? s + kUnknownSize : s + 8 + length;
    const bool cutShort = unknownEnd || formEnd > src.Length();
    const bool believable = unknownEnd || (length < kIffTextLength && IsWriterId(h + 8));
    if (cutShort && !believable) return std::nullopt;
    const bool sound = form == "AIFF" || form == "AIFC";
    // The walks over cut-short forms, and over sounds' forms, stop at chunks
    // that the others step over.
    ChainMemo* memo = nullptr;
    if (c.memo) {
        if (sound) memo = cutShort ? &c.memo->iffSoundCutShort : &c.memo->iffSound;
        else memo = cutShort ? &c.memo->iffCutShort : &c.memo->iff;
    }
    ChainWalk walk(memo, s);
    const auto link = [&](std::int64_t q) { return IffLink(src, q, cutShort, sound); };
    const std::int64_t firstAt = s + kIffHeader;
    if (firstAt == formEnd) return Found(ScanKind::Iff, s, length + 8);
    const IffHead first = ReadIffHead(src, firstAt);
    if (!StepsOn(first, cutShort, sound) || first.end > formEnd) return std::nullopt;
    std::int64_t chunks = 0;
    // Cut at the chunk at q, kept up to `limit`: the form must be believed.
    const auto cut = [&](std::int64_t q, const IffHead& head, std::int64_t limit) -> std::optional<Detection> {
        if (chunks > 1) walk.CutOff(q, link);
        if (chunks < kIffCutShortChunks || !believable || !first.writer || !head.writer) return std::nullopt;
        return CutShort(ScanKind::Iff, s, q, limit);
    };
    const auto fits = [&](std::int64_t q) { return ReadIffHead(src, q).end <= formEnd; };
    std::int64_t q = firstAt;
    IffHead head = first;
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (;;) {
        if (chunks > 0) {
            const ChainMemo::Landing landing = ReachFitting(walk, q, formEnd - kIffChunkHead, unfit, fits);
            if (landing.at != q) {
                q = landing.at;
                chunks += landing.passed;
                head = ReadIffHead(src, q);
            }
        }
        ++chunks;
        // What the source cut off is not there to check.
        if (cutShort && !src.Within(head.next, kIffChunkHead)) return cut(q, head, formEnd);
        // Some writers leave the last chunk's pad byte out of the form's length.
        if (head.end == formEnd || head.next == formEnd) {
            // Nothing after its head checks the last chunk's data: a form cut
            // in it and followed by other files has its end among them. The
            // scan looks into it and ends the form at the first file it finds
            // there. A tag chunk that its own tag fills is the form's, with
            // the pictures stored in it (a cover).
            if (Id3Fills(src, head, q)) return Found(ScanKind::Iff, s, length + 8);
            return CutShort(ScanKind::Iff, s, q, formEnd);
        }
        if (head.next + kIffChunkHead > formEnd) return cut(q, head, head.next);
        const IffHead after = ReadIffHead(src, head.next);
        if (unknownEnd && after.soundData && after.length >= kUnknownLength) {
            // The sound data of a pipe's sound, which runs on to where the scan ends it.
            walk.CutOff(q, link);
            if (chunks + 1 < kIffCutShortChunks) return std::nullopt;
            return CutShort(ScanKind::Iff, s, head.next, s + kUnknownSize);
        }
        if (!StepsOn(after, cutShort, sound) || after.end > formEnd) return cut(q, head, head.next);
        if (chunks > 1) walk.Pass(false);
        q = head.next;
        head = after;
    }
}

}  // namespace cvc::scanner

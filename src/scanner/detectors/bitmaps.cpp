// Pictures whose size is one field of their header: Windows bitmaps ("BM",
// bfSize), enhanced metafiles (" EMF" 40 bytes into the header, nBytes),
// placeable metafiles (key D7 CD C6 9A, mtSize in 16-bit words after the
// 22-byte placeable header) and IFF "FORM" chunks (big-endian length, then
// the form type and its chunks).
#include <algorithm>
#include <iterator>
#include <string_view>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kBmpHeader = 54;
constexpr std::int64_t kBmpInfoHeader = 40;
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
constexpr std::uint32_t kEmfLastType = 122;
constexpr std::int64_t kWmfEndRecord = 6;

bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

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
}  // namespace

// A bitmap the source cuts short is kept, so the header must be one through
// and through: one plane of a real bit depth, the pixel data after the
// headers, and no more bytes than its pixels can fill.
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
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    if (pixelsAt < kBmpHeader || pixelsAt > static_cast<std::uint32_t>(bfSize)) return std::nullopt;
    if (bfSize > LargestBitmap(pixelsAt, biWidth, biHeight, bits, Le32(h + 30), Le32(h + 34)) + kBmpEndPadding)
        return std::nullopt;
    return Found(ScanKind::Bmp, s, bfSize);
}

namespace {
// Where the record whose type and size are `record` ends; -1 when its size
// is no whole number of 4-byte units that covers them.
std::int64_t EmfRecordEnd(const std::uint8_t* record, std::int64_t q) {
    const std::uint32_t size = Le32(record + 4);
    if (size < 8 || size % 4 != 0) return -1;
    return q + size;
}

// Past the header record the chain goes on over records of the format's
// types other than a header and the end of the file.
ChainLink EmfLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 8)) return {};
    std::uint8_t record[8];
    src.Read(q, record, sizeof record);
    const std::uint32_t type = Le32(record);
    if (type <= 1 || type > kEmfLastType || type == kEmfEof) return {};
    return {EmfRecordEnd(record, q)};
}
}  // namespace

// The records are walked from the header record on, each a type of the
// format and a length in whole 4-byte units, up to the end-of-file record,
// which must end where nBytes says: " EMF" in a document or a library
// comes with an nBytes of anything.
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
    ChainWalk walk(c.memo ? &c.memo->emf : nullptr, s);
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return EmfLink(src, q); });
        return std::optional<Detection>();
    };
    std::int64_t q = p;
    for (;;) {
        if (q != p) q = walk.Skip(q, end);
        if (q >= end) break;
        if (!src.Within(q, 8)) {
            walk.CutOff(q, [&](std::int64_t at) { return EmfLink(src, at); });
            return Found(ScanKind::Emf, p, nBytes);
        }
        std::uint8_t record[8];
        src.Read(q, record, sizeof record);
        const std::uint32_t type = Le32(record);
        const std::int64_t next = EmfRecordEnd(record, q);
        if (type < 1 || type > kEmfLastType || next < 0 || next > end) return rejected(q);
        if ((q == p) != (type == 1)) return rejected(q);
        if (q == p && next - q < kEmfHeader) return rejected(q);
        if (type == kEmfEof) return next == end ? Found(ScanKind::Emf, p, nBytes) : rejected(q);
        if (q != p) walk.Pass(false);
        q = next;
    }
    return rejected(q);
}

namespace {
// Past the metafile header the chain goes on over records of three words or
// more up to the end record (function 0).
std::int64_t WmfRecordEnd(const std::uint8_t* record, std::int64_t q) {
    const std::uint32_t words = Le32(record);
    if (words < 3) return -1;
    return q + 2 * static_cast<std::int64_t>(words);
}

ChainLink WmfLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 6)) return {};
    std::uint8_t record[6];
    src.Read(q, record, sizeof record);
    if (Le16(record + 4) == 0) return {};
    return {WmfRecordEnd(record, q)};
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

// A form's chunks after its first: a printable ID, a big-endian length and a
// pad byte after an odd length. In a form the source cuts short, a length
// that a text cannot spell and an ID as writers make them are all there is
// to go by: a chunk without them ends such a walk.
ChainLink IffChunk(const std::uint8_t* chunk, std::int64_t q, bool cutShort) {
    if (!std::all_of(chunk, chunk + 4, IsPrintable)) return {};
    const std::int64_t length = Be32(chunk + 4);
    const bool marked = length >= kIffTextLength || (cutShort && !IsWriterChunkId(chunk));
    return {q + kIffChunkHead + length + (length & 1), marked};
}

ChainLink IffLink(SourceReader& src, std::int64_t q, bool cutShort) {
    if (!src.Within(q, kIffChunkHead)) return {};
    std::uint8_t chunk[kIffChunkHead];
    src.Read(q, chunk, sizeof chunk);
    return IffChunk(chunk, q, cutShort);
}
}  // namespace

// The records after the metafile header are walked by their lengths in
// 16-bit words up to the end record (three words, function 0), which must
// end where mtSize says.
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
    ChainWalk walk(c.memo ? &c.memo->wmf : nullptr, s);
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return WmfLink(src, q); });
        return std::optional<Detection>();
    };
    std::int64_t q = s + kWmfHeaders;
    for (;;) {
        q = walk.Skip(q, end);
        if (q >= end) break;
        if (!src.Within(q, 6)) {
            walk.CutOff(q, [&](std::int64_t at) { return WmfLink(src, at); });
            return Found(ScanKind::Wmf, s, size);
        }
        std::uint8_t record[6];
        src.Read(q, record, sizeof record);
        const std::int64_t next = WmfRecordEnd(record, q);
        if (next < 0 || next > end) return rejected(q);
        if (Le16(record + 4) == 0)
            return next - q == kWmfEndRecord && next == end ? Found(ScanKind::Wmf, s, size) : rejected(q);
        walk.Pass(false);
        q = next;
    }
    return rejected(q);
}

// The form's chunks, walked from its type on (a printable ID, a big-endian
// length, a pad byte after an odd length), must end exactly at the form's
// end: "FORM" in text names a form of hundreds of megabytes that no chain of
// chunks fills. A form holds at least its type, so a length of 0 is the
// zero padding after "FORM" at the end of a name in a library, not a file.
// A form the source cuts short cannot be checked against its end, and a
// false one hides every file after it: it is believed only with a type and
// chunk IDs as writers make them, lengths a text cannot spell (below 16 MiB:
// the top byte is 0, which no text holds, tabs and line ends included), and
// at least two chunks inside the source. A program's string table holds
// "FORM", a zero byte and a name with underscores, and one chunk head at
// most before the next name breaks the chain. A sound written to a pipe
// (form type "AIFF" or "AIFC") has its writer's marks for "unknown" in the
// form's length and its sound data's ("SSND"): it is walked as one cut
// short, up to its sound data, and its end is not known.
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
    if (cutShort && !unknownEnd && (length >= kIffTextLength || !IsWriterId(h + 8))) return std::nullopt;
    // The walks over cut-short forms stop at chunks that the others step over.
    ChainWalk walk(c.memo ? (cutShort ? &c.memo->iffCutShort : &c.memo->iff) : nullptr, s);
    const auto link = [&](std::int64_t q) { return IffLink(src, q, cutShort); };
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, link);
        return std::optional<Detection>();
    };
    std::int64_t chunks = 0;
    const auto found = [&](std::int64_t at) {
        if (cutShort && chunks < kIffCutShortChunks) return rejected(at);
        return std::optional<Detection>(Found(ScanKind::Iff, s, unknownEnd ? kUnknownSize : length + 8));
    };
    // Found and running past the end of the source: the scan goes on after the header.
    const auto open = [&](std::int64_t at) {
        if (chunks >= kIffCutShortChunks) walk.CutOff(at, link);
        return found(at);
    };
    std::int64_t q = s + kIffHeader;
    for (;;) {
        // A jump ends before the form's end: a chunk that ends there is found.
        if (chunks > 0) {
            const ChainMemo::Landing landing = walk.Reach(q, formEnd - 1);
            q = landing.at;
            chunks += landing.passed;
        }
        if (q >= formEnd) break;
        if (q + kIffChunkHead > formEnd) return rejected(q);
        if (!src.Within(q, kIffChunkHead)) return chunks > 0 ? open(q) : rejected(q);
        std::uint8_t chunk[kIffChunkHead];
        src.Read(q, chunk, sizeof chunk);
        const ChainLink next = IffChunk(chunk, q, cutShort);
        const std::int64_t chunkLength = Be32(chunk + 4);
        const std::int64_t chunkEnd = q + kIffChunkHead + chunkLength;
        if (next.next < 0 || chunkEnd > formEnd) return rejected(q);
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        if (unknownEnd && id == "SSND" && chunkLength >= kUnknownLength) {
            ++chunks;
            return open(q);
        }
        if (cutShort && next.marked) return rejected(q);
        ++chunks;
        // Some writers leave the last chunk's pad byte out of the form's length.
        if (chunkEnd == formEnd) return found(q);
        if (chunks > 1) walk.Pass(next.marked);
        q = next.next;
    }
    if (q == formEnd) return found(q);
    return rejected(q);
}

}  // namespace cvc::scanner

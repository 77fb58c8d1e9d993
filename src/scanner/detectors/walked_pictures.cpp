// Pictures measured by walking them to their end marker: GIF by its blocks up
// to the trailer ";" (or to a byte after an image that opens no block), JFIF JPEG by its marker segments up to the end-of-image
// marker that follows entropy-coded data, PNG by its chunks up to "IEND". A
// walk that reaches the end of the source has found a file cut there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifDescriptor = 10;
constexpr std::int64_t kJfifHead = 11;
constexpr std::size_t kSearchPiece = 64 * 1024;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::uint32_t kPngMaxChunk = 0x7FFFFFFF;
constexpr std::uint32_t kPngHeaderChunk = 13;

constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTem = 0x01;

std::int64_t ColourTableBytes(std::uint8_t flags) { return 3LL << ((flags & 7) + 1); }
bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }
bool IsLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Skips a chain of data sub-blocks; false when it runs out of the source.
bool SkipSubBlocks(SourceReader& src, std::int64_t& q) {
    for (;;) {
        if (q >= src.Length()) return false;
        const std::uint8_t n = src.Byte(q);
        q += 1 + n;
        if (n == 0) return true;
    }
}

// Offset of the first marker in entropy-coded data from `from` on: an FF
// that is neither a stuffed FF 00, a restart marker nor a fill byte before
// another FF. -1 when the source ends first.
std::int64_t NextMarker(SourceReader& src, std::int64_t from) {
    const std::int64_t length = src.Length();
    std::vector<std::uint8_t> piece(kSearchPiece + 1);
    for (std::int64_t at = from; at + 1 < length; at += kSearchPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kSearchPiece + 1, length - at));
        src.Read(at, piece.data(), n);
        const std::uint8_t* p = piece.data();
        const std::uint8_t* end = p + n - 1;
        while (p < end) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, kMarkerStart, static_cast<std::size_t>(end - p)));
            if (!p) break;
            const std::uint8_t next = p[1];
            if (next != 0x00 && next != kMarkerStart && !IsRestart(next)) return at + (p - piece.data());
            ++p;
        }
    }
    return -1;
}

constexpr std::int64_t kBadMarker = -1;
constexpr std::int64_t kCutMarker = -2;

// Where what follows the marker `m` (its first 4 bytes, read at q) starts: a
// fill byte, a restart, a segment, a scan's segment with its entropy-coded
// data. kBadMarker for a marker that cannot follow, kCutMarker when the
// source ends first.
std::int64_t JpegNext(SourceReader& src, std::int64_t q, const std::uint8_t* m) {
    if (m[0] != kMarkerStart) return kBadMarker;
    const std::uint8_t marker = m[1];
    if (marker == kMarkerStart) return q + 1;
    if (marker == kEndOfImage || marker == kStartOfImage || marker == 0x00) return kBadMarker;
    if (marker == kTem || IsRestart(marker)) return q + 2;
    if (!src.Within(q, 4)) return kCutMarker;
    const std::int64_t segment = Be16(m + 2);
    if (segment < 2) return kBadMarker;
    const std::int64_t next = q + 2 + segment;
    if (marker != kStartOfScan) return next;
    if (next >= src.Length()) return kCutMarker;
    const std::int64_t scanEnd = NextMarker(src, next);
    return scanEnd < 0 ? kCutMarker : scanEnd;
}

// The chain ends where a walk stops (the end of the image, a marker that
// cannot follow, the end of the source).
ChainLink JpegLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 2)) return {};
    std::uint8_t m[4];
    src.Read(q, m, sizeof m);
    const std::int64_t next = JpegNext(src, q, m);
    return next < 0 ? ChainLink{} : ChainLink{next};
}

// Where the chunk whose first 8 bytes are `chunk` ends, -1 when they are no
// chunk: types are four letters and lengths below 2^31.
std::int64_t PngChunkEnd(const std::uint8_t* chunk, std::int64_t q) {
    const std::uint32_t length = Be32(chunk);
    if (!std::all_of(chunk + 4, chunk + 8, IsLetter) || length > kPngMaxChunk) return -1;
    return q + static_cast<std::int64_t>(length) + 12;
}

bool IsPngEnd(const std::uint8_t* chunk) { return std::memcmp(chunk + 4, "IEND", 4) == 0; }

// A picture's chunks after its header chunk, up to "IEND".
ChainLink PngLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 8)) return {};
    std::uint8_t chunk[8];
    src.Read(q, chunk, sizeof chunk);
    if (IsPngEnd(chunk)) return {};
    return {PngChunkEnd(chunk, q)};
}
}  // namespace

std::optional<Detection> DetectGIF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kGifHeader)) return std::nullopt;
    std::uint8_t h[kGifHeader];
    src.Read(s, h, sizeof h);
    const std::string_view version(reinterpret_cast<const char*>(h + 3), 3);
    const std::uint8_t flags = h[10];
    // A screen of no pixels is what "GIF89a" followed by zeros gives, as a
    // library holds the signature, and the walk would then count its code
    // byte by byte up to the first ";".
    if ((version != "87a" && version != "89a") || (flags & 0x08) || LeI16(h + 8) < 1 || LeI16(h + 6) < 1 || h[12] != 0)
        return std::nullopt;
    const auto cut = [&] { return Found(ScanKind::Gif, s, src.Length() - s); };
    std::int64_t q = s + kGifHeader;
    if (flags & 0x80) q += ColourTableBytes(flags);
    bool image = false;
    for (;;) {
        if (q >= src.Length()) return cut();
        const std::uint8_t block = src.Byte(q);
        // Some pictures end after their image data without the trailer:
        // counting on byte by byte up to some later ";" would swallow the
        // next file, so once an image has passed, a byte that opens no block
        // ends the picture.
        if (image && block != ',' && block != '!' && block != ';') return Found(ScanKind::Gif, s, q - s);
        if (block == ',') {
            if (!src.Within(q, kGifDescriptor)) return cut();
            std::uint8_t d[kGifDescriptor];
            src.Read(q, d, sizeof d);
            q += kGifDescriptor;
            if (d[9] & 0x80) q += ColourTableBytes(d[9]);
            q += 1;  // LZW minimum code size
            if (!SkipSubBlocks(src, q)) return cut();
            image = true;
        } else if (block == '!') {
            q += 2;
            if (!SkipSubBlocks(src, q)) return cut();
        } else if (block == ';') {
            return Found(ScanKind::Gif, s, q + 1 - s);
        } else {
            q += 1;
        }
    }
}

// The segments are walked by their lengths, so that a thumbnail carried in an
// Exif or Photoshop segment, with its own end marker, is stepped over; the
// end marker counts only where a segment would start, that is after the
// entropy-coded data of a scan (or in place of a segment).
std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kJfifHead)) return std::nullopt;
    std::uint8_t h[kJfifHead];
    src.Read(s, h, sizeof h);
    if (std::memcmp(h + 6, "JFIF\0", 5) != 0) return std::nullopt;
    const std::int64_t length = src.Length();
    const auto cut = [&] { return Found(ScanKind::Jpeg, s, length - s); };
    ChainWalk walk(c.memo ? &c.memo->jpeg : nullptr, s);
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return JpegLink(src, q); });
        return std::optional<Detection>();
    };
    std::int64_t q = s + 2;
    for (;;) {
        q = walk.Skip(q);
        if (!src.Within(q, 2)) return cut();
        std::uint8_t m[4];
        src.Read(q, m, sizeof m);
        if (m[0] == kMarkerStart && m[1] == kEndOfImage) return Found(ScanKind::Jpeg, s, q + 2 - s);
        const std::int64_t next = JpegNext(src, q, m);
        if (next == kCutMarker) return cut();
        if (next == kBadMarker) return rejected(q);
        walk.Pass(false);
        q = next;
    }
}

std::optional<Detection> DetectPNG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, 8)) return std::nullopt;
    std::uint8_t h[8];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), 8) != kPngSignature) return std::nullopt;
    const std::int64_t first = s + 8;
    ChainWalk walk(c.memo ? &c.memo->png : nullptr, s);
    std::int64_t q = first;
    for (;;) {
        if (q != first) q = walk.Skip(q);
        if (!src.Within(q, 8)) return Found(ScanKind::Png, s, src.Length() - s);
        std::uint8_t chunk[8];
        src.Read(q, chunk, sizeof chunk);
        // The picture opens with its 13-byte header chunk (after the CgBI
        // chunk of pictures made for phones).
        const std::int64_t next = PngChunkEnd(chunk, q);
        if (next < 0 || (q == first && std::memcmp(chunk + 4, "CgBI", 4) != 0 &&
                         (std::memcmp(chunk + 4, "IHDR", 4) != 0 || Be32(chunk) != kPngHeaderChunk))) {
            walk.Rejected(q, [&](std::int64_t at) { return PngLink(src, at); });
            return std::nullopt;
        }
        if (IsPngEnd(chunk)) return Found(ScanKind::Png, s, next - s);
        if (q != first) walk.Pass(false);
        q = next;
    }
}

}  // namespace cvc::scanner

// Pictures measured by walking them to their end marker: GIF by its blocks up
// to the trailer ";", JFIF JPEG up to the first FF D9 after the APP0 segment,
// PNG by its chunks up to "IEND". A walk that would read past the end of the
// source refuses the candidate.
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

std::int64_t ColourTableBytes(std::uint8_t flags) { return 3LL << ((flags & 7) + 1); }

// Skips a chain of data sub-blocks; false when it runs out of the source.
bool SkipSubBlocks(SourceReader& src, std::int64_t& q) {
    for (;;) {
        if (q >= src.Length()) return false;
        const std::uint8_t n = src.Byte(q);
        q += 1 + n;
        if (n == 0) return true;
    }
}

// Offset of the first FF D9 pair that starts at or after `from`, -1 when none.
std::int64_t FindEndOfImage(SourceReader& src, std::int64_t from) {
    const std::int64_t length = src.Length();
    std::vector<std::uint8_t> piece(kSearchPiece + 1);
    for (std::int64_t at = from; at + 1 < length; at += kSearchPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kSearchPiece + 1, length - at));
        src.Read(at, piece.data(), n);
        const std::uint8_t* p = piece.data();
        const std::uint8_t* end = p + n - 1;
        while (p < end) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
            if (!p) break;
            if (p[1] == 0xD9) return at + (p - piece.data());
            ++p;
        }
    }
    return -1;
}

std::int64_t FindEndOfImage(SourceReader& src, DetectorMemo* memo, std::int64_t from) {
    if (!memo) return FindEndOfImage(src, from);
    if (memo->jpegNoEndFrom >= 0 && from >= memo->jpegNoEndFrom) return -1;
    if (memo->jpegSearchFrom >= 0 && from >= memo->jpegSearchFrom && from <= memo->jpegEndAt) return memo->jpegEndAt;
    const std::int64_t k = FindEndOfImage(src, from);
    if (k < 0) {
        memo->jpegNoEndFrom = memo->jpegNoEndFrom < 0 ? from : std::min(from, memo->jpegNoEndFrom);
    } else {
        memo->jpegSearchFrom = from;
        memo->jpegEndAt = k;
    }
    return k;
}
}  // namespace

std::optional<Detection> DetectGIF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kGifHeader)) return std::nullopt;
    std::uint8_t h[kGifHeader];
    src.Read(s, h, sizeof h);
    const std::string_view version(reinterpret_cast<const char*>(h + 3), 3);
    const std::uint8_t flags = h[10];
    if ((version != "87a" && version != "89a") || (flags & 0x08) || LeI16(h + 8) < 0 || LeI16(h + 6) < 0 || h[12] != 0)
        return std::nullopt;
    std::int64_t q = s + kGifHeader;
    if (flags & 0x80) q += ColourTableBytes(flags);
    WalkTrail trail(c.memo, &DetectorMemo::gifDead);
    for (;;) {
        if (!trail.Step(q)) return std::nullopt;
        if (q >= src.Length()) return trail.Failed(), std::nullopt;
        const std::uint8_t block = src.Byte(q);
        if (block == ',') {
            if (!src.Within(q, kGifDescriptor)) return trail.Failed(), std::nullopt;
            std::uint8_t d[kGifDescriptor];
            src.Read(q, d, sizeof d);
            q += kGifDescriptor;
            if (d[9] & 0x80) q += ColourTableBytes(d[9]);
            q += 1;  // LZW minimum code size
            if (!SkipSubBlocks(src, q)) return trail.Failed(), std::nullopt;
        } else if (block == '!') {
            q += 2;
            if (!SkipSubBlocks(src, q)) return trail.Failed(), std::nullopt;
        } else if (block == ';') {
            return Found(ScanKind::Gif, s, q + 1 - s);
        } else {
            q += 1;
        }
    }
}

std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s) {
    if (!c.source.Within(s, kJfifHead)) return std::nullopt;
    std::uint8_t h[kJfifHead];
    c.source.Read(s, h, sizeof h);
    if (std::memcmp(h + 6, "JFIF\0", 5) != 0) return std::nullopt;
    const std::int64_t afterApp0 = s + 4 + Be16(h + 4);
    const std::int64_t k = FindEndOfImage(c.source, c.memo, afterApp0);
    if (k < 0) return std::nullopt;
    return Found(ScanKind::Jpeg, s, k + 2 - s);
}

std::optional<Detection> DetectPNG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, 8)) return std::nullopt;
    std::uint8_t h[8];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), 8) != kPngSignature) return std::nullopt;
    std::int64_t q = s + 8;
    WalkTrail trail(c.memo, &DetectorMemo::pngDead);
    for (;;) {
        if (!trail.Step(q)) return std::nullopt;
        if (!src.Within(q, 8)) return trail.Failed(), std::nullopt;
        std::uint8_t chunk[8];
        src.Read(q, chunk, sizeof chunk);
        q += static_cast<std::int64_t>(Be32(chunk)) + 12;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return Found(ScanKind::Png, s, q - s);
    }
}

}  // namespace cvc::scanner

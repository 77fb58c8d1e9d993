// Pictures whose size is one field of their header: Windows bitmaps ("BM",
// bfSize), enhanced metafiles (" EMF" 40 bytes into the header, nBytes),
// placeable metafiles (key D7 CD C6 9A, mtSize in 16-bit words after the
// 22-byte placeable header) and IFF "FORM" chunks (big-endian length, then
// the form type and its chunks).
#include <algorithm>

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
constexpr std::int64_t kIffTextLength = 0x20000000;

bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }
}  // namespace

std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s) {
    std::uint8_t h[kBmpHeader];
    c.source.Read(s, h, sizeof h);
    const std::int32_t bfSize = LeI32(h + 2);
    const std::int32_t biSize = LeI32(h + 14);
    const std::int32_t biWidth = LeI32(h + 18);
    const std::int32_t biHeight = LeI32(h + 22);
    if (bfSize <= 14 || biHeight <= 0 || biWidth <= 0 || biSize != kBmpInfoHeader) return std::nullopt;
    // A bitmap the source cuts short is kept, so the header must be one
    // through and through: one plane of a real bit depth.
    const std::uint16_t planes = Le16(h + 26);
    const std::uint16_t bits = Le16(h + 28);
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    return Found(ScanKind::Bmp, s, bfSize);
}

std::optional<Detection> DetectEMF(DetectContext& c, std::int64_t s) {
    const std::int64_t p = s - kEmfSignatureAt;
    std::uint8_t h[kEmfHeader];
    if (!c.source.Read(p, h, sizeof h)) return std::nullopt;
    const std::int32_t iType = LeI32(h);
    const std::int32_t nBytes = LeI32(h + 48);
    const std::uint16_t sReserved = Le16(h + 58);
    if (iType != 1 || std::string_view(reinterpret_cast<const char*>(h + 40), 4) != " EMF" || sReserved != 0)
        return std::nullopt;
    if (nBytes <= 0) return std::nullopt;
    return Found(ScanKind::Emf, p, nBytes);
}

std::optional<Detection> DetectWMF(DetectContext& c, std::int64_t s) {
    std::uint8_t h[kWmfHeaders];
    c.source.Read(s, h, sizeof h);
    const std::int16_t hmf = LeI16(h + 4);
    const std::int32_t reserved = LeI32(h + 16);
    const std::int16_t mtType = LeI16(h + 22);
    const std::int16_t mtHeaderSize = LeI16(h + 24);
    const std::int32_t mtSize = LeI32(h + 28);
    const std::int16_t mtNoParameters = LeI16(h + 38);
    if ((mtType != 0 && mtType != 1) || mtHeaderSize != 9 || mtNoParameters != 0 || hmf != 0 || reserved != 0)
        return std::nullopt;
    const std::int64_t size = kWmfPlaceable + 2 * static_cast<std::int64_t>(mtSize);
    if (size <= 0) return std::nullopt;
    return Found(ScanKind::Wmf, s, size);
}

// The form's chunks, walked from its type on (a printable ID, a big-endian
// length, a pad byte after an odd length), must end exactly at the form's
// end: "FORM" in text names a form of hundreds of megabytes that no chain of
// chunks fills. A form the source cuts short is believed only with lengths a
// text cannot spell (below 0x20000000) and at least one chunk head inside it.
std::optional<Detection> DetectIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kIffHeader];
    src.Read(s, h, sizeof h);
    const std::int64_t length = Be32(h + 4);
    if (length == 0) return Found(ScanKind::Iff, s, 8);
    if (length < 4 || !std::all_of(h + 8, h + 12, IsPrintable)) return std::nullopt;
    const std::int64_t formEnd = s + 8 + length;
    const bool cutShort = formEnd > src.Length();
    if (cutShort && length >= kIffTextLength) return std::nullopt;
    std::int64_t q = s + kIffHeader;
    bool chunkSeen = false;
    while (q < formEnd) {
        if (q + kIffChunkHead > formEnd) return std::nullopt;
        if (!src.Within(q, kIffChunkHead)) return chunkSeen ? Found(ScanKind::Iff, s, length + 8) : std::optional<Detection>();
        std::uint8_t chunk[kIffChunkHead];
        src.Read(q, chunk, sizeof chunk);
        const std::int64_t chunkLength = Be32(chunk + 4);
        const std::int64_t chunkEnd = q + kIffChunkHead + chunkLength;
        if (!std::all_of(chunk, chunk + 4, IsPrintable) || chunkEnd > formEnd) return std::nullopt;
        if (cutShort && chunkLength >= kIffTextLength) return std::nullopt;
        chunkSeen = true;
        // Some writers leave the last chunk's pad byte out of the form's length.
        if (chunkEnd == formEnd) return Found(ScanKind::Iff, s, length + 8);
        q = chunkEnd + (chunkLength & 1);
    }
    if (q == formEnd) return Found(ScanKind::Iff, s, length + 8);
    return std::nullopt;
}

}  // namespace cvc::scanner

// Pictures whose size is one field of their header: Windows bitmaps ("BM",
// bfSize), enhanced metafiles (" EMF" 40 bytes into the header, nBytes),
// placeable metafiles (key D7 CD C6 9A, mtSize in 16-bit words after the
// 22-byte placeable header) and IFF "FORM" chunks (big-endian length, then
// the form type).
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
}  // namespace

std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s) {
    std::uint8_t h[kBmpHeader];
    c.source.Read(s, h, sizeof h);
    const std::int32_t bfSize = LeI32(h + 2);
    const std::int32_t biSize = LeI32(h + 14);
    const std::int32_t biWidth = LeI32(h + 18);
    const std::int32_t biHeight = LeI32(h + 22);
    if (s + bfSize > c.source.Length() || bfSize <= 14 || biHeight <= 0 || biWidth <= 0 || biSize != kBmpInfoHeader)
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

std::optional<Detection> DetectIFF(DetectContext& c, std::int64_t s) {
    std::uint8_t h[kIffHeader];
    c.source.Read(s, h, sizeof h);
    const std::int64_t length = Be32(h + 4);
    const std::int64_t size = length + 8;
    if (size <= 0 || s + size > c.source.Length()) return std::nullopt;
    // A form names its type in four printable characters ("ILBM", "8SVX");
    // without that, a random "FORM" whose length happens to fit would swallow
    // what follows it.
    if (length >= 4 && !std::all_of(h + 8, h + 12, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }))
        return std::nullopt;
    return Found(ScanKind::Iff, s, size);
}

}  // namespace cvc::scanner

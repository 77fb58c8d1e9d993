// Bink video: "BIK", a letter "f" or "i", then the size of the file less 8
// as a signed 32-bit little-endian value.
#include "scanner/detectors/detectors.h"

namespace cvc::scanner {

std::optional<Detection> DetectBink(DetectContext& c, std::int64_t s) {
    std::uint8_t h[8];
    c.source.Read(s, h, sizeof h);
    if (h[3] != 'f' && h[3] != 'i') return std::nullopt;
    const std::int64_t size = static_cast<std::int64_t>(LeI32(h + 4)) + 8;
    if (size <= 0 || s + size > c.source.Length()) return std::nullopt;
    return Found(ScanKind::Bik, s, size);
}

}  // namespace cvc::scanner

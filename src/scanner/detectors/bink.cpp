// Bink video: "BIK", a letter "f" or "i", the size of the file less 8 as a
// signed 32-bit little-endian value, then the frame count, the largest frame,
// the picture size, the frame rate, the audio tracks and the frame index.
#include <algorithm>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kBinkHeader = 44;
constexpr std::int64_t kTrackBytes = 12;  // largest decoded size, rate and flags, track ID
constexpr std::uint32_t kMaxWidth = 7680;
constexpr std::uint32_t kMaxHeight = 4800;
constexpr std::uint32_t kMaxTracks = 256;
constexpr std::size_t kIndexPiece = 1024;  // entries read at a time
}  // namespace

// Four bytes and a size pass often in random bytes, and a false video hides
// what lies inside it: the header must describe a video whose frame index
// (the offsets of the frames, the low bit marking key frames) rises inside
// the stated size. Entries that the source cuts off are not checked.
std::optional<Detection> DetectBink(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kBinkHeader];
    src.Read(s, h, sizeof h);
    if (h[3] != 'f' && h[3] != 'i') return std::nullopt;
    const std::int64_t size = static_cast<std::int64_t>(LeI32(h + 4)) + 8;
    const std::int64_t frames = Le32(h + 8);
    const std::uint32_t width = Le32(h + 20);
    const std::uint32_t height = Le32(h + 24);
    const std::uint32_t tracks = Le32(h + 40);
    if (size <= 0 || frames < 1 || width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight ||
        Le32(h + 28) == 0 || Le32(h + 32) == 0 || tracks > kMaxTracks)
        return std::nullopt;
    const std::int64_t index = kBinkHeader + kTrackBytes * tracks;
    if (index + 4 * frames > size) return std::nullopt;
    std::int64_t previous = index + 4 * frames - 1;
    std::uint8_t piece[4 * kIndexPiece];
    for (std::int64_t i = 0; i < frames;) {
        const std::int64_t at = s + index + 4 * i;
        if (!src.Within(at, 4)) break;
        const std::int64_t n = std::min<std::int64_t>({frames - i, static_cast<std::int64_t>(kIndexPiece),
                                                       (src.Length() - at) / 4});
        src.Read(at, piece, static_cast<std::size_t>(4 * n));
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t offset = Le32(piece + 4 * k) & ~std::uint32_t{1};
            if (offset <= previous || offset >= size) return std::nullopt;
            previous = offset;
        }
        i += n;
    }
    return Found(ScanKind::Bik, s, size);
}

}  // namespace cvc::scanner

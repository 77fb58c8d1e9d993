// Animations and RIFF files whose size comes from their header: FLIC (the
// type AF11, AF12, AF30 or AF44 four bytes into a 128-byte header that starts
// with the size, then chunks), QuickTime "mdat" atoms (big-endian size before the type,
// plus a "moov" atom that directly follows) and RIFF "AVI " or "WAVE" forms.
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kFlicTypeAt = 4;
constexpr std::int64_t kFlicHeader = 128;
constexpr int kFlicMaxFrames = 4000;
constexpr int kFlicMaxDepth = 32;
constexpr std::uint16_t kFlicPrefixChunk = 0xF100;
constexpr std::uint16_t kFlicFrameChunk = 0xF1FA;
constexpr std::int64_t kAtomTypeAt = 4;
}  // namespace

std::optional<Detection> DetectFLIC(DetectContext& c, std::int64_t s) {
    const std::int64_t p = s - kFlicTypeAt;
    std::uint8_t h[kFlicHeader];
    if (!c.source.Read(p, h, sizeof h)) return std::nullopt;
    const std::int32_t size = LeI32(h);
    const std::uint16_t type = Le16(h + 4);
    if (size > c.source.Length() || size < kFlicHeader) return std::nullopt;
    if (type != 0xAF11 && type != 0xAF12 && type != 0xAF30 && type != 0xAF44) return std::nullopt;
    // A two-byte signature and a size pass one random position in 2^20:
    // the frame count, picture size and depth must also be those of an animation.
    const std::uint16_t frames = Le16(h + 6);
    const std::uint16_t width = Le16(h + 8);
    const std::uint16_t height = Le16(h + 10);
    const std::uint16_t depth = Le16(h + 12);
    if (frames < 1 || frames > kFlicMaxFrames || width < 1 || height < 1 || depth < 1 || depth > kFlicMaxDepth)
        return std::nullopt;
    // Still one random position in 2^27 passes, and a false animation hides
    // what lies inside it: the header must be followed by a prefix or a frame chunk.
    std::uint8_t chunk[6];
    c.source.Read(p + kFlicHeader, chunk, sizeof chunk);
    const std::uint16_t chunkType = Le16(chunk + 4);
    if (chunkType != kFlicPrefixChunk && chunkType != kFlicFrameChunk) return std::nullopt;
    Detection d = Found(ScanKind::Flic, p, size);
    if (type == 0xAF11) {
        d.typeCode = 202;
        d.extension = ".fli";
    }
    return d;
}

std::optional<Detection> DetectMOV(DetectContext& c, std::int64_t s) {
    const std::int64_t p = s - kAtomTypeAt;
    std::uint8_t h[4];
    if (!c.source.Read(p, h, sizeof h)) return std::nullopt;
    std::int64_t size = Be32(h);
    std::uint8_t next[8];
    c.source.Read(p + size, next, sizeof next);
    if (p + size + 8 <= c.source.Length() && std::memcmp(next + 4, "moov", 4) == 0) size += Be32(next);
    if (size <= 0) return std::nullopt;
    return Found(ScanKind::Mov, p, size);
}

std::optional<Detection> DetectRIFF(DetectContext& c, std::int64_t s) {
    std::uint8_t h[12];
    c.source.Read(s, h, sizeof h);
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    ScanKind kind;
    if (form == "AVI ") kind = ScanKind::Avi;
    else if (form == "WAVE") kind = ScanKind::Wave;
    else return std::nullopt;
    const std::int64_t size = static_cast<std::int64_t>(LeI32(h + 4)) + 8;
    if (size <= 0) return std::nullopt;
    return Found(kind, s, size);
}

}  // namespace cvc::scanner

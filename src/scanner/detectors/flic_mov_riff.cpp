// Animations and RIFF files whose size comes from their header: FLIC (the
// type AF11, AF12, AF30 or AF44 four bytes into a 128-byte header that starts
// with the size, then chunks), QuickTime movies that start with their "mdat"
// atom (big-endian size before the type) and RIFF "AVI " or "WAVE" forms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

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
constexpr std::int64_t kAtomHead = 8;
constexpr std::int64_t kTextSpelledLength = 0x20000000;  // a length spelled by four text characters is more
constexpr std::uint64_t kLargestAtom = std::uint64_t{1} << 62;  // keeps the sums of sizes in range

bool IsTopLevelAtom(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"moov", "mdat", "free", "skip", "wide", "pnot", "PICT", "uuid",
                                                  "ftyp", "meta", "pdin", "moof", "mfra", "junk", "sidx"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}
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

// The movie starts with its "mdat" atom and goes on with the atoms that
// follow it while each is a top-level atom of a movie (the size, 64-bit
// when the size field is 1, covers its header); the file ends with the last
// of them, or with the end of the source when that one is cut. Without a
// movie atom ("moov") among them, the bytes before an "mdat" in text or
// random bytes would give a movie of any size.
std::optional<Detection> DetectMOV(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kAtomTypeAt;
    if (p < 0) return std::nullopt;
    const std::int64_t length = src.Length();
    std::int64_t q = p;
    bool movie = false;
    while (src.Within(q, kAtomHead)) {
        std::uint8_t h[kAtomHead + 8];
        src.Read(q, h, sizeof h);
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        if (q != p && !IsTopLevelAtom(type)) break;
        std::int64_t size = Be32(h);
        std::int64_t head = kAtomHead;
        if (size == 1) {
            if (!src.Within(q, kAtomHead + 8)) break;
            const std::uint64_t wide = (static_cast<std::uint64_t>(Be32(h + 8)) << 32) | Be32(h + 12);
            if (wide > kLargestAtom) break;
            size = static_cast<std::int64_t>(wide);
            head += 8;
        }
        if (size < head) break;
        movie = movie || type == "moov";
        q += size;
        if (q >= length) break;
    }
    if (!movie || q == p) return std::nullopt;
    return Found(ScanKind::Mov, p, q - p);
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
    // "RIFF" and "WAVE" four characters apart in a text would give a length
    // of text characters, hundreds of megabytes: one that the source cuts
    // short is believed only below what a text can spell.
    if (s + size > c.source.Length() && size >= kTextSpelledLength) return std::nullopt;
    return Found(kind, s, size);
}

}  // namespace cvc::scanner

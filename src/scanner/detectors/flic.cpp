// FLIC animations: the type AF11, AF12, AF30 or AF44 four bytes into a
// 128-byte header that starts with the size, then chunks.
#include <cstdint>
#include <cstring>
#include <optional>

#include "scanner/detectors/content_checks.h"
#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kFlicTypeAt = 4;
constexpr std::int64_t kFlicHeader = 128;
constexpr int kFlicMaxFrames = 4000;
constexpr int kFlicMaxDepth = 32;
constexpr std::int64_t kFlicChunkHead = 6;
constexpr std::uint16_t kFlicPrefixChunk = 0xF100;
constexpr std::uint16_t kFlicFrameChunk = 0xF1FA;

// The animation's own chunks; the first is a prefix or a frame. The others
// are the segment table, the Huffman table and the script of later players.
bool IsFlicChunk(std::uint16_t type, bool first) {
    if (type == kFlicPrefixChunk || type == kFlicFrameChunk) return true;
    return !first && (type == 0xF1E0 || type == 0xF1FB || type == 0xF1FC);
}

// Where the chunk whose 6-byte head is `chunk` ends; -1 when it is none of
// the animation's chunks or its size does not cover its head.
std::int64_t FlicChunkEnd(const std::uint8_t* chunk, std::int64_t q, bool first) {
    const std::int64_t chunkSize = Le32(chunk);
    if (!IsFlicChunk(Le16(chunk + 4), first) || chunkSize < kFlicChunkHead) return -1;
    return q + chunkSize;
}

// An animation's chunk after its first, when the one at its end is one of
// its chunks too.
ChainLink FlicLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kFlicChunkHead)) return {};
    std::uint8_t chunk[kFlicChunkHead];
    src.Read(q, chunk, sizeof chunk);
    const std::int64_t next = FlicChunkEnd(chunk, q, false);
    if (next < 0 || !src.Within(next, kFlicChunkHead)) return {};
    src.Read(next, chunk, sizeof chunk);
    if (FlicChunkEnd(chunk, next, false) < 0) return {};
    return {next};
}

constexpr std::int64_t kFlicFrameHead = 16;

// Whether the chunk at q, ending at `end`, is a frame whose sub-chunks, as
// many as its head counts, fill it: nothing after an animation's last chunk
// checks it, its own content does.
bool FrameFills(SourceReader& src, std::int64_t q, std::int64_t end) {
    std::uint8_t head[kFlicFrameHead];
    if (end - q < kFlicFrameHead || !src.Within(q, kFlicFrameHead)) return false;
    src.Read(q, head, sizeof head);
    if (Le16(head + 4) != kFlicFrameChunk) return false;
    std::int64_t at = q + kFlicFrameHead;
    for (std::uint16_t n = Le16(head + 6); n > 0; --n) {
        std::uint8_t sub[kFlicChunkHead];
        if (end - at < kFlicChunkHead || !src.Within(at, kFlicChunkHead)) return false;
        src.Read(at, sub, sizeof sub);
        const std::int64_t size = Le32(sub);
        if (size < kFlicChunkHead || size > end - at) return false;
        at += size;
    }
    return at == end;
}

// The animation's registration values by its type.
Detection Animation(Detection d, std::uint16_t type) {
    if (type == 0xAF11) {
        d.typeCode = 202;
        d.extension = ".fli";
    }
    return d;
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
    // what lies inside it: the chunks after the header (a prefix, then the
    // frames) must land each on the next inside the stated size, up to it.
    // A chunk whose end lands on one of the animation's chunks is vouched
    // for; the last one, which lands on the stated end, when it is a frame
    // whose sub-chunks fill it. Else the scan looks into it, and a file
    // found there ends the animation. An animation that the source cuts, or
    // whose walk stops after a chunk it vouched for, is cut short there; one
    // whose first chunk lands on bytes that open no chunk is none.
    const std::int64_t length = c.source.Length();
    const std::int64_t end = p + size;
    const std::int64_t first = p + kFlicHeader;
    if (first == end) return Animation(Found(ScanKind::Flic, p, size), type);
    const auto cut = [&](std::int64_t vouched, std::int64_t limit) {
        return Animation(CutShort(ScanKind::Flic, p, vouched, limit), type);
    };
    if (!c.source.Within(first, kFlicChunkHead)) return cut(first, end);
    std::uint8_t chunk[kFlicChunkHead];
    c.source.Read(first, chunk, sizeof chunk);
    if (const std::int64_t firstEnd = FlicChunkEnd(chunk, first, true); firstEnd < 0 || firstEnd > end)
        return std::nullopt;
    // Whether the chunk at q ends by the animation's end (or is that end).
    const auto fits = [&](std::int64_t q) {
        if (q == end) return true;
        std::uint8_t head[kFlicChunkHead];
        c.source.Read(q, head, sizeof head);
        return FlicChunkEnd(head, q, false) <= end;
    };
    ChainWalk walk(c.memo ? &c.memo->flic : nullptr, s);
    const auto link = [&](std::int64_t at) { return FlicLink(c.source, at); };
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (std::int64_t q = first;;) {
        if (q != first) {
            // The memo's chains go on over chunks that run past this
            // animation: the walk stops before such a one, not on it.
            // The last chunk is read by the walk itself: the memo stops before it.
            const ChainMemo::Landing landing = ReachFitting(walk, q, end - 1, unfit, fits);
            if (landing.at != q) {
                q = landing.at;
                c.source.Read(q, chunk, sizeof chunk);
            }
        }
        const std::int64_t next = FlicChunkEnd(chunk, q, q == first);
        if (next > length) {
            walk.CutOff(q, link);
            return cut(q + kFlicChunkHead, next);
        }
        if (next == end) {
            const bool fills = RememberedContentCheck(c.memo, ContentCheck::FlicChunk, q, s,
                                                      [&] { return FrameFills(c.source, q, end); });
            if (fills) return Animation(Found(ScanKind::Flic, p, size), type);
            return cut(q, end);
        }
        if (!c.source.Within(next, kFlicChunkHead)) {
            walk.CutOff(q, link);
            return cut(next, end);
        }
        std::uint8_t after[kFlicChunkHead];
        c.source.Read(next, after, sizeof after);
        const std::int64_t afterEnd = FlicChunkEnd(after, next, false);
        // It lands on bytes that open no chunk of the animation.
        if (afterEnd < 0 || afterEnd > end) {
            walk.CutOff(q, link);
            if (q == first) return std::nullopt;
            return cut(q + kFlicChunkHead, next);
        }
        if (q != first) walk.Pass(false);
        std::memcpy(chunk, after, sizeof chunk);
        q = next;
    }
}

}  // namespace cvc::scanner

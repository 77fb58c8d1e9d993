// GIF pictures, measured by walking their blocks up to the trailer ";" (or
// to a byte after an image that opens no block). A walk that reaches the
// end of the source has found a file cut there.
#include <algorithm>
#include <vector>

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/gif_blocks.h"

namespace cvc::scanner {
namespace {
// Where a walk ends: `end`, where the picture ends, -1 for none; `vouched`,
// for a picture cut short, what the walk vouched for (-1 for a whole one).
struct GifWalk {
    std::int64_t end = -1;
    std::int64_t vouched = -1;
};

GifWalk Cut(std::int64_t vouched, std::int64_t limit) { return {std::max(limit, vouched), vouched}; }

// The blocks are walked up to the trailer. What the walk vouches for grows
// block by block: a block that opens as its kind must (an image descriptor
// of a valid code size, an extension of its label's first sub-block, the
// trailer) shows that the bytes before it are the picture's, and a whole
// frame vouches for itself. A picture whose walk breaks (its codes stop
// making sense, a byte after an image opens no block, the source ends) is
// found cut short: it holds what the walk vouched for and goes on to where
// the break shows, unless the scan finds another file after what was
// vouched for. One that breaks before its first image holds no picture and
// is dropped. Bytes before the first image that open no block are stepped
// over (some writers leave them), but from them on the walk vouches for
// nothing more: after a cut, another file's bytes may read as blocks.
GifWalk WalkGif(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kGifHeader)) return {};
    constexpr std::int64_t kSeenTable = 16;  // bytes read with the header: all of a small colour table
    std::uint8_t h[kGifHeader + kSeenTable];
    src.Read(s, h, sizeof h);
    const std::uint8_t flags = h[10];
    if (!GifHeader(h)) return {};
    const std::int64_t length = src.Length();
    std::int64_t vouched = s;  // where what the walk vouched for ends, were it to break now
    bool stray = false;        // bytes that open no block were stepped over: vouched no longer grows
    bool image = false;
    const auto vouch = [&](std::int64_t at) {
        if (!stray) vouched = at;
    };
    // Past stray bytes the walk vouches for nothing more, so where it goes
    // and where it ends depend on the block it reached and on whether an
    // image came before it only: headers back to back before the same
    // frames would each walk them all. The memo keeps, for the first 64
    // blocks reached so and every 16th after them, where the picture was cut
    // (-1: dropped), and every block of the last walk that went further, as
    // for the layout checks: the walk of a header nested in any of them
    // stops at its first block.
    GifWalkMemo* memo = c.memo ? &c.memo->gifWalks : nullptr;
    std::vector<std::pair<std::int64_t, std::int64_t>> unused;
    auto& reached = memo ? memo->strayScratch : unused;
    reached.clear();
    const auto ends = [&](std::int64_t limit) -> GifWalk {
        if (memo) {
            for (std::size_t i = 0; i < reached.size(); ++i)
                if (i < kKeptWhole || i % 16 == 0 || i >= static_cast<std::size_t>(kRunBlocks))
                    memo->afterStray.Keep(reached[i].first, limit, 2 * s);
            if (reached.size() > kKeptWhole) {
                GifWalkMemo::Run& run = memo->strayRun;
                GifWalkMemo::KeepRun(run, reached);
                run.end = limit;
            }
        }
        if (limit < 0) return {};
        return Cut(vouched, limit);
    };
    // The first frame whose data did not hold its pixels, else the last
    // frame: its image descriptor and its data's first sub-block. Found
    // cut, the picture may have been cut in that data, and another file's
    // bytes read as codes and as sub-blocks of the writer's size after it (a
    // bitmap's white rows, FF bytes), or as the last codes and the
    // terminator of a frame whose pixels the cut left nearly whole: that
    // file's head shows the cut, and the frame vouches for nothing past its
    // descriptor. Past stray bytes no frame vouches.
    std::int64_t unsureFrame = -1;
    std::int64_t unsureData = -1;
    bool unsureFound = false;  // a frame that did not hold its pixels is the one kept
    const auto cut = [&](std::int64_t limit) -> GifWalk {
        if (!image) return stray ? ends(-1) : GifWalk{};
        if (stray) return ends(limit);
        if (unsureData >= 0 && vouched > unsureData) {
            if (const std::int64_t head = ForeignHeadWithin(src, unsureData, vouched); head >= 0)
                return Cut(unsureFrame, head);
        }
        return Cut(vouched, limit);
    };
    std::int64_t q = s + kGifHeader;
    if (flags & 0x80) q += ColourTableBytes(flags);
    // A file that starts in the colour table ends the picture before its image.
    if (q > s + kGifHeader && HeadWithinSeen<kSeenTable>(src, s + kGifHeader, q, h + kGifHeader) >= 0) return {};
    ExtensionLead lead;
    // The bytes read with the header hold the first block's first byte, most often.
    const auto byteAt = [&](std::int64_t at) {
        return at - s < static_cast<std::int64_t>(sizeof h) ? h[at - s] : src.Byte(at);
    };
    if (const std::int64_t end = WrittenGifEnd(c, s, q, q < length ? byteAt(q) : 0, lead); end > 0) return {end, -1};
    if (lead.last >= 0) {
        vouch(lead.last);
        q = lead.next;
    }
    for (std::int64_t strayBlocks = 0;;) {
        if (stray && memo) {
            const std::int64_t key = 2 * q + (image ? 1 : 0);
            if (const auto known = GifWalkMemo::FindIn(memo->strayRun, key)) return ends(known->end);
            if (const std::int64_t* limit = memo->afterStray.Find(key)) return ends(*limit);
            if (strayBlocks < kRunBlocks || strayBlocks % 16 == 0) reached.emplace_back(key, 0);
            ++strayBlocks;
        }
        if (q >= length) return cut(length);
        const std::uint8_t block = byteAt(q);
        if (block == ',') {
            std::uint8_t d[kGifDescriptor + 1];
            if (!src.Within(q, kGifDescriptor)) return cut(length);
            src.Read(q, d, sizeof d);
            std::int64_t codeSize = q + kGifDescriptor;
            if (d[9] & 0x80) codeSize += ColourTableBytes(d[9]);
            if (const std::int64_t head = HeadWithinSeen<kGifDescriptor>(src, q + 1, std::min(codeSize + 1, length), d + 1);
                head >= 0)
                return cut(head);
            if (codeSize >= length) return cut(length);
            const std::uint8_t minCodeSize = src.Byte(codeSize);
            if (minCodeSize < kGifMinCodeSize || minCodeSize > kGifMaxMinCodeSize) return cut(codeSize);
            vouch(q);
            image = true;
            const std::int64_t pixels = static_cast<std::int64_t>(Le16(d + 5)) * Le16(d + 7);
            const FrameEnd frame = WalkFrame(src, codeSize + 1, q, minCodeSize, pixels);
            if (!unsureFound) {
                unsureFrame = q;
                unsureData = codeSize + 1;
                unsureFound = !frame.whole;
            }
            vouch(frame.vouched);
            if (frame.stop >= 0) return cut(frame.stop);
            q = frame.next;
        } else if (block == '!') {
            const GifPiece piece(src, q);  // its head and its first sub-blocks
            std::uint8_t e[8];
            if (!src.Within(q, 3)) return cut(length);
            piece.Read(src, q, e, sizeof e);
            if (!ExtensionOpens(e[1], e[2])) return cut(q + 2);
            if (const std::int64_t head = e[1] == kGraphicControl
                                              ? HeadWithinSeen<7>(src, q + 1, std::min(q + 8, length), e + 1)
                                              : HeadWithinSeen<2>(src, q + 1, std::min(q + 3, length), e + 1);
                head >= 0)
                return cut(head);
            vouch(q);
            if (e[1] == kGraphicControl) {
                // Its one sub-block of 4 bytes and the terminator.
                if (!src.Within(q, 8)) return cut(length);
                if (e[7] != 0) return cut(q + 7);
                q += 8;
            } else {
                q = SkipSubBlocks(c, s, q + 2, piece);
                if (q < 0) return cut(length);
            }
        } else if (block == ';') {
            if (!image || stray) return cut(q + 1);
            return {q + 1, -1};
        } else if (image) {
            // Some pictures end after their image data without the trailer:
            // counting on byte by byte up to some later ";" would swallow the
            // next file, so once an image has passed, a byte that opens no
            // block ends the picture.
            return cut(q);
        } else {
            stray = true;
            // Right after the header, most runs end within the bytes read
            // with it (zeros past the end of the source open no block).
            if (q == s + kGifHeader && !(memo && q >= c.memo->gifStrayFrom && q < c.memo->gifStrayTo)) {
                if (const auto opens = static_cast<std::int64_t>(FirstOpening(h + kGifHeader, kSeenTable)); opens < kSeenTable) {
                    q += opens;
                    continue;
                }
            }
            q = SkipStrayBytes(c, q);
        }
    }
}
}  // namespace

// The finding is written where the scan reads it, field by field: a copy
// of one built elsewhere would read it back whole right after its fields
// were written one by one, and wait for them.
std::optional<Detection> DetectGIF(DetectContext& c, std::int64_t s) {
    std::optional<Detection> found;
    const GifWalk walk = WalkGif(c, s);
    if (walk.end < 0) return found;
    const KindInfo& info = InfoOf(ScanKind::Gif);
    Detection& d = found.emplace();
    d.kind = ScanKind::Gif;
    d.start = s;
    d.size = walk.end - s;
    d.typeCode = info.typeCode;
    d.extension = info.extension;
    d.descriptionKey = info.descriptionKey;
    d.statusPrefix = info.statusPrefix;
    d.openEnded = walk.vouched >= 0;
    d.vouched = walk.vouched >= 0 ? walk.vouched : 0;
    return found;
}

}  // namespace cvc::scanner

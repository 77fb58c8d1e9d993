// The check of a GIF laid out as writers lay it out, up to its trailer.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "scanner/detectors/gif_blocks.h"
#include "scanner/detectors/gif_codes.h"

namespace cvc::scanner {
namespace {
// Whether a frame's data, whose last sub-blocks start at `previous` (-1
// for none) and `last`, ends as writers end it: the end code, then up to 7
// zero bits of padding. The code's width is not known without following
// every code: any width the frame may have will do.
bool EndsWithEndCode(SourceReader& src, const GifPiece& piece, std::int64_t previous, std::int64_t last,
                     int minCodeSize) {
    std::uint8_t tail[3] = {};
    int held = 0;  // bytes of the data's end in tail, the last at tail[2]
    for (const std::int64_t block : {last, previous}) {
        if (block < 0 || held == 3) break;
        const int n = piece.Byte(src, block);
        const int k = std::min(n, 3 - held);
        // One to three bytes, each on its own: a copy of a count known only
        // here costs more than the frame's other checks.
        for (int i = 0; i < k; ++i) tail[3 - held - k + i] = piece.Byte(src, block + n - k + 1 + i);
        held += k;
    }
    const std::uint32_t bits = tail[0] | (tail[1] << 8) | (static_cast<std::uint32_t>(tail[2]) << 16);
    // Read from the data's end, its bits are the padding's zeros, then the
    // end code's at its width: zeros, then 1 0...0 1, minCodeSize + 1 bits.
    // The zero bits it ends with and those minCodeSize + 1 bits after them
    // are `top` bits, as many as some padding of 0 to 7 bits and a width the
    // frame may have make when there are no more than 7 + kLzwMaxWidth.
    const int zeros = std::countl_zero(bits) - 8;
    const int top = zeros + minCodeSize + 1;
    return top <= 8 * held && top <= 7 + kLzwMaxWidth &&
           (bits >> (24 - top)) == (std::uint32_t{1} << minCodeSize) + 1;
}
}  // namespace

std::int64_t WrittenGifEnd(DetectContext& c, std::int64_t s, std::int64_t q, std::uint8_t first, ExtensionLead& lead) {
    SourceReader& src = c.source;
    const std::int64_t length = src.Length();
    lead = {q, -1};
    bool leading = true;
    // A check that breaks at its first byte costs less than its memo.
    if (q >= length) return -1;
    if (first != ',' && first != '!') return -1;
    GifWalkMemo* memo = c.memo ? &c.memo->gifWalks : nullptr;
    std::int64_t images = 0;
    // Each block reached, with the images before it. The table keeps the
    // first of them and a sample of the rest, the run a long check's all up
    // to a bound, then the same sample.
    std::vector<std::pair<std::int64_t, std::int64_t>> unused;
    auto& reached = memo ? memo->reachedScratch : unused;
    reached.clear();
    const auto ends = [&](std::int64_t end, bool imageAfter) {
        if (memo) {
            for (std::size_t i = 0; i < reached.size(); ++i)
                if (i < kKeptWhole || i % 16 == 0 || i >= static_cast<std::size_t>(kRunBlocks))
                    memo->written.Keep(reached[i].first, {.end = end, .image = imageAfter || images > reached[i].second}, s);
            if (reached.size() > kKeptWhole) {
                GifWalkMemo::Run& run = memo->run;
                GifWalkMemo::KeepRun(run, reached);
                run.end = end;
                run.images = images;
                run.imageAfter = imageAfter;
            }
        }
        return end > 0 && (images > 0 || imageAfter) ? end : -1;
    };
    for (std::int64_t blocks = 0;; ++blocks) {
        if (memo) {
            if (const auto known = memo->FindInRun(q)) return ends(known->end, known->image);
            if (const GifWalkMemo::Written* known = memo->written.Find(q)) return ends(known->end, known->image);
            if (blocks < kRunBlocks || blocks % 16 == 0) reached.emplace_back(q, images);
        }
        if (q >= length) return ends(-1, false);
        const GifPiece piece(src, q);  // the block's head, and a small frame whole
        const std::uint8_t block = piece.Byte(src, q);
        if (block == ';') return ends(q + 1, false);
        if (block == '!') {
            std::uint8_t e[8];
            if (!src.Within(q, 3)) return ends(-1, false);
            piece.Read(src, q, e, sizeof e);
            if (!ExtensionOpens(e[1], e[2])) return ends(-1, false);
            if ((e[1] == kGraphicControl ? HeadWithinSeen<7>(src, q + 1, q + 8, e + 1) : HeadWithinSeen<2>(src, q + 1, q + 3, e + 1)) >= 0)
                return ends(-1, false);
            const std::int64_t extension = q;
            if (e[1] == kGraphicControl) {
                if (!src.Within(q, 8) || e[7] != 0) return ends(-1, false);
                q += 8;
            } else {
                q = SkipSubBlocks(c, s, q + 2, piece);
                if (q < 0) return ends(-1, false);
            }
            if (leading) lead = {q, extension};
            continue;
        }
        leading = false;
        if (block != ',') return ends(-1, false);
        std::uint8_t d[kGifDescriptor + 1];
        if (!src.Within(q, kGifDescriptor)) return ends(-1, false);
        piece.Read(src, q, d, sizeof d);
        const std::int64_t descriptor = q;
        q += kGifDescriptor;
        if (d[9] & 0x80) q += ColourTableBytes(d[9]);
        if (q >= length || HeadWithinSeen<kGifDescriptor>(src, descriptor + 1, q + 1, d + 1) >= 0) return ends(-1, false);
        const std::uint8_t minCodeSize = piece.Byte(src, q);
        if (minCodeSize < kGifMinCodeSize || minCodeSize > kGifMaxMinCodeSize) return ends(-1, false);
        ++q;
        int first = 0;
        bool shorter = false;
        std::int64_t last = -1;      // the last sub-block
        std::int64_t previous = -1;  // and the one before it
        for (;;) {
            if (q >= length) return ends(-1, false);
            const std::uint8_t n = piece.Byte(src, q);
            if (n == 0) break;
            if (shorter || (first && n > first)) return ends(-1, false);
            if (!first) first = n;
            shorter = n < first;
            previous = last;
            last = q;
            q += 1 + n;
        }
        if (last < 0 || !EndsWithEndCode(src, piece, previous, last, minCodeSize)) return ends(-1, false);
        ++q;
        ++images;
    }
}

}  // namespace cvc::scanner

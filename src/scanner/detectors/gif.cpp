// GIF pictures, measured by walking their blocks up to the trailer ";" (or
// to a byte after an image that opens no block). A walk that reaches the
// end of the source has found a file cut there.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/gif_codes.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifDescriptor = 10;

std::int64_t ColourTableBytes(std::uint8_t flags) { return 3LL << ((flags & 7) + 1); }

constexpr std::uint8_t kGifMinCodeSize = 1;
constexpr std::uint8_t kGifMaxMinCodeSize = 8;
constexpr std::uint8_t kGraphicControl = 0xF9;

bool OpensGifBlock(std::uint8_t b) { return b == ',' || b == '!' || b == ';'; }

// The bytes of a word (as read from memory) that equal v, each as its top
// bit; the others none.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
std::uint64_t BytesEqual(std::uint64_t word, std::uint8_t v) {
    const std::uint64_t x = word ^ (kEachByte * v);
    constexpr std::uint64_t kLow = kEachByte * 0x7F;
    return ~(((x & kLow) + kLow) | x | kLow);
}

// The index, in memory order, of the first byte BytesEqual marked.
std::size_t FirstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    else return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// The index of the first of the n bytes at p that opens a block, n for none.
// Most runs of stray bytes are a byte or two long: the first few bytes are
// tested one by one, the rest 16 bytes or a word at a time.
std::size_t FirstOpening(const std::uint8_t* p, std::size_t n) {
    constexpr std::size_t kOneByOne = 4;
    for (std::size_t i = 0; i < std::min(n, kOneByOne); ++i)
        if (OpensGifBlock(p[i])) return i;
    if (n <= kOneByOne) return n;
    std::size_t i = kOneByOne;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i opens = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('!'))),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
        if (const int marks = _mm_movemask_epi8(opens)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks)));
    }
#endif
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (const std::uint64_t marks = BytesEqual(word, ',') | BytesEqual(word, '!') | BytesEqual(word, ';'))
            return i + FirstMarked(marks);
    }
    while (i < n && !OpensGifBlock(p[i])) ++i;
    return i;
}

// A chain of data sub-blocks goes from each one to the next, up to its
// terminator (or the last one the source holds).
ChainLink SubBlockLink(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {};
    const std::uint8_t n = src.Byte(q);
    if (n == 0) return {};
    return {q + 1 + n};
}

// The source's bytes from `from` on, read at once where the source holds
// them all: the short sub-blocks of an extension or a small frame lie in
// them, each read from there in place of a read of its own.
struct Piece {
    static constexpr std::int64_t kBytes = 32;
    std::int64_t from = 0;
    std::int64_t held = 0;
    std::uint8_t bytes[kBytes];

    Piece(SourceReader& src, std::int64_t at) : from(at) {
        if (at >= 0 && at <= src.Length() - kBytes && src.Read(at, bytes, kBytes)) held = kBytes;
    }
    // Bytes outside the piece come from the source.
    std::uint8_t Byte(SourceReader& src, std::int64_t at) const {
        return at >= from && at - from < held ? bytes[at - from] : src.Byte(at);
    }
    void Read(SourceReader& src, std::int64_t at, std::uint8_t* out, std::size_t n) const {
        if (at >= from && at - from + static_cast<std::int64_t>(n) <= held) std::memcpy(out, bytes + (at - from), n);
        else src.Read(at, out, n);
    }
};

// Skips a chain of data sub-blocks from q: where the bytes after its
// terminator start, -1 when the source ends first. Any bytes make such a
// chain up to their first zero byte, so that a comment holding GIF headers
// is walked again from each of them: the memo keeps the chains walked of 32
// sub-blocks or more. Shorter ones (an extension's one or two) cost less to
// walk again than to keep, one for each of thousands of extensions, and
// their first few sub-blocks less to walk than to look up. `piece` holds
// bytes read already from at or before q on.
//
// The walk past the first few, with the memo, is a call of its own: most
// chains end before it, and their walk is then no call at all.
constexpr std::int64_t kUnaskedSubBlocks = 8;

[[gnu::noinline]] std::int64_t SkipAskedSubBlocks(DetectContext& c, std::int64_t s, std::int64_t q) {
    SourceReader& src = c.source;
    const std::int64_t length = src.Length();
    ChainWalk walk(c.memo ? &c.memo->gifSubBlocks : nullptr, s);
    for (std::int64_t passed = kUnaskedSubBlocks;; ++passed) {
        q = walk.Skip(q);
        const std::uint8_t n = q < length ? src.Byte(q) : 0;
        if (q >= length || n == 0) {
            if (passed >= 32) walk.Rejected(q, [&](std::int64_t at) { return SubBlockLink(src, at); });
            return q < length ? q + 1 : -1;
        }
        walk.Pass(false);
        q += 1 + n;
    }
}

inline std::int64_t SkipSubBlocks(DetectContext& c, std::int64_t s, std::int64_t q, const Piece& piece) {
    SourceReader& src = c.source;
    const std::int64_t length = src.Length();
    for (std::int64_t passed = 0; passed < kUnaskedSubBlocks; ++passed) {
        if (q >= length) return -1;
        const std::uint8_t n = piece.Byte(src, q);
        if (n == 0) return q + 1;
        q += 1 + n;
    }
    return SkipAskedSubBlocks(c, s, q);
}

// The first sub-block of the extensions whose size is fixed.
bool ExtensionOpens(std::uint8_t label, std::uint8_t firstBlock) {
    switch (label) {
        case kGraphicControl: return firstBlock == 4;
        case 0xFF: return firstBlock == 11;  // application
        case 0x01: return firstBlock == 12;  // plain text
        default: return true;
    }
}

// The header checks of a GIF candidate, on its first 13 bytes. A screen of
// no pixels is what "GIF89a" followed by zeros gives, as a library holds the
// signature, and the walk would then count its code byte by byte up to the
// first ";".
bool GifHeader(const std::uint8_t* h) {
    if (std::memcmp(h, "GIF8", 4) != 0 || h[5] != 'a' || (h[4] != '7' && h[4] != '9')) return false;
    return !(h[10] & 0x08) && LeI16(h + 8) >= 1 && LeI16(h + 6) >= 1 && h[12] == 0;
}

// The first GIF header, PNG signature or MIDI header chunk (its type and
// its length of 6) that starts in [from, to), -1 for none. A picture's
// colour tables and the fields of its block heads hold nothing a walk can
// check: after a cut, another file's first bytes fill them, and the walk
// would go on in that file and vouch for it (a MIDI file's format and track
// count read as a code size and a frame's terminator). Those heads are long
// enough that no writer's table or field holds one.
std::int64_t HeadWithin(SourceReader& src, std::int64_t from, std::int64_t to) {
    constexpr std::int64_t kPiece = 768;
    std::uint8_t bytes[kPiece + kGifHeader];  // each read fills what it checks
    for (std::int64_t at = from; at < to && at < src.Length(); at += kPiece) {
        const std::int64_t n = std::min(kPiece, to - at);
        src.Read(at, bytes, static_cast<std::size_t>(n + kGifHeader));
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t* b = bytes + i;
            if ((b[0] == 'G' && GifHeader(b)) || (b[0] == 0x89 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) ||
                (b[0] == 'M' && std::memcmp(b, "MThd\0\0\0\x06", 8) == 0))
                return at + i;
        }
    }
    return -1;
}

// HeadWithin for a range whose first kCount bytes (16 at most) the walk has
// read already, in `seen` (zeros past the end of the source): no head starts
// where none of them could be its first byte. The bytes were stored right
// before, a few at a time: they are tested one by one, as a wide load of
// them would wait for those stores.
template <std::size_t kCount>
std::int64_t HeadWithinSeen(SourceReader& src, std::int64_t from, std::int64_t to, const std::uint8_t* seen) {
    static_assert(kCount <= 16);
    const std::int64_t n = to - from;
    if (n > static_cast<std::int64_t>(kCount)) return HeadWithin(src, from, to);
    if (n <= 0) return -1;
    for (std::int64_t i = 0; i < n; ++i)
        if (seen[i] == 'G' || seen[i] == 0x89 || seen[i] == 'M') return HeadWithin(src, from, to);
    return -1;
}

// How a frame's data sub-blocks end: `next` after their terminator, or
// `stop`, where their data shows it is not the frame's (or the source ends).
// `whole` when they hold every pixel of the frame. `vouched`: what the walk
// vouches for of the frame when it is whole, or when it stops or ends short.
struct FrameEnd {
    std::int64_t next = -1;
    std::int64_t stop = -1;
    std::int64_t vouched = -1;
    bool whole = false;
};

// The sub-blocks from q on, after the image descriptor at `descriptor`.
// Codes that make sense are no proof that bytes are the frame's: after a
// cut, another file's bytes may read as codes for a long while (a run of one
// byte value gives the same codes again and again). Writers cut a frame's
// data into sub-blocks of one size, the last one shorter: a sub-block is
// confirmed by the next one having the size of the first (or being the
// terminator), which another file's bytes, read as a size, rarely give.
// Where the walk stops, or the data ends short of the frame's pixels, it
// vouches for the frame up to the first sub-block not confirmed (those after
// it may be another file's, whatever their sizes). A GIF header in a
// sub-block not vouched for so starts another picture and stops the walk:
// the walks of headers nested in such data each stop at the next one, and
// their work stays that of one walk over it.
FrameEnd WalkFrame(SourceReader& src, std::int64_t q, std::int64_t descriptor, int minCodeSize, std::int64_t pixels) {
    LzwCheck codes(minCodeSize, pixels);
    const std::int64_t length = src.Length();
    std::int64_t confirmed = descriptor;
    int first = -1;        // the first sub-block's size
    bool unbroken = true;  // every sub-block so far confirmed by the next
    constexpr std::size_t kRead = 256 + kGifHeader;  // a sub-block, the next size and a header across it
    // Each read holds its sub-block, the next one's size and a header's
    // bytes across it: more than the slack that Feed reads on.
    static_assert(kGifHeader >= LzwCheck::kSlack);
    std::uint8_t data[kRead];
    // Most frames of the sources that lead many walks into frames hold a
    // few bytes each: a read of this many bytes holds such a sub-block, the
    // next one's size and a header's bytes across it, and its size too.
    constexpr std::size_t kSmall = 32;
    int size = -1;  // the size of the sub-block at q, once a read held it
    for (;;) {
        if (q >= length) return {-1, length, confirmed, false};
        bool read = false;  // data holds kSmall bytes from q on
        if (size < 0) {
            src.Read(q, data, kSmall);
            size = data[0];
            read = true;
        }
        if (size == 0) {
            if (codes.Full()) return {q + 1, -1, q + 1, true};
            return {q + 1, -1, confirmed, false};
        }
        // Only what this sub-block needs.
        const std::size_t want = 1 + static_cast<std::size_t>(size) + kGifHeader;
        if (want > kSmall) src.Read(q, data, want);
        else if (!read) src.Read(q, data, kSmall);
        const std::uint8_t n = data[0];
        if (first < 0) first = n;
        else if (unbroken && n == first) confirmed = q;
        else unbroken = false;
        if (q + 1 + n > length) return {-1, length, confirmed, false};
        // Data after the end code's sub-block is no writer's.
        if (codes.Ended()) return {-1, q, confirmed, false};
        std::size_t fed = n;
        std::int64_t header = -1;
        if (!unbroken || q + 1 + n >= length || (data[1 + n] != first && data[1 + n] != 0)) {
            const std::uint8_t* end = data + 1 + n;
            const std::uint8_t* found = nullptr;
#if defined(__SSE2__)
            // A small sub-block lies in the first 16 bytes read, tested at once.
            if (1 + n <= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
                auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('G')))) & ((1u << (1 + n)) - 1);
                for (; marks && !found; marks &= marks - 1)
                    if (const std::uint8_t* g = data + std::countr_zero(marks); GifHeader(g)) found = g;
            } else
#endif
                for (const std::uint8_t* g = data; !found && (g = static_cast<const std::uint8_t*>(std::memchr(g, 'G', static_cast<std::size_t>(end - g)))); ++g)
                    if (GifHeader(g)) found = g;
            if (found) {
                header = q + (found - data);
                fed = static_cast<std::size_t>(std::max<std::int64_t>(0, header - q - 1));
            }
        }
        if (!codes.Feed(data + 1, fed)) return {-1, q + 1 + codes.Bad(), confirmed, false};
        if (header >= 0) return {-1, header, confirmed, false};
        q += 1 + n;
        size = data[1 + n];
    }
}

// The first byte from q on that opens a GIF block, or the end of the source.
// Every walk that meets such bytes before its first image reads on up to
// that byte, so the last run of them is remembered.
std::int64_t SkipStrayBytes(DetectContext& c, std::int64_t q) {
    SourceReader& src = c.source;
    if (c.memo && q >= c.memo->gifStrayFrom && q < c.memo->gifStrayTo) return c.memo->gifStrayTo;
    const std::int64_t from = q;
    // In pieces that grow from a few bytes, as most runs are, to a block's,
    // each read whole (zeros past the end of the source open no block).
    constexpr std::int64_t kFirst = 16;
    std::uint8_t piece[4096];
    for (std::int64_t size = kFirst; q < src.Length(); size = std::min<std::int64_t>(2 * size, sizeof piece)) {
        const std::int64_t n = std::min(size, src.Length() - q);
        if (size == kFirst) src.Read(q, piece, kFirst);
        else src.Read(q, piece, static_cast<std::size_t>(size));
        const auto opens = std::min(static_cast<std::int64_t>(FirstOpening(piece, static_cast<std::size_t>(size))), n);
        q += opens;
        if (opens < n) break;
    }
    if (c.memo) {
        c.memo->gifStrayFrom = from;
        c.memo->gifStrayTo = q;
    }
    return q;
}

// Whether a frame's data, whose last sub-blocks start at `previous` (-1
// for none) and `last`, ends as writers end it: the end code, then up to 7
// zero bits of padding. The code's width is not known without following
// every code: any width the frame may have will do.
bool EndsWithEndCode(SourceReader& src, const Piece& piece, std::int64_t previous, std::int64_t last,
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

// What the memo's table keeps of a long walk: its first blocks, then every
// 16th; and the run of its blocks that it keeps whole, up to a bound (a
// hostile source of tiny blocks would make it grow with the source), then
// the same sample.
constexpr std::size_t kKeptWhole = 64;
constexpr std::int64_t kRunBlocks = std::int64_t{1} << 18;

// Where a GIF laid out as writers lay it out ends, its blocks from q on:
// each opens as its kind must, and each frame's data comes in sub-blocks of
// one size, the last one shorter, up to the terminator, an image before the
// trailer. Another file's bytes after a cut rarely keep that up to a
// trailer: such a GIF is whole, and its codes are not followed (a frame
// whose codes were damaged in place belongs to it all the same). -1 for any
// other: the walk then follows every code to find where the cut shows.
//
// The headers nested in comments of such a layout each check the blocks
// after them up to the end: the memo keeps, for the first 64 blocks a check
// reached and every 16th after them, where it ended and whether an image
// came on the way, and every block of the last check that went further.
// The next header's check then stops at its first block.
//
// `lead` gets the extensions that the check passed whole before any block
// of another kind: the walk after a failed check, which would check them
// the same way, goes on after them.
struct ExtensionLead {
    std::int64_t next = -1;  // the first block that is not such an extension
    std::int64_t last = -1;  // the last such extension, -1 for none
};

// `first`: the byte at q, when the source holds it.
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
                run.blocks.swap(reached);
                run.end = end;
                run.images = images;
                run.imageAfter = imageAfter;
                run.cursor = 0;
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
        const Piece piece(src, q);  // the block's head, and a small frame whole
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
                run.blocks.swap(reached);
                run.end = limit;
                run.cursor = 0;
            }
        }
        if (limit < 0) return {};
        return Cut(vouched, limit);
    };
    const auto cut = [&](std::int64_t limit) -> GifWalk {
        if (!image) return stray ? ends(-1) : GifWalk{};
        return stray ? ends(limit) : Cut(vouched, limit);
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
            vouch(frame.vouched);
            if (frame.stop >= 0) return cut(frame.stop);
            q = frame.next;
        } else if (block == '!') {
            const Piece piece(src, q);  // its head and its first sub-blocks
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

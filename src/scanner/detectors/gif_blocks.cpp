// The blocks of a GIF as its walks read them: the bytes that open one, the
// chains of data sub-blocks, and the heads of other files in its fields.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scanner/detectors/gif_blocks.h"

namespace cvc::scanner {
namespace {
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

// A chain of data sub-blocks goes from each one to the next, up to its
// terminator (or the last one the source holds).
ChainLink SubBlockLink(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {};
    const std::uint8_t n = src.Byte(q);
    if (n == 0) return {};
    return {q + 1 + n};
}

// A RIFF form ("RIFF", its length, a form type of letters, digits and
// blanks, as WAVE, AVI and MIDI's RMID are named).
bool RiffHead(const std::uint8_t* b) {
    if (std::memcmp(b, "RIFF", 4) != 0) return false;
    for (int i = 8; i < 12; ++i)
        if (!((b[i] >= 'A' && b[i] <= 'Z') || (b[i] >= 'a' && b[i] <= 'z') || (b[i] >= '0' && b[i] <= '9') || b[i] == ' '))
            return false;
    return true;
}

// A Windows bitmap's file header and the head of its information header:
// "BM", a size, the reserved zeros, pixels after the headers and within the
// size, a header of one of the sizes its versions have, one plane of a
// real bit depth.
bool BitmapHead(const std::uint8_t* b) {
    if (b[0] != 'B' || b[1] != 'M' || Le32(b + 6) != 0) return false;
    const std::uint32_t size = Le32(b + 2);
    const std::uint32_t pixels = Le32(b + 10);
    const std::uint32_t header = Le32(b + 14);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 && header != 124)
        return false;
    if (pixels < 14 + header || pixels > size) return false;
    const std::uint8_t* planes = b + (header == 12 ? 22 : 26);
    const std::uint16_t bits = Le16(planes + 2);
    return Le16(planes) == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

bool PngHead(const std::uint8_t* b) { return std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0; }
bool MidiHead(const std::uint8_t* b) { return std::memcmp(b, "MThd\0\0\0\x06", 8) == 0; }

// The first byte in [from, to) where `head` holds, from one whose first
// byte `first` marks; read in pieces, each with the bytes a check reads
// past its last start.
template <typename Head>
std::int64_t FirstHead(SourceReader& src, std::int64_t from, std::int64_t to, const std::array<bool, 256>& first,
                       Head head) {
    constexpr std::int64_t kPiece = 768;
    std::uint8_t bytes[kPiece + kHeadBytes];
    for (std::int64_t at = from; at < to && at < src.Length(); at += kPiece) {
        const std::int64_t n = std::min(kPiece, to - at);
        src.Read(at, bytes, static_cast<std::size_t>(n + kHeadBytes));
        for (std::int64_t i = 0; i < n; ++i)
            if (first[bytes[i]] && head(bytes + i)) return at + i;
    }
    return -1;
}

// The first bytes of the heads ForeignHeadWithin looks for.
constexpr auto kForeignFirstBytes = [] {
    std::array<bool, 256> first{};
    first[0x89] = first['M'] = first['R'] = first['B'] = true;
    return first;
}();

}  // namespace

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

std::int64_t HeadWithin(SourceReader& src, std::int64_t from, std::int64_t to) {
    return FirstHead(src, from, to, kHeadFirstBytes, [](const std::uint8_t* b) {
        return (b[0] == 'G' && GifHeader(b)) || (b[0] == 0x89 && PngHead(b)) || (b[0] == 'M' && MidiHead(b));
    });
}

std::int64_t ForeignHeadWithin(SourceReader& src, std::int64_t from, std::int64_t to) {
    return FirstHead(src, from, to, kForeignFirstBytes, [](const std::uint8_t* b) {
        return (b[0] == 0x89 && PngHead(b)) || (b[0] == 'M' && MidiHead(b)) || (b[0] == 'R' && RiffHead(b)) ||
               (b[0] == 'B' && BitmapHead(b));
    });
}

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

}  // namespace cvc::scanner

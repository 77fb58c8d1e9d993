#pragma once
// What the walks of a GIF share: its block heads, the chains of data
// sub-blocks, the heads of other files met inside its fields, a frame's
// data, the runs of bytes between blocks, and the check of a layout as
// writers make it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {

constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifDescriptor = 10;

inline std::int64_t ColourTableBytes(std::uint8_t flags) { return 3LL << ((flags & 7) + 1); }

constexpr std::uint8_t kGifMinCodeSize = 1;
constexpr std::uint8_t kGifMaxMinCodeSize = 8;
constexpr std::uint8_t kGraphicControl = 0xF9;

inline bool OpensGifBlock(std::uint8_t b) { return b == ',' || b == '!' || b == ';'; }

// The index of the first of the n bytes at p that opens a block, n for none.
std::size_t FirstOpening(const std::uint8_t* p, std::size_t n);

// The source's bytes from `from` on, read at once where the source holds
// them all: the short sub-blocks of an extension or a small frame lie in
// them, each read from there in place of a read of its own.
struct GifPiece {
    static constexpr std::int64_t kBytes = 32;
    std::int64_t from = 0;
    std::int64_t held = 0;
    std::uint8_t bytes[kBytes];

    GifPiece(SourceReader& src, std::int64_t at) : from(at) {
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

std::int64_t SkipAskedSubBlocks(DetectContext& c, std::int64_t s, std::int64_t q);

inline std::int64_t SkipSubBlocks(DetectContext& c, std::int64_t s, std::int64_t q, const GifPiece& piece) {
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
inline bool ExtensionOpens(std::uint8_t label, std::uint8_t firstBlock) {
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
// first ";". The colour table's sort flag and the pixel aspect byte take
// any value: ffmpeg states the aspect (49 for square pixels whose shape its
// input gives), and writers that order their colours by use set the flag.
inline bool GifHeader(const std::uint8_t* h) {
    if (std::memcmp(h, "GIF8", 4) != 0 || h[5] != 'a' || (h[4] != '7' && h[4] != '9')) return false;
    return LeI16(h + 8) >= 1 && LeI16(h + 6) >= 1;
}

// The first GIF header, PNG signature or MIDI header chunk (its type and
// its length of 6) that starts in [from, to), -1 for none. A picture's
// colour tables and the fields of its block heads hold nothing a walk can
// check: after a cut, another file's first bytes fill them, and the walk
// would go on in that file and vouch for it (a MIDI file's format and track
// count read as a code size and a frame's terminator). Those heads are long
// enough that no writer's table or field holds one.
std::int64_t HeadWithin(SourceReader& src, std::int64_t from, std::int64_t to);

// The first head of a file of another kind that starts in [from, to): a
// PNG signature, a MIDI header chunk, a RIFF form's head ("RIFF", its
// length, a type of letters), a bitmap's headers. A picture found cut looks
// for them in the data of a frame whose codes made sense all the same
// (after a cut, a bitmap's white rows, FF bytes, read as sub-blocks of 255
// bytes, of the size writers cut a frame's data into, and as codes). A GIF
// header in data whose sub-blocks confirmed each other is the frame's: its
// codes and sub-blocks went on over it.
std::int64_t ForeignHeadWithin(SourceReader& src, std::int64_t from, std::int64_t to);

// The bytes a head's check reads from its first on.
constexpr std::int64_t kHeadBytes = 32;

// Whether a head that HeadWithin looks for starts with the byte: one
// look-up for the bytes of every table and field.
inline constexpr auto kHeadFirstBytes = [] {
    std::array<bool, 256> first{};
    first['G'] = first[0x89] = first['M'] = true;
    return first;
}();
inline bool MayOpenHead(std::uint8_t b) { return kHeadFirstBytes[b]; }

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
        if (MayOpenHead(seen[i])) return HeadWithin(src, from, to);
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
FrameEnd WalkFrame(SourceReader& src, std::int64_t q, std::int64_t descriptor, int minCodeSize, std::int64_t pixels);

// The first byte from q on that opens a GIF block, or the end of the source.
// Every walk that meets such bytes before its first image reads on up to
// that byte, so the last run of them is remembered.
std::int64_t SkipStrayBytes(DetectContext& c, std::int64_t q);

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
std::int64_t WrittenGifEnd(DetectContext& c, std::int64_t s, std::int64_t q, std::uint8_t first, ExtensionLead& lead);

}  // namespace cvc::scanner

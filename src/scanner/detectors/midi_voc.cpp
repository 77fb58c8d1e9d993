// Standard MIDI files ("MThd", header length 6, then track-count "MTrk"
// chunks with big-endian lengths) and Creative Voice files (20-byte ID, the
// header size, then blocks of types 1 to 9 with 3-byte lengths up to a type-0
// terminator). A file cut short, by the source or by bytes that are not its
// own, is kept as far as its walk reads it.
#include <algorithm>
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kMidiHeader = 14;
constexpr std::int64_t kChunkHead = 8;
constexpr std::int64_t kVocHeader = 26;
constexpr std::int64_t kVocBlockHead = 4;
constexpr std::string_view kVocId = "Creative Voice File\x1A";
constexpr std::uint16_t kVocCheckAdd = 0x1234;
constexpr std::int64_t kSoxShortBy = 8;
constexpr std::int64_t kEndOfTrackBytes = 3;
constexpr char kEndOfTrack[] = "\xFF\x2F\x00";

enum class Track { Whole, Bad, CutBySource, Damaged };

// A track: "MTrk", a big-endian length of 3 or more, and the end-of-track
// event at its end. Whole when the source holds all of it; cut by the source
// when its head or its end lies past the source's end; damaged when its end
// is inside the source but holds no end-of-track event, or its data holds
// the head of a MIDI file or track (bytes that are not the track's from
// somewhere in it on).
struct TrackAt {
    Track kind = Track::Bad;
    std::int64_t end = -1;
};

// Whether [from, to) holds the head of a MIDI file or of a track: a track
// cut short, followed by a MIDI file, ends where that file's first track
// ends when the stated end falls there, with the end-of-track event in its
// place. No track's events hold such a head. The search stops at the first
// head, so the tracks of headers nested one in the next are searched once.
bool HoldsChunkHead(SourceReader& src, std::int64_t from, std::int64_t to) {
    constexpr std::int64_t kBlock = 16 * 1024;
    constexpr std::int64_t kHead = 4;
    std::uint8_t buffer[kBlock];
    for (std::int64_t at = from; to - at >= kHead; at += kBlock - (kHead - 1)) {
        const std::int64_t n = std::min(kBlock, to - at);
        src.Read(at, buffer, static_cast<std::size_t>(n));
        const std::uint8_t* p = buffer;
        const std::uint8_t* const end = buffer + n;
        while (end - p >= kHead) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, 'M', static_cast<std::size_t>(end - p - (kHead - 1))));
            if (!p) break;
            if (std::memcmp(p, "MThd", kHead) == 0 || std::memcmp(p, "MTrk", kHead) == 0) return true;
            ++p;
        }
        if (n < kBlock) break;
    }
    return false;
}

TrackAt ReadTrack(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {Track::CutBySource, q};
    std::uint8_t chunk[kChunkHead] = {};
    src.Read(q, chunk, sizeof chunk);
    const std::int64_t shown = std::min<std::int64_t>(4, src.Length() - q);
    if (std::memcmp(chunk, "MTrk", static_cast<std::size_t>(shown)) != 0) return {};
    if (!src.Within(q, kChunkHead)) return {Track::CutBySource, q};
    const std::int32_t length = BeI32(chunk + 4);
    if (length < kEndOfTrackBytes) return {};
    const std::int64_t end = q + kChunkHead + static_cast<std::int64_t>(length);
    if (!src.Within(end - kEndOfTrackBytes, kEndOfTrackBytes)) return {Track::CutBySource, end};
    std::uint8_t last[kEndOfTrackBytes] = {};
    src.Read(end - kEndOfTrackBytes, last, sizeof last);
    if (std::memcmp(last, kEndOfTrack, kEndOfTrackBytes) != 0) return {Track::Damaged, end};
    if (HoldsChunkHead(src, q + kChunkHead, end - kEndOfTrackBytes)) return {Track::Damaged, end};
    return {Track::Whole, end};
}

// The chain goes on over whole tracks.
ChainLink MidiLink(SourceReader& src, std::int64_t q) {
    const TrackAt track = ReadTrack(src, q);
    return track.kind == Track::Whole ? ChainLink{track.end} : ChainLink{};
}

enum class Block { Sound, Terminator, Bad, CutBySource };

struct BlockAt {
    Block kind = Block::Bad;
    std::int64_t end = -1;
    std::uint8_t type = 0;
    // The fields after the head: a sound's time constant and codec (type 1),
    // its rate, sample bits, channels, codec and reserved bytes (type 9).
    std::uint8_t fields[12] = {};
    // Sound or text, of any length (types 1, 2, 5 and 9): nothing in it checks it.
    bool freeLength() const { return type == 1 || type == 2 || type == 5 || type == 9; }
};

// The length a block of its type has: the fixed ones (silence, marker,
// repeat, end of repeat, extended), the fields before the samples of the
// sound blocks (1, 9); text and continued samples of any length.
bool VocLengthFits(std::uint8_t type, std::int64_t length) {
    switch (type) {
        case 1: return length >= 2;
        case 3: return length == 3;
        case 4:
        case 6: return length == 2;
        case 7: return length == 0;
        case 8: return length == 4;
        case 9: return length >= 12;
        default: return true;
    }
}

// The codecs a sound names: 8-bit unsigned samples, Creative's ADPCM of 4,
// 2.6 and 2 bits, 16-bit signed samples, A-law, mu-law; and, in the newer
// sound block only, Creative's ADPCM of 16-bit sound.
constexpr std::uint16_t kVocAdpcm16 = 0x200;
bool KnownVocCodec(std::uint16_t codec, bool newer) {
    return codec <= 4 || codec == 6 || codec == 7 || (newer && codec == kVocAdpcm16);
}

// Whether the fields of a block, `held` of them in the source, hold what the
// format allows: a sound's codec (type 1); the codec and the mono or stereo
// mode of an extended block (type 8); the newer sound's rate (under 2^24, as
// a WAVE's), sample bits, channels (any count but none: ffmpeg keeps a
// film's six, sox writes what it is asked for) and codec (type 9). A
// file's bytes after a cut in a block's head fill these fields, and a JFIF
// JPEG's first bytes (FF D8 FF E0) read as an extended block's codec and
// mode would otherwise end the file there with its terminator. The time
// constants and the silence, marker and repeat counts take any value.
bool VocFieldsFit(std::uint8_t type, const std::uint8_t* f, std::int64_t held) {
    switch (type) {
        case 1: return held < 2 || KnownVocCodec(f[1], false);
        case 8: return (held < 3 || KnownVocCodec(f[2], false)) && (held < 4 || f[3] <= 1);
        case 9: {
            const std::uint32_t rate = Le32(f);
            const std::uint8_t bits = f[4];
            return (held < 4 || (rate >= 1 && rate < (1u << 24))) &&
                   (held < 5 || bits == 2 || bits == 3 || bits == 4 || bits == 8 || bits == 16) &&
                   (held < 6 || f[5] != 0) && (held < 8 || KnownVocCodec(Le16(f + 6), true));
        }
        default: return true;
    }
}

// The block at q: one of types 1 to 9 of a length and fields its type
// allows, the terminator, bytes no block starts with, or a head the source cuts.
BlockAt ReadBlock(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {Block::CutBySource, q};
    std::uint8_t block[kVocBlockHead + 12] = {};
    src.Read(q, block, sizeof block);
    if (block[0] == 0) return {Block::Terminator, q + 1};
    if (block[0] > 9) return {};
    if (!src.Within(q, kVocBlockHead)) return {Block::CutBySource, q};
    const std::int64_t length = block[1] | (block[2] << 8) | (static_cast<std::int64_t>(block[3]) << 16);
    if (!VocLengthFits(block[0], length)) return {};
    const std::int64_t held = std::min<std::int64_t>(length, src.Length() - q - kVocBlockHead);
    if (!VocFieldsFit(block[0], block + kVocBlockHead, held)) return {};
    BlockAt b{Block::Sound, q + kVocBlockHead + length, block[0]};
    std::memcpy(b.fields, block + kVocBlockHead, sizeof b.fields);
    return b;
}

// Whether `next`, the block where `block` ends, vouches for it. A sound or
// text block's bytes check nothing, and a type byte with a 3-byte length is
// common in any bytes (quiet 8-bit sound is full of bytes 1 to 9): only a
// head whose fields check as the same file's vouches for it. That is a
// block of fixed length, whose length bytes are one value, or a sound block
// of the same format as the one before it (a recording split into blocks).
// Continued samples, a text and the terminator check nothing.
bool Vouches(const BlockAt& block, const BlockAt& next) {
    if (next.kind != Block::Sound) return false;
    if (!block.freeLength()) return true;
    switch (next.type) {
        case 3:
        case 4:
        case 6:
        case 8: return true;
        case 1: return block.type == 1 && std::memcmp(next.fields, block.fields, 2) == 0;
        case 9: return block.type == 9 && std::memcmp(next.fields, block.fields, 12) == 0;
        default: return false;
    }
}

// The chain goes on over a block whose end lands on another block; marked
// when that block does not vouch for it.
ChainLink VocLink(SourceReader& src, std::int64_t q, bool markUnvouched) {
    const BlockAt block = ReadBlock(src, q);
    if (block.kind != Block::Sound) return {};
    const BlockAt next = ReadBlock(src, block.end);
    if (next.kind != Block::Sound) return {};
    return {block.end, markUnvouched && !Vouches(block, next)};
}
}  // namespace

// Every track ends with the end-of-track event (FF 2F 00), which makes its
// length believable: "MThd" in a document or a library comes with lengths
// of anything. The walk vouches for the header and the whole tracks; a track
// cut by the source, one without its end event and bytes that are no track
// where one should start end it, and the file is kept cut short there. A
// header whose first track is no track is dropped.
std::optional<Detection> DetectMidi(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kMidiHeader];
    src.Read(s, h, sizeof h);
    if (BeI32(h + 4) != 6) return std::nullopt;
    const int tracks = Be16(h + 10);
    ChainWalk walk(c.memo ? &c.memo->midi : nullptr, s);
    const auto link = [&](std::int64_t q) { return MidiLink(src, q); };
    std::int64_t position = s + kMidiHeader;
    for (std::int64_t i = 0; i < tracks;) {
        const ChainMemo::Landing landing = walk.Reach(position, ChainWalk::kNoLimit, tracks - i);
        position = landing.at;
        i += landing.passed;
        if (i == tracks) break;
        const TrackAt track = ReadTrack(src, position);
        if (track.kind == Track::Bad && position == s + kMidiHeader) {
            walk.Rejected(position, link);
            return std::nullopt;
        }
        if (track.kind != Track::Whole) {
            walk.CutOff(position, link);
            // A track with no head ends the file before it; one cut or
            // damaged may hold bytes of the file up to its stated end.
            const std::int64_t limit = track.kind == Track::Bad ? position : track.end;
            return CutShort(ScanKind::Midi, s, position, track.kind == Track::CutBySource ? src.Length() : limit);
        }
        walk.Pass(false);
        position = track.end;
        ++i;
    }
    return Found(ScanKind::Midi, s, position - s);
}

// The header's check value is the version's complement plus 1234h, and its
// size is where the blocks begin, after the header. The walk vouches for
// the header and each block that the block where it ends vouches for. The
// first block that none vouches for (a sound block followed by the
// terminator, continued samples or bytes no block starts with, or one the
// source cuts) is where the file may have been cut: the scan looks into it
// and into what follows, and the first file it finds there ends the voice
// file. The walk goes on over the blocks as far as their ends land on other
// blocks, to the terminator or to where the cut shows. A header followed by
// no block is dropped.
std::optional<Detection> DetectVoc(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kVocHeader];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), kVocId.size()) != kVocId) return std::nullopt;
    const std::uint16_t headerSize = Le16(h + 20);
    const std::uint16_t version = Le16(h + 22);
    if (headerSize < kVocHeader || Le16(h + 24) != static_cast<std::uint16_t>(~version + kVocCheckAdd))
        return std::nullopt;
    std::int64_t position = s + headerSize;
    BlockAt block = ReadBlock(src, position);
    if (block.kind == Block::Bad) return std::nullopt;
    // The blocks vouched for, over the memo's chains whose unvouched blocks are marked.
    ChainWalk walk(c.memo ? &c.memo->voc : nullptr, s);
    bool stepped = false;
    for (;;) {
        if (block.kind == Block::Terminator) return Found(ScanKind::Voc, s, block.end - s);
        if (block.kind != Block::Sound) return CutShort(ScanKind::Voc, s, position, src.Length());
        const std::int64_t at = walk.Skip(position);
        if (at != position) {
            position = at;
            block = ReadBlock(src, position);
            continue;
        }
        const BlockAt next = ReadBlock(src, block.end);
        // A block of its type's fixed length before the terminator is the file's last.
        if (next.kind == Block::Terminator && !block.freeLength()) return Found(ScanKind::Voc, s, next.end - s);
        if (!Vouches(block, next)) break;
        walk.Pass(false);
        stepped = true;
        position = block.end;
        block = next;
    }
    const std::int64_t vouched = position;
    if (stepped) walk.Rejected(position, [&](std::int64_t q) { return VocLink(src, q, true); });
    // sox states the length of a sound block of the newer type 8 bytes short
    // (the fields before the samples counted as 4): the stated end lands in
    // the samples, which lead to no chain of blocks, and the terminator lies
    // 8 bytes past it.
    if (block.type == 9) {
        const BlockAt next = ReadBlock(src, block.end);
        const Block after = next.kind == Block::Sound ? ReadBlock(src, next.end).kind : Block::Bad;
        const bool chained = next.kind == Block::Terminator || next.kind == Block::CutBySource ||
                             after == Block::Sound || after == Block::Terminator;
        if (!chained && ReadBlock(src, block.end + kSoxShortBy).kind == Block::Terminator)
            return CutShort(ScanKind::Voc, s, vouched, block.end + kSoxShortBy + 1);
    }
    // Where the file ends, over blocks that vouch for nothing.
    ChainWalk rest(c.memo ? &c.memo->vocUnvouched : nullptr, s);
    const auto link = [&](std::int64_t q) { return VocLink(src, q, false); };
    for (;;) {
        const std::int64_t at = rest.Skip(position);
        if (at != position) {
            position = at;
            block = ReadBlock(src, position);
        }
        if (block.kind != Block::Sound) return CutShort(ScanKind::Voc, s, vouched, src.Length());
        const BlockAt next = ReadBlock(src, block.end);
        if (next.kind != Block::Sound) {
            rest.CutOff(position, link);
            const std::int64_t limit = next.kind == Block::Terminator ? next.end
                                       : next.kind == Block::Bad      ? block.end
                                                                      : src.Length();
            return CutShort(ScanKind::Voc, s, vouched, limit);
        }
        rest.Pass(false);
        position = block.end;
        block = next;
    }
}

}  // namespace cvc::scanner

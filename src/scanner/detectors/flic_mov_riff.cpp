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
constexpr std::int64_t kFlicChunkHead = 6;
constexpr std::uint16_t kFlicPrefixChunk = 0xF100;
constexpr std::uint16_t kFlicFrameChunk = 0xF1FA;
constexpr std::int64_t kAtomTypeAt = 4;
constexpr std::int64_t kAtomHead = 8;
constexpr std::int64_t kRiffHeader = 12;
constexpr std::int64_t kRiffChunkHead = 8;
constexpr std::int64_t kWaveFormat = 16;  // the PCM "fmt " chunk; other codings are longer
constexpr std::int64_t kWaveDataOverrun = 8;
constexpr std::uint64_t kLargestAtom = std::uint64_t{1} << 62;  // keeps the sums of sizes in range

// The animation's own chunks; the first is a prefix or a frame. The others
// are the segment table, the Huffman table and the script of later players.
bool IsFlicChunk(std::uint16_t type, bool first) {
    if (type == kFlicPrefixChunk || type == kFlicFrameChunk) return true;
    return !first && (type == 0xF1E0 || type == 0xF1FB || type == 0xF1FC);
}

bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Where the atom whose 8-byte head is `h` ends; -1 unless its size covers
// the head and its type is printable.
std::int64_t AtomEnd(const std::uint8_t* h, std::int64_t q) {
    const std::int64_t size = Be32(h);
    if (size < kAtomHead || !std::all_of(h + 4, h + 8, IsPrintable)) return -1;
    return q + size;
}

ChainLink AtomLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead];
    src.Read(q, h, sizeof h);
    return {AtomEnd(h, q)};
}

// Whether [from, end) is a chain of atoms, as the movie atom holds its
// header and tracks; at least one, and those the source cuts off are not
// there to check. Many nested movies lead to one movie atom.
bool HoldsAtoms(SourceReader& src, std::int64_t from, std::int64_t end, ChainMemo* memo, std::int64_t candidate) {
    if (end - from < kAtomHead) return false;
    ChainWalk walk(memo, candidate);
    for (std::int64_t q = from;;) {
        q = walk.Skip(q, end);
        if (q >= end || !src.Within(q, kAtomHead)) return true;
        std::uint8_t h[kAtomHead];
        src.Read(q, h, sizeof h);
        const std::int64_t next = AtomEnd(h, q);
        if (next < 0 || next > end) {
            walk.Rejected(q, [&](std::int64_t at) { return AtomLink(src, at); });
            return false;
        }
        walk.Pass(false);
        q = next;
    }
}

bool IsTopLevelAtom(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"moov", "mdat", "free", "skip", "wide", "pnot", "PICT", "uuid",
                                                  "ftyp", "meta", "pdin", "moof", "mfra", "junk", "sidx"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Where the chunk whose 6-byte head is `chunk` ends; -1 when it is none of
// the animation's chunks or its size does not cover its head.
std::int64_t FlicChunkEnd(const std::uint8_t* chunk, std::int64_t q, bool first) {
    const std::int64_t chunkSize = Le32(chunk);
    if (!IsFlicChunk(Le16(chunk + 4), first) || chunkSize < kFlicChunkHead) return -1;
    return q + chunkSize;
}

// An animation's chunks after its first.
ChainLink FlicLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kFlicChunkHead)) return {};
    std::uint8_t chunk[kFlicChunkHead];
    src.Read(q, chunk, sizeof chunk);
    return {FlicChunkEnd(chunk, q, false)};
}

// A movie's top-level atom whose first 16 bytes `h` were read at q: its size,
// 64-bit when the size field is 1, covers its header. Size -1: no atom.
struct MovieAtom {
    std::int64_t size = -1;
    std::int64_t head = kAtomHead;
};
MovieAtom ReadMovieAtom(SourceReader& src, std::int64_t q, const std::uint8_t* h) {
    MovieAtom atom;
    std::int64_t size = Be32(h);
    if (size == 1) {
        if (!src.Within(q, kAtomHead + 8)) return {};
        const std::uint64_t wide = (static_cast<std::uint64_t>(Be32(h + 8)) << 32) | Be32(h + 12);
        if (wide > kLargestAtom) return {};
        size = static_cast<std::int64_t>(wide);
        atom.head += 8;
    }
    if (size < atom.head) return {};
    atom.size = size;
    return atom;
}

// A movie's atoms after its first, up to its movie atom.
ChainLink MovLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead + 8];
    src.Read(q, h, sizeof h);
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    if (!IsTopLevelAtom(type) || type == "moov") return {};
    const MovieAtom atom = ReadMovieAtom(src, q, h);
    return {atom.size < 0 ? -1 : q + atom.size};
}

// A RIFF form's chunk whose 8-byte head `chunk` was read at q: a printable
// ID, a length and a pad byte after an odd length. A WAVE's "fmt " and
// "data" change a walk's course.
ChainLink RiffChunk(const std::uint8_t* chunk, std::int64_t q, bool wave) {
    if (!std::all_of(chunk, chunk + 4, IsPrintable)) return {};
    const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
    const std::int64_t length = Le32(chunk + 4);
    return {q + kRiffChunkHead + length + (length & 1), wave && (id == "fmt " || id == "data")};
}

// A RIFF form's chunks after its first.
ChainLink RiffLink(SourceReader& src, std::int64_t q, bool wave) {
    if (!src.Within(q, kRiffChunkHead)) return {};
    std::uint8_t chunk[kRiffChunkHead];
    src.Read(q, chunk, sizeof chunk);
    return RiffChunk(chunk, q, wave);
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
    // frames) must fill the stated size exactly. Those the source cuts off
    // are not there to check.
    const std::int64_t end = p + size;
    const std::int64_t first = p + kFlicHeader;
    ChainWalk walk(c.memo ? &c.memo->flic : nullptr, s);
    std::int64_t q = first;
    for (;;) {
        if (q != first) q = walk.Skip(q, end);
        if (q >= end || !c.source.Within(q, kFlicChunkHead)) break;
        std::uint8_t chunk[kFlicChunkHead];
        c.source.Read(q, chunk, sizeof chunk);
        const std::int64_t next = FlicChunkEnd(chunk, q, q == first);
        if (next < 0 || next > end) {
            walk.Rejected(q, [&](std::int64_t at) { return FlicLink(c.source, at); });
            return std::nullopt;
        }
        if (q != first) walk.Pass(false);
        q = next;
    }
    Detection d = Found(ScanKind::Flic, p, size);
    if (type == 0xAF11) {
        d.typeCode = 202;
        d.extension = ".fli";
    }
    return d;
}

// The movie starts with its "mdat" atom and goes on with the atoms that
// follow it while each is a top-level atom of a movie (the size, 64-bit
// when the size field is 1, covers its header), up to its movie atom
// ("moov"): what follows that belongs to the next file, such as a second
// movie stored right after this one. Without a movie atom, the bytes before
// an "mdat" in text or random bytes would give a movie of any size. A movie
// the source cuts short ends with the end of the source.
std::optional<Detection> DetectMOV(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kAtomTypeAt;
    if (p < 0) return std::nullopt;
    const std::int64_t length = src.Length();
    ChainWalk walk(c.memo ? &c.memo->mov : nullptr, s);
    std::int64_t q = p;
    bool movie = false;
    for (;;) {
        if (q != p) q = walk.Skip(q);
        if (!src.Within(q, kAtomHead)) break;
        std::uint8_t h[kAtomHead + 8];
        src.Read(q, h, sizeof h);
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        if (q != p && !IsTopLevelAtom(type)) break;
        const MovieAtom atom = ReadMovieAtom(src, q, h);
        if (atom.size < 0) break;
        if (type == "moov") {
            if (!HoldsAtoms(src, q + atom.head, q + atom.size, c.memo ? &c.memo->movieAtoms : nullptr, s)) {
                walk.Rejected(q, [&](std::int64_t at) { return MovLink(src, at); });
                return std::nullopt;
            }
            movie = true;
            q += atom.size;
            break;
        }
        if (q != p) walk.Pass(false);
        q += atom.size;
        if (q >= length) break;
    }
    if (!movie || q == p) {
        walk.Rejected(q, [&](std::int64_t at) { return MovLink(src, at); });
        return std::nullopt;
    }
    return Found(ScanKind::Mov, p, q - p);
}

// The chunks are walked from the form type on: a printable ID and a length,
// a pad byte after an odd length, each chunk inside the RIFF's length (but
// for a WAVE's data, which may end a few bytes past it). A WAVE has its
// "fmt " (16 bytes or more) before its "data"; an AVI opens
// with a "LIST". "RIFF" and "WAVE" four characters apart in a text or a
// library's messages spell a length of hundreds of megabytes that no chain
// of chunks fills. A file the source cuts short is believed once what its
// kind needs lies inside the source.
std::optional<Detection> DetectRIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kRiffHeader];
    src.Read(s, h, sizeof h);
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    ScanKind kind;
    if (form == "AVI ") kind = ScanKind::Avi;
    else if (form == "WAVE") kind = ScanKind::Wave;
    else return std::nullopt;
    const std::int64_t length = LeI32(h + 4);
    if (length < 4) return std::nullopt;
    const std::int64_t end = s + 8 + length;
    const bool wave = kind == ScanKind::Wave;
    const std::int64_t first = s + kRiffHeader;
    ChainWalk walk(c.memo ? (wave ? &c.memo->wave : &c.memo->avi) : nullptr, s);
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return RiffLink(src, q, wave); });
        return std::optional<Detection>();
    };
    bool format = false;
    std::int64_t q = first;
    for (;;) {
        if (q != first) q = walk.Skip(q, end);
        if (q + kRiffChunkHead > end) break;
        if (!src.Within(q, kRiffChunkHead)) {
            // Cut by the source: an AVI whose LIST was seen, never a WAVE before its data.
            if (wave || q == first) return rejected(q);
            return Found(kind, s, length + 8);
        }
        std::uint8_t chunk[kRiffChunkHead];
        src.Read(q, chunk, sizeof chunk);
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        const std::int64_t chunkLength = Le32(chunk + 4);
        const ChainLink link = RiffChunk(chunk, q, wave);
        if (link.next < 0) return rejected(q);
        const std::int64_t chunkEnd = q + kRiffChunkHead + chunkLength;
        // Some sounds state a RIFF length a few bytes short of their data's
        // end: the sound is whole all the same, and ends with its data.
        if (wave && format && id == "data" && chunkEnd > end && chunkEnd <= end + kWaveDataOverrun)
            return Found(kind, s, chunkEnd - s);
        if (chunkEnd > end) return rejected(q);
        if (!wave && q == first && id != "LIST") return rejected(q);
        if (wave && id == "fmt ") {
            if (chunkLength < kWaveFormat) return rejected(q);
            format = true;
        }
        if (wave && id == "data") return format ? Found(kind, s, length + 8) : rejected(q);
        if (q != first) walk.Pass(link.marked);
        q = link.next;
    }
    if (wave) return rejected(q);
    return Found(kind, s, length + 8);
}

}  // namespace cvc::scanner

// Animations and RIFF files whose size comes from their header: FLIC (the
// type AF11, AF12, AF30 or AF44 four bytes into a 128-byte header that starts
// with the size, then chunks), QuickTime movies found by their "mdat" atom
// (big-endian size before the type) and RIFF "AVI " or "WAVE" forms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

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
constexpr std::int64_t kFileTypeAtom = 16;  // at least the major brand and its version
// How far before its data a movie's file type atom is looked for: the atoms
// between them are placeholders and metadata of a few kilobytes.
constexpr std::int64_t kMovieLeadReach = 64 * 1024;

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
        if (q >= end) return true;
        if (!src.Within(q, kAtomHead)) {
            walk.CutOff(q, [&](std::int64_t at) { return AtomLink(src, at); });
            return true;
        }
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

// Whether an atom after a movie's "mdat" may still be one of the movie's
// own: a file type atom only ever opens a file, the next one.
bool GoesOnMovie(std::string_view type) { return IsTopLevelAtom(type) && type != "ftyp"; }

// A movie's atoms after its first, up to its movie atom.
ChainLink MovLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead + 8];
    src.Read(q, h, sizeof h);
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    if (!GoesOnMovie(type) || type == "moov") return {};
    const MovieAtom atom = ReadMovieAtom(src, q, h);
    return {atom.size < 0 ? -1 : q + atom.size};
}

// Whether the WAVE format chunk whose data starts at q describes a sound:
// channels, a sampling rate and a block alignment. A library's header
// template, whose writer fills them in, has zeros there.
bool DescribesSound(SourceReader& src, std::int64_t q) {
    std::uint8_t f[kWaveFormat];
    if (!src.Read(q, f, sizeof f)) return false;
    const std::uint16_t channels = Le16(f + 2);
    const std::uint32_t rate = Le32(f + 4);
    const std::uint16_t blockAlign = Le16(f + 12);
    return channels != 0 && rate != 0 && blockAlign != 0;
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
        if (q >= end) break;
        if (!c.source.Within(q, kFlicChunkHead)) {
            walk.CutOff(q, [&](std::int64_t at) { return FlicLink(c.source, at); });
            break;
        }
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

// The offset of the last "ftyp" that ends by p, looked for no further back
// than the reach; -1 when there is none. The memo keeps how far the search
// went, so that the candidates of a scan, which come in order, search each
// byte once.
std::int64_t LastFileType(DetectContext& c, std::int64_t p) {
    const std::int64_t from = std::max<std::int64_t>(0, p - kMovieLeadReach);
    std::int64_t searchFrom = from;
    std::int64_t last = -1;
    MovieLeadMemo* memo = c.memo ? &c.memo->movieLead : nullptr;
    if (memo && memo->searchedTo >= 0 && memo->searchedTo <= p) {
        // A "ftyp" that the last search saw cut by its end starts up to 3 bytes before it.
        searchFrom = std::max(from, memo->searchedTo - 3);
        last = memo->fileType;
    }
    if (p - searchFrom >= 4) {
        std::string bytes(static_cast<std::size_t>(p - searchFrom), '\0');
        c.source.Read(searchFrom, bytes.data(), bytes.size());
        if (const auto at = bytes.rfind("ftyp"); at != std::string::npos)
            last = searchFrom + static_cast<std::int64_t>(at);
    }
    if (memo) {
        if (memo->fileType != last) memo->chainAt = -1;
        memo->searchedTo = p;
        memo->fileType = last;
    }
    return last >= from ? last : -1;
}

// Where the movie whose "mdat" atom starts at p begins: at its file type
// atom when the top-level atoms after it chain exactly up to p, each of a
// printable type and a size that covers its head (placeholders such as
// "wide", "free" or "skip", a player's profile or XMP metadata in "uuid"
// atoms). The chain from one file type atom does not depend on p: it stops
// at the first "mdat", so the memo follows it once for all the candidates
// after it.
std::int64_t MovieStart(DetectContext& c, std::int64_t p) {
    const std::int64_t typeAt = LastFileType(c, p);
    if (typeAt < kAtomTypeAt) return p;
    const std::int64_t start = typeAt - kAtomTypeAt;
    MovieLeadMemo own;
    MovieLeadMemo& lead = c.memo ? c.memo->movieLead : own;
    if (lead.chainAt < 0) {
        lead.chainAt = start;
        lead.chainEnded = false;
    }
    while (!lead.chainEnded && lead.chainAt < p) {
        std::uint8_t h[kAtomHead + 8];
        c.source.Read(lead.chainAt, h, sizeof h);
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        const bool fileType = lead.chainAt == start;
        const std::int64_t size = fileType ? Be32(h) : ReadMovieAtom(c.source, lead.chainAt, h).size;
        const bool printable = std::all_of(h + 4, h + 8, IsPrintable);
        if (fileType ? type != "ftyp" || size < kFileTypeAtom
                     : !printable || type == "mdat" || size < kAtomHead) {
            lead.chainEnded = true;
            break;
        }
        lead.chainAt += size;
    }
    return lead.chainAt == p ? start : p;
}

// The movie starts with its "mdat" atom and goes on with the atoms that
// follow it while each is a top-level atom of a movie (the size, 64-bit
// when the size field is 1, covers its header), up to its movie atom
// ("moov"): what follows that belongs to the next file, such as a second
// movie stored right after this one. A file type atom ("ftyp") opens the
// next file too: an "mdat" that no "moov" follows, as in a movie whose
// "moov" comes first, does not take the atoms of the movie after it.
// Without a movie atom, the bytes before an "mdat" in text or random bytes
// would give a movie of any size. A movie the source cuts short ends with
// the end of the source. A movie written the usual way opens with a file
// type atom and other atoms before its "mdat", and its chunk offsets count
// from that first atom: it starts there.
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
        if (q != p && !GoesOnMovie(type)) break;
        const MovieAtom atom = ReadMovieAtom(src, q, h);
        if (atom.size < 0) break;
        if (type == "moov") {
            if (!HoldsAtoms(src, q + atom.head, q + atom.size, c.memo ? &c.memo->movieAtoms : nullptr, s)) {
                walk.Rejected(q, [&](std::int64_t at) { return MovLink(src, at); });
                return std::nullopt;
            }
            movie = true;
            if (q + atom.size > length) walk.CutOff(q, [&](std::int64_t at) { return MovLink(src, at); });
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
    const std::int64_t start = MovieStart(c, p);
    return Found(ScanKind::Mov, start, q - start);
}

// The size of the RIFF form of the given length at s, its chunks walked
// from the form type on: a printable ID and a length, a pad byte after an
// odd length, each chunk inside the form's length (but for a WAVE's data,
// which may end a few bytes past it). A WAVE has its "fmt " (16 bytes or
// more) before its "data"; any other form opens with a "LIST". A form the
// source cuts short is believed once what its kind needs lies inside the
// source. Nothing when the chunks do not fit; the walk is told.
std::optional<std::int64_t> WalkRiffForm(SourceReader& src, std::int64_t s, std::int64_t length, bool wave,
                                         ChainWalk& walk) {
    // A writer that cannot go back to fill in the lengths (a sound written
    // to a pipe) leaves its marks for "unknown" in the form's and the
    // data's: a WAVE whose form length is such a mark ends where its data
    // ends, or, when that is a mark too, nobody knows where.
    const bool unknownEnd = wave && length >= kUnknownLength;
    const std::int64_t end = unknownEnd ? s + kUnknownSize : s + 8 + length;
    const std::int64_t first = s + kRiffHeader;
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return RiffLink(src, q, wave); });
        return std::optional<std::int64_t>();
    };
    bool format = false;
    std::int64_t q = first;
    for (;;) {
        if (q != first) q = walk.Skip(q, end);
        if (q + kRiffChunkHead > end) break;
        if (!src.Within(q, kRiffChunkHead)) {
            // Cut by the source: an AVI whose LIST was seen, never a WAVE before its data.
            if (wave || q == first) return rejected(q);
            walk.CutOff(q, [&](std::int64_t at) { return RiffLink(src, at, wave); });
            return length + 8;
        }
        std::uint8_t chunk[kRiffChunkHead];
        src.Read(q, chunk, sizeof chunk);
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        const std::int64_t chunkLength = Le32(chunk + 4);
        const ChainLink link = RiffChunk(chunk, q, wave);
        if (link.next < 0) return rejected(q);
        const std::int64_t chunkEnd = q + kRiffChunkHead + chunkLength;
        const bool data = wave && format && id == "data";
        // Some sounds state a RIFF length a few bytes short of their data's
        // end: the sound is whole all the same, and ends with its data.
        if (data && chunkEnd > end && chunkEnd <= end + kWaveDataOverrun) return chunkEnd - s;
        // A data length that is a mark runs past any form's end, and so does
        // the data of a sound that the source cuts short.
        const bool unknownData = data && chunkLength >= kUnknownLength;
        const bool cutData = data && end > src.Length() && chunkEnd > src.Length();
        if (chunkEnd > end && !unknownData && !cutData) return rejected(q);
        if (!wave && q == first && id != "LIST") return rejected(q);
        if (wave && id == "fmt ") {
            if (chunkLength < kWaveFormat || !DescribesSound(src, q + kRiffChunkHead)) return rejected(q);
            format = true;
        }
        if (wave && id == "data") {
            if (!format) return rejected(q);
            std::int64_t size = std::max(end, chunkEnd) - s;
            if (unknownData) size = unknownEnd ? kUnknownSize : length + 8;
            else if (unknownEnd) size = chunkEnd - s;
            if (size > src.Length() - s) walk.CutOff(q, [&](std::int64_t at) { return RiffLink(src, at, wave); });
            return size;
        }
        if (q != first) walk.Pass(link.marked);
        q = link.next;
    }
    if (wave) return rejected(q);
    return length + 8;
}

// An AVI of more than 1 GiB goes on in "RIFF" forms of type "AVIX", one
// right after the other, each of them walked as the first form is; the
// finding ends before the first that does not fit. Each is walked once for
// the finding that it ends, so no memo spares those walks.
std::int64_t AviExtensionsEnd(SourceReader& src, std::int64_t end) {
    for (;;) {
        if (!src.Within(end, kRiffHeader)) return end;
        std::uint8_t h[kRiffHeader];
        src.Read(end, h, sizeof h);
        const std::int64_t length = LeI32(h + 4);
        if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVIX", 4) != 0 || length < 4) return end;
        ChainWalk unmemoized(nullptr, end);
        const std::optional<std::int64_t> size = WalkRiffForm(src, end, length, false, unmemoized);
        if (!size) return end;
        end += *size;
    }
}

// "RIFF" and "WAVE" four characters apart in a text or a library's messages
// spell a length of hundreds of megabytes that no chain of chunks fills.
std::optional<Detection> DetectRIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kRiffHeader];
    src.Read(s, h, sizeof h);
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    ScanKind kind;
    if (form == "AVI ") kind = ScanKind::Avi;
    else if (form == "WAVE") kind = ScanKind::Wave;
    else return std::nullopt;
    // The length is unsigned: the marks for "unknown" of ffmpeg and
    // timidity (0xFFFFFFFF) and lame (0x80000023) lie past 2^31.
    const std::int64_t length = Le32(h + 4);
    if (length < 4) return std::nullopt;
    const bool wave = kind == ScanKind::Wave;
    ChainWalk walk(c.memo ? (wave ? &c.memo->wave : &c.memo->avi) : nullptr, s);
    const std::optional<std::int64_t> size = WalkRiffForm(src, s, length, wave, walk);
    if (!size) return std::nullopt;
    if (wave) return Found(kind, s, *size);
    return Found(kind, s, AviExtensionsEnd(src, s + *size) - s);
}

}  // namespace cvc::scanner

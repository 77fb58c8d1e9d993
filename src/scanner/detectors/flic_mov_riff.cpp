// Animations and RIFF files whose size comes from their header: FLIC (the
// type AF11, AF12, AF30 or AF44 four bytes into a 128-byte header that starts
// with the size, then chunks), QuickTime movies found by their "mdat" atom
// (big-endian size before the type) and RIFF "AVI " or "WAVE" forms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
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

// An atom that a movie atom holds, when the one at its end is an atom too:
// the chain of atoms each of which lands on another goes on from it.
ChainLink AtomLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead];
    src.Read(q, h, sizeof h);
    const std::int64_t next = AtomEnd(h, q);
    if (next < 0 || !src.Within(next, kAtomHead)) return {};
    src.Read(next, h, sizeof h);
    if (AtomEnd(h, next) < 0) return {};
    return {next};
}

// How far a walk over a list of chunks or atoms got: the chunks that landed
// on a chunk that checks (or on the list's end) are vouched for; the walk
// stops at the first chunk that does not, or where the source cuts it.
struct ListWalk {
    bool whole = false;    // the chunks fill the list, and the source holds it
    bool foreign = false;  // stopped at bytes its format does not allow, not by the source
    bool landed = false;   // some chunk landed on one that checks, or on the list's end
    std::int64_t vouched = 0;
    std::int64_t limit = 0;  // where the cut shows
};

// The atoms that a movie atom holds in [from, end): its header and tracks,
// each landing on the next inside it. Nothing when the first of them is no
// atom of the list (the movie atom holds none). Many nested movies lead to
// one movie atom, whose atoms the memo then walks once.
std::optional<ListWalk> WalkAtoms(SourceReader& src, std::int64_t from, std::int64_t end, ChainMemo* memo,
                                  std::int64_t candidate) {
    const std::int64_t length = src.Length();
    if (end - from < kAtomHead) return std::nullopt;
    if (!src.Within(from, kAtomHead)) return ListWalk{false, false, true, from, end};
    std::uint8_t h[kAtomHead];
    src.Read(from, h, sizeof h);
    const std::int64_t firstEnd = AtomEnd(h, from);
    if (firstEnd < 0 || firstEnd > end) return std::nullopt;
    // Whether the atom at q runs past the movie atom.
    const auto runsPast = [&](std::int64_t q) {
        std::uint8_t a[kAtomHead];
        src.Read(q, a, sizeof a);
        return AtomEnd(a, q) > end;
    };
    ChainWalk walk(memo, candidate);
    const auto link = [&](std::int64_t at) { return AtomLink(src, at); };
    const auto stop = [&](std::int64_t at, ListWalk w) {
        walk.CutOff(at, link);
        return w;
    };
    for (std::int64_t q = from;;) {
        if (q != from) {
            // The memo's chains go on over atoms that run past this movie
            // atom: the walk stops before such a one, not on it.
            ChainMemo::Landing landing = walk.Reach(q, end);
            if (landing.at != q && landing.at != end && runsPast(landing.at))
                landing = walk.Reach(q, end, landing.passed - 1);
            if (landing.at != q) {
                q = landing.at;
                if (q == end) return ListWalk{true, false, true, end, end};
                src.Read(q, h, sizeof h);
            }
        }
        const std::int64_t next = AtomEnd(h, q);
        if (next > length) return stop(q, {false, false, true, q + kAtomHead, next});
        if (next == end) return ListWalk{true, false, true, end, end};
        if (!src.Within(next, kAtomHead)) return stop(q, {false, false, true, next, end});
        std::uint8_t after[kAtomHead];
        src.Read(next, after, sizeof after);
        const std::int64_t afterEnd = AtomEnd(after, next);
        // It lands on bytes that open no atom of the movie atom: the bytes are not the movie's from there on.
        if (afterEnd < 0 || afterEnd > end) return stop(q, {false, true, true, q + kAtomHead, next});
        if (q != from) walk.Pass(false);
        std::memcpy(h, after, sizeof h);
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

// A movie's atoms after its first, up to its movie atom, while the source
// holds the head of the atom after each.
ChainLink MovLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead + 8];
    src.Read(q, h, sizeof h);
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    if (!GoesOnMovie(type) || type == "moov") return {};
    const MovieAtom atom = ReadMovieAtom(src, q, h);
    if (atom.size < 0 || !src.Within(q + atom.size, kAtomHead)) return {};
    return {q + atom.size};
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

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool IsLetter(std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Whether `id` may open a chunk of an AVI's list: any printable ID, but in a
// movie list ("movi", "rec ") only a stream's chunk (its number in two
// digits, then two letters: "00dc", "00db", "01wb", "00pc"), a stream's
// index ("ix00"), "JUNK" or a "LIST".
bool FitsList(const std::uint8_t* id, bool movie) {
    if (!movie) return std::all_of(id, id + 4, IsPrintable);
    if (IsDigit(id[0]) && IsDigit(id[1]) && IsLetter(id[2]) && IsLetter(id[3])) return true;
    if (id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3])) return true;
    return std::memcmp(id, "JUNK", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
}

// Where the chunk whose head `h` was read at q ends, its pad byte included.
std::int64_t RiffChunkEnd(const std::uint8_t* h, std::int64_t q) {
    const std::int64_t length = Le32(h + 4);
    return q + kRiffChunkHead + length + (length & 1);
}

// Where a chunk of an AVI's list that ends at `end` ends. A writer that
// cannot go back to fill in the lengths (ffmpeg writing to a pipe) leaves
// its mark for "unknown" in the form's and the movie list's: such a chunk
// runs on to the end of its list.
std::int64_t ListChunkEnd(const std::uint8_t* h, std::int64_t q, std::int64_t end) {
    if (Le32(h + 4) >= kUnknownLength) return std::max(end, q + kRiffChunkHead);
    return RiffChunkEnd(h, q);
}

// A chunk of an AVI's list, when the one at its end may open a chunk too.
ChainLink ListLink(SourceReader& src, std::int64_t q, bool movie) {
    if (!src.Within(q, kRiffChunkHead)) return {};
    std::uint8_t h[kRiffChunkHead];
    src.Read(q, h, sizeof h);
    if (!FitsList(h, movie)) return {};
    const std::int64_t next = RiffChunkEnd(h, q);
    if (!src.Within(next, kRiffChunkHead)) return {};
    src.Read(next, h, sizeof h);
    if (!FitsList(h, movie)) return {};
    return {next};
}

// Lists inside lists that a walk goes into: a movie list's "rec " lists, the
// header list's stream lists.
constexpr int kListDepth = 3;

ListWalk WalkList(SourceReader& src, std::int64_t from, std::int64_t end, bool movie, DetectorMemo* memo,
                  std::int64_t candidate, int depth);

// The walk of a list stopped at the chunk whose head `h` was read at q: the
// source cuts it, or it ends at `next` on bytes that open no chunk. Its head
// is vouched for; when it is a list, the walk goes on inside it, and what
// that walk vouches for is too. A list whose first chunk does not check is
// taken for a chunk like any other.
ListWalk StopAt(SourceReader& src, std::int64_t q, const std::uint8_t* h, std::int64_t next, ListWalk stopped,
                DetectorMemo* memo, std::int64_t candidate, int depth) {
    const std::int64_t length = Le32(h + 4);
    if (depth >= kListDepth || std::memcmp(h, "LIST", 4) != 0 || length < 4 || !src.Within(q, kRiffHeader))
        return stopped;
    std::uint8_t type[4];
    src.Read(q + kRiffChunkHead, type, sizeof type);
    const bool movie = std::memcmp(type, "movi", 4) == 0 || std::memcmp(type, "rec ", 4) == 0;
    const std::int64_t end = std::min(q + kRiffChunkHead + length, next);
    ListWalk inside = WalkList(src, q + kRiffHeader, end, movie, memo, candidate, depth + 1);
    if (inside.whole) return {false, stopped.foreign, true, next, next};
    if (inside.foreign && !inside.landed) return stopped;
    inside.landed = inside.landed || stopped.landed;
    return inside;
}

// The chunks of an AVI's list in [from, end), each landing on the next:
// those of a movie list with the IDs such a list allows, the others with
// printable IDs, each inside the list. The first is read here; from the
// second on the memo may take the walk over chains of chunks it knows to the
// chunk where they stop.
ListWalk WalkList(SourceReader& src, std::int64_t from, std::int64_t end, bool movie, DetectorMemo* memo,
                  std::int64_t candidate, int depth) {
    const std::int64_t length = src.Length();
    // Room for no chunk: an empty list.
    if (end - from < kRiffChunkHead) return {end <= length, false, true, end <= length ? end : from, end};
    if (!src.Within(from, kRiffChunkHead)) return {false, false, false, from, end};
    std::uint8_t h[kRiffChunkHead];
    src.Read(from, h, sizeof h);
    if (!FitsList(h, movie)) return {false, true, false, from, from};
    // Whether the chunk at q runs past the list.
    const auto runsPast = [&](std::int64_t q) {
        std::uint8_t c[kRiffChunkHead];
        src.Read(q, c, sizeof c);
        return ListChunkEnd(c, q, end) > end;
    };
    ChainWalk walk(memo ? (movie ? &memo->aviMovie : &memo->avi) : nullptr, candidate);
    const auto link = [&](std::int64_t at) { return ListLink(src, at, movie); };
    for (std::int64_t q = from;;) {
        if (q != from) {
            // The memo's chains go on over chunks that run past this list:
            // the walk stops before such a one, not on it.
            ChainMemo::Landing landing = walk.Reach(q, end);
            if (landing.at != q && landing.at + kRiffChunkHead <= end && runsPast(landing.at))
                landing = walk.Reach(q, end, landing.passed - 1);
            if (landing.at != q) {
                q = landing.at;
                // Within a chunk's head of the list's end: the list ends there.
                if (q + kRiffChunkHead > end) {
                    if (end <= length) return {true, false, true, end, end};
                    walk.CutOff(q, link);
                    return {false, false, true, q, end};
                }
                src.Read(q, h, sizeof h);
            }
        }
        const std::int64_t next = ListChunkEnd(h, q, end);
        // The first chunk runs past its list: its length is not allowed.
        if (next > end) return {false, true, false, from, from};
        if (next > length) {
            walk.CutOff(q, link);
            return StopAt(src, q, h, next, {false, false, q != from, q + kRiffChunkHead, next}, memo, candidate, depth);
        }
        if (next + kRiffChunkHead > end) {
            if (end <= length) return {true, false, true, end, end};
            walk.CutOff(q, link);
            return {false, false, true, next, end};
        }
        if (!src.Within(next, kRiffChunkHead)) {
            walk.CutOff(q, link);
            return {false, false, true, next, end};
        }
        std::uint8_t after[kRiffChunkHead];
        src.Read(next, after, sizeof after);
        if (!FitsList(after, movie) || ListChunkEnd(after, next, end) > end) {
            walk.CutOff(q, link);
            return StopAt(src, q, h, next, {false, true, q != from, q + kRiffChunkHead, next}, memo, candidate, depth);
        }
        if (q != from) walk.Pass(false);
        std::memcpy(h, after, sizeof h);
        q = next;
    }
}

// A WAVE's data, whole in the source and ending inside its form at `next`
// (`unpadded` without its pad byte): the form goes on with a chunk of a
// printable ID that ends inside it (right after the data when its writer left
// the pad byte out), or has no room for one.
bool GoesOnAfterData(SourceReader& src, std::int64_t next, std::int64_t unpadded, std::int64_t end) {
    if (next + kRiffChunkHead > end) return true;
    for (const std::int64_t at : {next, unpadded}) {
        std::uint8_t h[kRiffChunkHead];
        src.Read(at, h, sizeof h);
        if (std::all_of(h, h + 4, IsPrintable) && at + kRiffChunkHead + static_cast<std::int64_t>(Le32(h + 4)) <= end)
            return true;
    }
    return false;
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
    // A chunk whose end lands on one of the animation's chunks, or on its
    // end, is vouched for. An animation that the source cuts, or whose walk
    // stops after a chunk it vouched for, is cut short there; one whose
    // first chunk lands on bytes that open no chunk is none.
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
    // Whether the chunk at q runs past the animation's end.
    const auto runsPast = [&](std::int64_t q) {
        std::uint8_t head[kFlicChunkHead];
        c.source.Read(q, head, sizeof head);
        return FlicChunkEnd(head, q, false) > end;
    };
    ChainWalk walk(c.memo ? &c.memo->flic : nullptr, s);
    const auto link = [&](std::int64_t at) { return FlicLink(c.source, at); };
    for (std::int64_t q = first;;) {
        if (q != first) {
            // The memo's chains go on over chunks that run past this
            // animation: the walk stops before such a one, not on it.
            ChainMemo::Landing landing = walk.Reach(q, end);
            if (landing.at != q && landing.at != end && runsPast(landing.at))
                landing = walk.Reach(q, end, landing.passed - 1);
            if (landing.at != q) {
                q = landing.at;
                if (q == end) return Animation(Found(ScanKind::Flic, p, size), type);
                c.source.Read(q, chunk, sizeof chunk);
            }
        }
        const std::int64_t next = FlicChunkEnd(chunk, q, q == first);
        if (next > length) {
            walk.CutOff(q, link);
            return cut(q + kFlicChunkHead, next);
        }
        if (next == end) return Animation(Found(ScanKind::Flic, p, size), type);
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
// would give a movie of any size. A movie written the usual way opens with
// a file type atom and other atoms before its "mdat", and its chunk offsets
// count from that first atom: it starts there.
//
// A movie cut short is found as far as its atoms vouch for it: each atom
// that lands on the next one (up to the end of its movie atom) is. Its movie
// atom cut by the source or by bytes that open no atom ends where that shows;
// a movie that the source cuts before its movie atom is kept when it opens
// with its file type atom.
std::optional<Detection> DetectMOV(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kAtomTypeAt;
    if (p < 0) return std::nullopt;
    const std::int64_t length = src.Length();
    ChainWalk walk(c.memo ? &c.memo->mov : nullptr, s);
    const auto link = [&](std::int64_t at) { return MovLink(src, at); };
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, link);
        return std::optional<Detection>();
    };
    for (std::int64_t q = p;;) {
        if (q != p) q = walk.Skip(q);
        std::uint8_t h[kAtomHead + 8];
        src.Read(q, h, sizeof h);
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        if (q != p && !GoesOnMovie(type)) return rejected(q);
        const MovieAtom atom = ReadMovieAtom(src, q, h);
        if (atom.size < 0) return rejected(q);
        const std::int64_t next = q + atom.size;
        if (type == "moov") {
            const auto atoms =
                WalkAtoms(src, q + atom.head, next, c.memo ? &c.memo->movieAtoms : nullptr, s);
            if (!atoms) return rejected(q);
            const std::int64_t start = MovieStart(c, p);
            if (atoms->whole) return Found(ScanKind::Mov, start, next - start);
            walk.CutOff(q, link);
            return CutShort(ScanKind::Mov, start, atoms->vouched, atoms->limit);
        }
        if (!src.Within(next, kAtomHead)) {
            walk.CutOff(q, link);
            const std::int64_t start = MovieStart(c, p);
            if (start == p) return std::nullopt;
            return next > length ? CutShort(ScanKind::Mov, start, q + atom.head, next)
                                 : CutShort(ScanKind::Mov, start, next, length);
        }
        if (q != p) walk.Pass(false);
        q = next;
    }
}

// A WAVE of the given form length at s, its chunks walked from the form
// type on: a printable ID and a length, a pad byte after an odd length, each
// chunk inside the form's length (but for the data, which may end a few
// bytes past it). Its "fmt " (16 bytes or more) comes before its "data".
// A sound whose data the source cuts short, or whose data lands on bytes
// that open no chunk of its form, is found cut short: the walk vouched for
// its chunks up to the data's head, and the sound goes on to the cut.
// Nothing when the chunks before the data do not fit; the walk is told.
std::optional<Detection> DetectWave(SourceReader& src, std::int64_t s, std::int64_t length, ChainWalk& walk) {
    // A writer that cannot go back to fill in the lengths (a sound written
    // to a pipe) leaves its marks for "unknown" in the form's and the
    // data's: a WAVE whose form length is such a mark ends where its data
    // ends, or, when that is a mark too, nobody knows where.
    const bool unknownEnd = length >= kUnknownLength;
    const std::int64_t end = unknownEnd ? s + kUnknownSize : s + 8 + length;
    const std::int64_t first = s + kRiffHeader;
    const auto link = [&](std::int64_t q) { return RiffLink(src, q, true); };
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, link);
        return std::optional<Detection>();
    };
    bool format = false;
    std::int64_t q = first;
    for (;;) {
        if (q != first) q = walk.Skip(q, end);
        if (q + kRiffChunkHead > end) break;
        // Cut by the source before its data: none of its sound is there.
        if (!src.Within(q, kRiffChunkHead)) return rejected(q);
        std::uint8_t chunk[kRiffChunkHead];
        src.Read(q, chunk, sizeof chunk);
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        const std::int64_t chunkLength = Le32(chunk + 4);
        const ChainLink chunkLink = RiffChunk(chunk, q, true);
        if (chunkLink.next < 0) return rejected(q);
        const std::int64_t chunkEnd = q + kRiffChunkHead + chunkLength;
        const bool data = format && id == "data";
        // Some sounds state a RIFF length a few bytes short of their data's
        // end: the sound is whole all the same, and ends with its data.
        if (data && chunkEnd > end && chunkEnd <= end + kWaveDataOverrun) return Found(ScanKind::Wave, s, chunkEnd - s);
        // A data length that is a mark runs past any form's end, and so does
        // the data of a sound that the source cuts short.
        const bool unknownData = data && chunkLength >= kUnknownLength;
        const bool cutData = data && end > src.Length() && chunkEnd > src.Length();
        if (chunkEnd > end && !unknownData && !cutData) return rejected(q);
        if (id == "fmt ") {
            if (chunkLength < kWaveFormat || !DescribesSound(src, q + kRiffChunkHead)) return rejected(q);
            format = true;
        }
        if (id == "data") {
            if (!format) return rejected(q);
            std::int64_t size = std::max(end, chunkEnd) - s;
            if (unknownData) size = unknownEnd ? kUnknownSize : length + 8;
            else if (unknownEnd) size = chunkEnd - s;
            const bool pastSource = size > src.Length() - s;
            if (pastSource) walk.CutOff(q, link);
            // Marks for "unknown": the sound runs on to the next finding.
            if (unknownData) return Found(ScanKind::Wave, s, size);
            const std::int64_t sound = q + kRiffChunkHead;
            if (pastSource) return CutShort(ScanKind::Wave, s, sound, s + size);
            if (!unknownEnd && !GoesOnAfterData(src, chunkLink.next, chunkEnd, end)) {
                walk.CutOff(q, link);
                return CutShort(ScanKind::Wave, s, sound, chunkLink.next);
            }
            return Found(ScanKind::Wave, s, size);
        }
        if (q != first) walk.Pass(chunkLink.marked);
        q = chunkLink.next;
    }
    return rejected(q);
}

// An AVI of more than 1 GiB goes on in "RIFF" forms of type "AVIX", one
// right after the other, each of them walked over its own chunks; the
// finding ends before the first that does not fit, and one that the source
// cuts short ends it, cut. Each is walked once for the finding that it ends,
// so no memo spares those walks.
Detection AviWithExtensions(SourceReader& src, std::int64_t s, std::int64_t end) {
    for (;;) {
        if (!src.Within(end, kRiffHeader)) return Found(ScanKind::Avi, s, end - s);
        std::uint8_t h[kRiffHeader];
        src.Read(end, h, sizeof h);
        const std::int64_t length = LeI32(h + 4);
        if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVIX", 4) != 0 || length < 4)
            return Found(ScanKind::Avi, s, end - s);
        const std::int64_t first = end + kRiffHeader;
        const std::int64_t formEnd = end + 8 + length;
        if (formEnd - first >= kRiffChunkHead) {
            std::uint8_t chunk[kRiffChunkHead];
            if (!src.Within(first, kRiffChunkHead)) return Found(ScanKind::Avi, s, end - s);
            src.Read(first, chunk, sizeof chunk);
            if (std::memcmp(chunk, "LIST", 4) != 0) return Found(ScanKind::Avi, s, end - s);
        }
        const ListWalk walk = WalkList(src, first, formEnd, false, nullptr, end, kListDepth);
        if (walk.foreign) return Found(ScanKind::Avi, s, end - s);
        if (!walk.whole) return CutShort(ScanKind::Avi, s, walk.vouched, walk.limit);
        end = formEnd;
    }
}

// An AVI opens with a "LIST" and its chunks each land on the next, up to
// the form's end. A form that the source cuts short, or whose walk stops at
// bytes that open no chunk, is cut short: the walk goes into the list where
// it stopped (the header list, the movie list with its frames and its "rec "
// lists), and the AVI is found over all that it vouched for. One whose walk
// vouched for no chunk before such bytes is none.
std::optional<Detection> DetectAvi(DetectContext& c, std::int64_t s, std::int64_t length) {
    SourceReader& src = c.source;
    const std::int64_t first = s + kRiffHeader;
    const std::int64_t end = s + 8 + length;
    if (end - first >= kRiffChunkHead) {
        std::uint8_t chunk[kRiffChunkHead];
        if (!src.Within(first, kRiffChunkHead)) return std::nullopt;
        src.Read(first, chunk, sizeof chunk);
        if (std::memcmp(chunk, "LIST", 4) != 0) return std::nullopt;
    }
    const ListWalk walk = WalkList(src, first, end, false, c.memo, s, 0);
    if (walk.whole) return AviWithExtensions(src, s, end);
    if (walk.foreign && !walk.landed) return std::nullopt;
    return CutShort(ScanKind::Avi, s, walk.vouched, walk.limit);
}

// "RIFF" and "WAVE" four characters apart in a text or a library's messages
// spell a length of hundreds of megabytes that no chain of chunks fills.
std::optional<Detection> DetectRIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kRiffHeader];
    src.Read(s, h, sizeof h);
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    if (form != "AVI " && form != "WAVE") return std::nullopt;
    // The length is unsigned: the marks for "unknown" of ffmpeg and
    // timidity (0xFFFFFFFF) and lame (0x80000023) lie past 2^31.
    const std::int64_t length = Le32(h + 4);
    if (length < 4) return std::nullopt;
    if (form == "AVI ") return DetectAvi(c, s, length);
    ChainWalk walk(c.memo ? &c.memo->wave : nullptr, s);
    return DetectWave(src, s, length, walk);
}

}  // namespace cvc::scanner

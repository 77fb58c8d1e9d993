// RIFF forms of type "AVI " (movies) or "WAVE" (sounds): a 12-byte header
// with the form's length, then chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "scanner/detectors/content_checks.h"
#include "scanner/detectors/detectors.h"
#include "scanner/detectors/riff_lists.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kRiffHeader = 12;
constexpr std::int64_t kRiffChunkHead = 8;
constexpr std::int64_t kWaveFormat = 16;  // the PCM "fmt " chunk; other codings are longer
constexpr std::int64_t kWaveDataOverrun = 8;

// Sampling rates above this are no sound's (a WAVE's "RIFF" read as one is
// over a billion).
constexpr std::uint32_t kMostRate = 1u << 24;

// Whether the WAVE format chunk whose data starts at q describes a sound:
// channels, a sampling rate and a block alignment. A library's header
// template, whose writer fills them in, has zeros there. A chunk that a cut
// split has the next file's first bytes there: in the codings known here,
// the rate is a sound's, and for samples stored as they are (integers,
// floating point, A-law, mu-law, or these in the extensible format) the
// byte rate is the rate's blocks.
bool DescribesSound(SourceReader& src, std::int64_t q) {
    std::uint8_t f[kWaveFormat];
    if (!src.Read(q, f, sizeof f)) return false;
    const std::uint16_t tag = Le16(f);
    const std::uint16_t channels = Le16(f + 2);
    const std::uint32_t rate = Le32(f + 4);
    const std::uint32_t byteRate = Le32(f + 8);
    const std::uint16_t blockAlign = Le16(f + 12);
    if (channels == 0 || rate == 0 || blockAlign == 0) return false;
    const bool plain = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
    const bool coded = tag == 2 || tag == 0x11 || tag == 0x50 || tag == 0x55;  // ADPCM, MPEG
    if ((plain || coded) && rate > kMostRate) return false;
    return !plain || byteRate == std::uint64_t{rate} * blockAlign;
}

// A RIFF form's chunk whose 8-byte head `chunk` was read at q: a printable
// ID, a length and a pad byte after an odd length. A WAVE's "fmt " and
// "data" change a walk's course.
ChainLink RiffChunk(const std::uint8_t* chunk, std::int64_t q, bool wave) {
    if (!std::all_of(chunk, chunk + 4, IsPrintable)) return {};
    const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
    const std::int64_t length = Le32(chunk + 4);
    return {.next = q + kRiffChunkHead + length + (length & 1), .marked = wave && (id == "fmt " || id == "data")};
}

// A RIFF form's chunks after its first.
ChainLink RiffLink(SourceReader& src, std::int64_t q, bool wave) {
    if (!src.Within(q, kRiffChunkHead)) return {};
    std::uint8_t chunk[kRiffChunkHead];
    src.Read(q, chunk, sizeof chunk);
    return RiffChunk(chunk, q, wave);
}

// The kinds of an AVI's lists, each with the chunks its writers put there.
enum class AviList {
    Form,    // the RIFF form itself, and its extension forms
    Header,  // "hdrl": the main header, the streams' lists
    Stream,  // "strl": one stream's header, format, name and index
    Movie,   // "movi" and its "rec " lists: the streams' chunks
    Other,   // any other list ("INFO", "odml", a writer's own): any printable ID
};

AviList ListKindOf(const std::uint8_t* type) {
    const std::string_view t(reinterpret_cast<const char*>(type), 4);
    if (t == "movi" || t == "rec ") return AviList::Movie;
    if (t == "hdrl") return AviList::Header;
    if (t == "strl") return AviList::Stream;
    return AviList::Other;
}

// Whether `id` may open a chunk of a movie list: a stream's chunk (its number
// in two digits, then two letters: "00dc", "00db", "01wb", "00pc"), a
// stream's index ("ix00"), "JUNK" or a "LIST".
bool FitsMovie(const std::uint8_t* id) {
    if (IsDigit(id[0]) && IsDigit(id[1]) && IsLetter(id[2]) && IsLetter(id[3])) return true;
    if (id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3])) return true;
    return std::memcmp(id, "JUNK", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
}

constexpr std::int64_t kMainHeader = 56;  // "avih"
// A stream's header ("strh"): 48 bytes in the first writers, 56 since, 64 in some.
constexpr std::int64_t kStreamHeaderLeast = 48;
constexpr std::int64_t kStreamHeaderMost = 64;

// Whether the chunk whose 8-byte head is `h` may stand in a list of the given
// kind. Past a cut, the next file's bytes land where the cut chunk's length
// says; any printable ID there would pass for a chunk (a WAVE's "fmt " right
// after an AVI's stream format, four letters of a picture's pixels): the
// header lists hold only the chunks that the format and its writers put
// there, each header of its own length and only at the head of its list
// (the next AVI's main header after a cut is not this one's).
bool FitsList(const std::uint8_t* h, AviList kind, bool first = false) {
    const std::string_view id(reinterpret_cast<const char*>(h), 4);
    const std::int64_t length = Le32(h + 4);
    const auto among = [&](std::initializer_list<std::string_view> ids) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    switch (kind) {
        case AviList::Movie: return FitsMovie(h);
        case AviList::Form: return among({"LIST", "JUNK", "JUNQ", "idx1", "_PMX"});
        case AviList::Header:
            if (id == "avih") return first && length == kMainHeader;
            return among({"LIST", "JUNK", "JUNQ", "IDIT", "ISMP"});
        case AviList::Stream:
            if (id == "strh") return first && length >= kStreamHeaderLeast && length <= kStreamHeaderMost;
            return among({"strf", "strd", "strn", "indx", "vprp", "JUNK", "JUNQ"});
        case AviList::Other: break;
    }
    return std::all_of(h, h + 4, IsPrintable);
}

// Whether the chunk whose head `h` was read at q may stand in a list of the
// given kind, its type read too for a list in the header list: that holds
// the streams' lists and OpenDML's header list ("odml"). A writer's tags
// ("INFO") stand in the form, as a WAVE's stand in its own after a cut in
// the main header.
bool FitsListAt(SourceReader& src, std::int64_t q, const std::uint8_t* h, AviList kind) {
    if (!FitsList(h, kind)) return false;
    if (kind != AviList::Header || std::memcmp(h, "LIST", 4) != 0 || !src.Within(q, kRiffHeader)) return true;
    std::uint8_t type[4];
    src.Read(q + kRiffChunkHead, type, sizeof type);
    return std::memcmp(type, "strl", 4) == 0 || std::memcmp(type, "odml", 4) == 0;
}

// Where the chunk whose head `h` was read at q ends, its pad byte included.
std::int64_t RiffChunkEnd(const std::uint8_t* h, std::int64_t q) {
    const std::int64_t length = Le32(h + 4);
    return q + kRiffChunkHead + length + (length & 1);
}

// Whether the chunk whose head `h` was read at q is a movie list.
bool IsMovieList(SourceReader& src, std::int64_t q, const std::uint8_t* h) {
    if (std::memcmp(h, "LIST", 4) != 0 || !src.Within(q, kRiffHeader)) return false;
    std::uint8_t type[4];
    src.Read(q + kRiffChunkHead, type, sizeof type);
    return std::memcmp(type, "movi", 4) == 0;
}

// Where a chunk of an AVI's list that ends at `end` ends. A writer that
// cannot go back to fill in the lengths (ffmpeg writing to a pipe) leaves
// its mark for "unknown" in the form's and the movie list's: such a movie
// list, when its first chunk is a movie list's, runs on to the end of its
// list. Read as a mark, another chunk's length would let any bytes after a
// cut run on to the form's stated end.
std::int64_t ListChunkEnd(SourceReader& src, const std::uint8_t* h, std::int64_t q, std::int64_t end) {
    if (Le32(h + 4) >= kUnknownLength && IsMovieList(src, q, h) && src.Within(q + kRiffHeader, kRiffChunkHead)) {
        std::uint8_t first[kRiffChunkHead];
        src.Read(q + kRiffHeader, first, sizeof first);
        if (FitsMovie(first)) return std::max(end, q + kRiffChunkHead);
    }
    return RiffChunkEnd(h, q);
}

// A chunk of an AVI's list, when the one at its end may open a chunk too.
// Movie lists are marked: an index after one checks against it.
ChainLink ListLink(SourceReader& src, std::int64_t q, AviList kind) {
    if (!src.Within(q, kRiffChunkHead)) return {};
    std::uint8_t h[kRiffChunkHead];
    src.Read(q, h, sizeof h);
    if (!FitsListAt(src, q, h, kind)) return {};
    const bool marked = kind != AviList::Movie && IsMovieList(src, q, h);
    const std::int64_t next = RiffChunkEnd(h, q);
    if (!src.Within(next, kRiffChunkHead)) return {};
    src.Read(next, h, sizeof h);
    if (!FitsListAt(src, next, h, kind)) return {};
    return {.next = next, .marked = marked};
}

// Lists inside lists that a walk goes into: a movie list's "rec " lists, the
// header list's stream lists.
constexpr int kListDepth = 3;
constexpr std::int64_t kIndexEntry = 16;
constexpr std::int64_t kIndexPiece = 256;  // entries read at once

// What the walks over an AVI's lists share.
struct AviScope {
    SourceReader& src;
    DetectorMemo* memo;
    std::int64_t candidate;  // the signature's offset
    std::int64_t form;       // where the RIFF form starts: some indexes count from there
};

// Whether the entries of the index ("idx1") whose data is [from, to) are
// 16-byte entries of a movie list's chunks (a stream's chunk or a "rec "
// list), in the order of the chunks.
bool IndexEntriesCheck(SourceReader& src, std::int64_t from, std::int64_t to) {
    if (to - from < kIndexEntry || (to - from) % kIndexEntry != 0 || to > src.Length()) return false;
    std::uint8_t piece[kIndexPiece * kIndexEntry];
    std::int64_t last = -1;
    for (std::int64_t q = from; q < to; q += sizeof piece) {
        const std::int64_t n = std::min<std::int64_t>(sizeof piece, to - q);
        src.Read(q, piece, static_cast<std::size_t>(n));
        for (const std::uint8_t* e = piece; e < piece + n; e += kIndexEntry) {
            const std::int64_t offset = Le32(e + 8);
            if ((!FitsMovie(e) && std::memcmp(e, "rec ", 4) != 0) || offset <= last) return false;
            last = offset;
        }
    }
    return true;
}

// Whether the entry at `entry` of an index names the chunk that it points
// at, its offset counted from `base`.
bool PointsAtChunk(SourceReader& src, std::int64_t entry, std::int64_t base, std::int64_t end) {
    std::uint8_t e[kIndexEntry];
    src.Read(entry, e, sizeof e);
    const std::int64_t at = base + Le32(e + 8);
    std::uint8_t h[kRiffChunkHead];
    if (at + kRiffChunkHead > end || !src.Read(at, h, sizeof h)) return false;
    return std::memcmp(h, e, 4) == 0 && (std::memcmp(e, "rec ", 4) == 0 || Le32(h + 4) == Le32(e + 12));
}

// Whether the chunk at q (head `h`), whole in the source, is vouched for by
// its own content: a JUNK chunk of zero bytes; in a movie list, a Motion
// JPEG frame whose picture ends where the chunk does, or a stream's index
// of chunks whose entries fill it; after the movie list whose type lies at
// `moviType`, its index, whose entries' first and last point at chunks of
// that list.
bool ChunkChecksItself(const AviScope& a, std::int64_t q, const std::uint8_t* h, bool movie, std::int64_t moviType) {
    SourceReader& src = a.src;
    const std::int64_t from = q + kRiffChunkHead;
    const std::int64_t to = from + Le32(h + 4);
    if (to > src.Length()) return false;
    const std::string_view id(reinterpret_cast<const char*>(h), 4);
    // The checks that read the whole chunk are made once for all the heads
    // nested before it.
    if (id == "JUNK" || (movie && IsDigit(h[0]) && IsDigit(h[1]) && id.substr(2) == "dc")) {
        return RememberedContentCheck(a.memo, ContentCheck::RiffChunk, q, a.candidate, [&] {
            return id == "JUNK" ? AllZero(src, from, to) : HoldsPicture(src, from, to);
        });
    }
    if (movie && id.substr(0, 2) == "ix") {
        std::uint8_t index[24];
        if (to - from < static_cast<std::int64_t>(sizeof index)) return false;
        src.Read(from, index, sizeof index);
        const std::int64_t entries = Le32(index + 4);
        return Le16(index) == 2 && index[3] == 1 && static_cast<std::int64_t>(sizeof index) + 8 * entries == to - from;
    }
    if (movie || id != "idx1" || moviType < 0) return false;
    if (!RememberedContentCheck(a.memo, ContentCheck::RiffChunk, q, a.candidate,
                                [&] { return IndexEntriesCheck(src, from, to); }))
        return false;
    for (const std::int64_t base : {moviType, a.form}) {
        if (PointsAtChunk(src, from, base, q) && PointsAtChunk(src, to - kIndexEntry, base, q)) return true;
    }
    return false;
}

ListWalk WalkList(const AviScope& a, std::int64_t from, std::int64_t end, AviList kind, int depth);

// The walk inside the chunk whose head `h` was read at q, up to `next` at
// most, when it is a list with room for its type, not too deep; nothing for
// another chunk.
std::optional<ListWalk> WalkInside(const AviScope& a, std::int64_t q, const std::uint8_t* h, std::int64_t next,
                                   int depth) {
    const std::int64_t length = Le32(h + 4);
    if (depth >= kListDepth || std::memcmp(h, "LIST", 4) != 0 || length < 4 || !a.src.Within(q, kRiffHeader))
        return std::nullopt;
    std::uint8_t type[4];
    a.src.Read(q + kRiffChunkHead, type, sizeof type);
    return WalkList(a, q + kRiffHeader, std::min(q + kRiffChunkHead + length, next), ListKindOf(type), depth + 1);
}

// The walk of a list stopped at the chunk whose head `h` was read at q: the
// source cuts it, or it ends at `next` on bytes that open no chunk. Not even
// its head is vouched for (the bytes after a cut may have completed it);
// when it is a list, the walk goes on inside it, and what that walk vouches
// for is.
ListWalk StopAt(const AviScope& a, std::int64_t q, const std::uint8_t* h, std::int64_t next, ListWalk stopped,
                int depth) {
    // One that stopped at a first chunk that the source holds vouched for
    // nothing: not the list's head and type either.
    std::optional<ListWalk> inside = WalkInside(a, q, h, next, depth);
    if (!inside || (!inside->landed && a.src.Within(inside->vouched, kRiffChunkHead))) return stopped;
    if (inside->whole) return {.foreign = stopped.foreign, .landed = true, .vouched = next, .limit = next};
    inside->landed = inside->landed || stopped.landed;
    inside->filled = false;
    return *inside;
}

// The last chunk of a list, at q (head `h`), whole in the source, its end
// `next` where the list ends or the source does: nothing after it checks
// it. A list is walked into, down to its own last chunk. Another chunk is
// vouched for when its own content checks; else only its head is, and the
// scan searches the rest: the first file found there ends the AVI, which
// otherwise goes on to the list's end.
ListWalk LastChunk(const AviScope& a, std::int64_t q, const std::uint8_t* h, std::int64_t next, std::int64_t end,
                   AviList kind, std::int64_t moviType, int depth) {
    const bool inSource = end <= a.src.Length();
    const ListWalk checked = inSource ? ListWalk{.whole = true, .landed = true, .vouched = end, .limit = end}
                                      : ListWalk{.landed = true, .vouched = next, .limit = end};
    const ListWalk unchecked{.landed = true, .filled = inSource, .vouched = q + kRiffChunkHead, .limit = end};
    if (std::optional<ListWalk> inside = WalkInside(a, q, h, next, depth);
        inside && (!inside->foreign || inside->landed)) {
        if (inside->whole) return checked;
        inside->landed = true;
        if (inside->filled) {
            inside->filled = inSource;
            inside->limit = end;
        }
        return *inside;
    }
    return ChunkChecksItself(a, q, h, kind == AviList::Movie, moviType) ? checked : unchecked;
}

// The memo of the chains of chunks of the given kind of list: each kind
// allows chunks of its own.
ChainMemo* ListMemo(DetectorMemo* memo, AviList kind) {
    if (!memo) return nullptr;
    switch (kind) {
        case AviList::Form: return &memo->aviForm;
        case AviList::Header: return &memo->aviHeader;
        case AviList::Stream: return &memo->aviStream;
        case AviList::Movie: return &memo->aviMovie;
        case AviList::Other: break;
    }
    return &memo->avi;
}

// The chunks of an AVI's list in [from, end), each landing on the next:
// those its kind of list allows, each inside the list. The first is read here; from the
// second on the memo may take the walk over chains of chunks it knows to the
// chunk where they stop, never past the list's last chunk, which the walk
// reads itself.
ListWalk WalkList(const AviScope& a, std::int64_t from, std::int64_t end, AviList kind, int depth) {
    const bool movie = kind == AviList::Movie;
    SourceReader& src = a.src;
    const std::int64_t length = src.Length();
    // Room for no chunk: an empty list.
    if (end - from < kRiffChunkHead)
        return {.whole = end <= length, .landed = true, .vouched = end <= length ? end : from, .limit = end};
    if (!src.Within(from, kRiffChunkHead)) return {.vouched = from, .limit = end};
    std::uint8_t h[kRiffChunkHead];
    src.Read(from, h, sizeof h);
    if (!FitsList(h, kind, true)) return {.foreign = true, .vouched = from, .limit = from};
    // Whether the chunk at q ends inside the list.
    const auto fits = [&](std::int64_t q) {
        std::uint8_t c[kRiffChunkHead];
        src.Read(q, c, sizeof c);
        return ListChunkEnd(src, c, q, end) <= end;
    };
    ChainWalk walk(ListMemo(a.memo, kind), a.candidate);
    const auto link = [&](std::int64_t at) { return ListLink(src, at, kind); };
    std::int64_t unfit = ChainWalk::kNoLimit;
    std::int64_t moviType = -1;  // where the type of the last movie list lies: the index after it points into it
    for (std::int64_t q = from;;) {
        if (q != from) {
            // The memo's chains go on over chunks that run past this list:
            // the walk stops before such a one, not on it.
            const ChainMemo::Landing landing = ReachFitting(walk, q, end - kRiffChunkHead, unfit, fits);
            if (landing.at != q) {
                q = landing.at;
                src.Read(q, h, sizeof h);
            }
        }
        const bool movieList = !movie && IsMovieList(src, q, h);
        if (movieList) moviType = q + kRiffChunkHead;
        const std::int64_t next = ListChunkEnd(src, h, q, end);
        // The first chunk runs past its list: its length is not allowed.
        if (next > end) return {.foreign = true, .vouched = from, .limit = from};
        if (next > length) {
            walk.CutOff(q, link);
            const ListWalk stopped{.landed = q != from, .vouched = q, .limit = next};
            return StopAt(a, q, h, next, stopped, depth);
        }
        if (next + kRiffChunkHead > end || !src.Within(next, kRiffChunkHead)) {
            if (end > length) walk.CutOff(q, link);
            return LastChunk(a, q, h, next, end, kind, moviType, depth);
        }
        std::uint8_t after[kRiffChunkHead];
        src.Read(next, after, sizeof after);
        if (!FitsListAt(src, next, after, kind) || ListChunkEnd(src, after, next, end) > end) {
            walk.CutOff(q, link);
            // A chunk whose own content checks is vouched for by it.
            if (ChunkChecksItself(a, q, h, movie, moviType))
                return {.foreign = true, .landed = true, .vouched = next, .limit = next};
            const ListWalk stopped{.foreign = true, .landed = q != from, .vouched = q, .limit = next};
            return StopAt(a, q, h, next, stopped, depth);
        }
        if (q != from) walk.Pass(movieList);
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

// A WAVE of the given form length at s, its chunks walked from the form
// type on: a printable ID and a length, a pad byte after an odd length, each
// chunk inside the form's length (but for the data, which may end a few
// bytes past it). Its "fmt " (16 bytes or more) comes before its "data".
// A sound whose data the source cuts short, or whose data lands on bytes
// that open no chunk of its form, is found cut short: the walk vouched for
// its chunks up to the data's head, and the sound goes on to the cut.
// Nothing when the chunks before the data do not fit; the walk is told.
std::optional<Detection> DetectWave(DetectContext& c, std::int64_t s, std::int64_t length, ChainWalk& walk) {
    SourceReader& src = c.source;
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
    bool mpeg = false;  // the sound is MPEG audio (format 0x50, or 0x55 for layer III)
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
        // the data of a sound that the source cuts short. A writer leaves
        // the data's length unknown only in a form of unknown length: in
        // another, the mark is the next file's first bytes after a cut.
        const bool markedData = data && chunkLength >= kUnknownLength;
        const bool unknownData = markedData && unknownEnd;
        const bool cutData = data && end > src.Length() && chunkEnd > src.Length();
        if (chunkEnd > end && !markedData && !cutData) return rejected(q);
        if (id == "fmt ") {
            // A sound has one format: a second is the next WAVE's, read
            // where a cut chunk's length ended.
            if (format || chunkLength < kWaveFormat || !DescribesSound(src, q + kRiffChunkHead)) return rejected(q);
            format = true;
            std::uint8_t tag[2];
            src.Read(q + kRiffChunkHead, tag, sizeof tag);
            mpeg = Le16(tag) == 0x50 || Le16(tag) == 0x55;
        }
        if (id == "data") {
            if (!format) return rejected(q);
            std::int64_t size = std::max(end, chunkEnd) - s;
            if (unknownData) size = kUnknownSize;
            else if (markedData) size = end - s;
            else if (unknownEnd) size = chunkEnd - s;
            const bool pastSource = size > src.Length() - s;
            if (pastSource || markedData) walk.CutOff(q, link);
            // Marks for "unknown": the sound runs on to the next finding.
            if (unknownData) return Found(ScanKind::Wave, s, size);
            // The data's head is not vouched for where the source cuts the
            // sound, or where its length is a mark that the form's is not:
            // the bytes after a cut may have completed it, so a file found
            // from its head on ends the sound.
            if (pastSource || markedData) return CutShort(ScanKind::Wave, s, q, s + size);
            const std::int64_t sound = q + kRiffChunkHead;
            // Nothing after the sound checks it when it is the form's last
            // chunk: cut short, its stated end may lie among the files after
            // the cut. The scan looks into it, and a file found there ends it.
            const bool last = chunkLink.next + kRiffChunkHead > end;
            if (!unknownEnd && (last || !GoesOnAfterData(src, chunkLink.next, chunkEnd, end))) {
                // MPEG frames that fill the data are the sound itself: each
                // vouches for the one before it. The last lands on the data's
                // stated end, a number written before a cut that may lie in
                // its frame: the scan looks into that frame.
                std::int64_t lastFrame = sound;
                const bool framed = mpeg && MpegFramesFill(src, sound, chunkEnd,
                                                           c.memo ? &c.memo->waveMpeg : nullptr, s, &lastFrame);
                walk.CutOff(q, link);
                return CutShort(ScanKind::Wave, s, framed ? lastFrame : q,
                                std::max(chunkLink.next, s + size));
            }
            return Found(ScanKind::Wave, s, size);
        }
        if (q != first) walk.Pass(chunkLink.marked);
        q = chunkLink.next;
    }
    return rejected(q);
}

// Whether an extension form of an AVI opens at `at`: a "RIFF" form of type
// "AVIX" that opens with a "LIST" (or has no room for a chunk). Its length
// goes to `length`.
bool OpensExtension(SourceReader& src, std::int64_t at, std::int64_t& length) {
    if (!src.Within(at, kRiffHeader)) return false;
    std::uint8_t h[kRiffHeader];
    src.Read(at, h, sizeof h);
    length = LeI32(h + 4);
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVIX", 4) != 0 || length < 4) return false;
    if (length - 4 < kRiffChunkHead) return true;
    std::uint8_t chunk[kRiffChunkHead];
    return src.Read(at + kRiffHeader, chunk, sizeof chunk) && std::memcmp(chunk, "LIST", 4) == 0;
}

// An AVI of more than 1 GiB goes on in "RIFF" forms of type "AVIX", one
// right after the other, each of them walked over its own chunks; the
// finding ends before the first that does not fit, and one that the source
// cuts short ends it, cut. The head of the next form vouches for the last
// chunk of the one before; the last form's last chunk checks itself or is
// searched. Each is walked once for the finding that it ends, so no memo
// spares those walks.
Detection AviWithExtensions(SourceReader& src, std::int64_t s, std::int64_t end) {
    for (std::int64_t length = 0;;) {
        if (!OpensExtension(src, end, length)) return Found(ScanKind::Avi, s, end - s);
        const std::int64_t formEnd = end + 8 + length;
        const ListWalk walk = WalkList({.src = src, .memo = nullptr, .candidate = end, .form = end},
                                       end + kRiffHeader, formEnd, AviList::Form, 0);
        if (walk.foreign) return Found(ScanKind::Avi, s, end - s);
        std::int64_t next = 0;
        if (!walk.whole && !(walk.filled && OpensExtension(src, formEnd, next)))
            return CutShort(ScanKind::Avi, s, walk.vouched, walk.limit);
        end = formEnd;
    }
}

// An AVI opens with a "LIST" and its chunks each land on the next, up to
// the form's end. A form that the source cuts short, or whose walk stops at
// bytes that open no chunk, is cut short: the walk goes into the list where
// it stopped (the header list, the movie list with its frames and its "rec "
// lists), and the AVI is found over all that it vouched for. One whose walk
// vouched for no chunk before such bytes is none. Its last chunk, which no
// chunk after it checks, is vouched for by its own content or by an
// extension form after it; else the scan searches it.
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
    const ListWalk walk = WalkList({.src = src, .memo = c.memo, .candidate = s, .form = s}, first, end, AviList::Form, 0);
    std::int64_t next = 0;
    if (walk.whole || (walk.filled && OpensExtension(src, end, next))) return AviWithExtensions(src, s, end);
    if (walk.foreign && !walk.landed) return std::nullopt;
    return CutShort(ScanKind::Avi, s, walk.vouched, walk.limit);
}
}  // namespace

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
    return DetectWave(c, s, length, walk);
}

}  // namespace cvc::scanner

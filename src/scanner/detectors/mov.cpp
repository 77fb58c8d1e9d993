// QuickTime and MP4 movies, found by their data atom ("mdat"); the walk of a
// movie atom and the head of a movie, which a movie whose movie atom comes
// first shares (big-endian size before the type).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/code_page.h"
#include "scanner/detectors/content_checks.h"
#include "scanner/detectors/detectors.h"
#include "scanner/detectors/movie_atoms.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kFileTypeAtom = 16;  // at least the major brand and its version
}  // namespace

// Where the atom whose 8-byte head is `h` ends; -1 unless its size covers
// the head and its type is printable (the metadata items of QuickTime and
// MP4 tags open with a copyright sign, "\xA9too", "\xA9nam").
std::int64_t AtomEnd(const std::uint8_t* h, std::int64_t q) {
    const std::int64_t size = Be32(h);
    if (size < kAtomHead || !(IsPrintable(h[4]) || h[4] == 0xA9) || !std::all_of(h + 5, h + 8, IsPrintable))
        return -1;
    return q + size;
}

namespace {

// Whether the atom whose head is `h` is named as the atoms that writers
// put in a movie atom most often are: without a capital letter ("mvhd",
// "trak", "udta", "iods", "mvex", "meta"). A PNG's chunks read as atoms (a
// length, then four letters, the third a capital), so that after a cut in a
// movie atom the last atom before it would land on a PNG's chunk and vouch
// for the PNG's first bytes. Cameras put atoms of capitals in the movie
// atom too (a model number in "ICAT"): such a name does not end a movie
// atom that its atoms fill, only one cut short.
bool IsCapital(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }
bool MovieAtomHolds(const std::uint8_t* h) { return std::none_of(h + 4, h + 8, IsCapital); }

// How far the head `h` at q of an atom that fills what holds it, and whose
// content checks nothing, is vouched for: up to its type's first capital.
// Cut in its type, the next file's first bytes (most open with a capital:
// "RIFF", "GIF8", "MThd", "BM") complete it.
std::int64_t HeadVouched(const std::uint8_t* h, std::int64_t q) {
    return q + (std::find_if(h + 4, h + 8, IsCapital) - h);
}

// An atom that a movie atom holds, when the one at its end is an atom too:
// the chain of atoms each of which lands on another goes on from it. It is
// marked when the atom it lands on has a capital in its name, which a walk
// reads itself.
ChainLink AtomLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, kAtomHead)) return {};
    std::uint8_t h[kAtomHead];
    src.Read(q, h, sizeof h);
    const std::int64_t next = AtomEnd(h, q);
    if (next < 0 || !src.Within(next, kAtomHead)) return {};
    src.Read(next, h, sizeof h);
    if (AtomEnd(h, next) < 0) return {};
    return {.next = next, .marked = !MovieAtomHolds(h)};
}

// How deep the atoms that hold atoms are checked, down to a cover's picture
// (moov, udta, meta, ilst, covr, data).
constexpr int kAtomDepth = 8;

// Where the atoms that an atom of the given type holds start in its
// content, for each of its layouts; none for an atom that holds no atoms.
// A metadata atom is a full atom (a version and flags first) in an MP4, a
// plain one in a QuickTime movie; each item of a metadata list holds its
// data atoms.
std::vector<std::int64_t> ChildrenAt(std::string_view type, std::string_view parent) {
    static constexpr std::string_view kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "dinf",
                                                       "edts", "mvex", "moof", "traf", "ilst", "tref"};
    if (type == "meta") return {4, 0};
    if (parent == "ilst" || std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers))
        return {0};
    return {};
}

// How far the atom at q (head `h`), whole in the source, is vouched for by
// its own content: the atoms it holds fill it, down to the last, which
// checks itself in turn or else is searched (chapters after the tags in a
// user data atom); a data atom holding a picture (a cover: JPEG 13, PNG 14)
// to its end. -1: it does not check. A table of numbers (chunk
// offsets, sample sizes) vouches for nothing: its count and length were
// written before any cut in it, and the file after the cut fills its
// entries with numbers that a table may hold, so it is searched as any last
// atom is. Text (1) vouches for its data atom's head alone: the first bytes
// of many files are letters, which read as the end of a text cut there
// (ffmpeg's movies end with the writer's name), so the text is searched.
std::int64_t AtomChecksItself(SourceReader& src, std::int64_t q, const std::uint8_t* h, int depth,
                              std::string_view parent) {
    const std::int64_t end = AtomEnd(h, q);
    if (end < 0 || end > src.Length() || depth >= kAtomDepth) return -1;
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    for (const std::int64_t skip : ChildrenAt(type, parent)) {
        const auto inside = WalkAtoms(src, q + kAtomHead + skip, end, nullptr, q, depth + 1, type);
        if (inside && (inside->whole || inside->filled)) return inside->vouched;
    }
    const std::int64_t text = q + kAtomHead + 8;
    if (type != "data" || end < text) return -1;
    std::uint8_t d[4];
    src.Read(q + kAtomHead, d, sizeof d);
    const std::uint32_t kind = Be32(d);
    if (kind == 13 || kind == 14) return HoldsPicture(src, text, end) ? end : -1;
    if (kind != 1) return -1;
    // UTF-8 text: after a cut in it, a PNG's first byte (0x89) opens no
    // character, where it would pass for a letter of a code page.
    std::string letters(static_cast<std::size_t>(end - text), '\0');
    src.Read(text, letters.data(), letters.size());
    const bool plain = foundation::IsValidUtf8(letters) && std::none_of(letters.begin(), letters.end(), [](char ch) {
        return static_cast<std::uint8_t>(ch) < 0x20;
    });
    return plain ? text : -1;
}

}  // namespace

// The atoms that a movie atom (or an atom inside it, `depth` atoms down,
// of type `parent`) holds in [from, end): its header and tracks, each
// landing on the next inside it. Nothing when the first of them is no atom
// of the list (the movie atom holds none). Many nested movies lead to one
// movie atom, whose atoms the memo then walks once, up to its last, which
// the walk reads itself: nothing after that one checks it, so it is vouched
// for by its own content (up to where that content vouches, `whole` with
// `vouched` short of the end when its last text is searched) or the scan
// searches it. A movie atom whose atoms do not fill it ends at the first
// atom named with a capital that an atom of it lands on, or where the walk
// stopped before that.
std::optional<ListWalk> WalkAtoms(SourceReader& src, std::int64_t from, std::int64_t end, DetectorMemo* memo,
                                  std::int64_t candidate, int depth, std::string_view parent) {
    const std::int64_t length = src.Length();
    if (end - from < kAtomHead) return std::nullopt;
    if (!src.Within(from, kAtomHead)) return ListWalk{.landed = true, .vouched = from, .limit = end};
    std::uint8_t h[kAtomHead];
    src.Read(from, h, sizeof h);
    const std::int64_t firstEnd = AtomEnd(h, from);
    if (firstEnd < 0 || firstEnd > end) return std::nullopt;
    // Whether the atom at q ends by the movie atom's end.
    const auto fits = [&](std::int64_t q) {
        std::uint8_t a[kAtomHead];
        src.Read(q, a, sizeof a);
        return AtomEnd(a, q) <= end;
    };
    // How far the atom at q (head `head`) checks itself; the movie atom's
    // last atom is reached by the walks of all the movies nested before it.
    const auto checks = [&](std::int64_t q, const std::uint8_t* head) {
        if (depth > 0 || !memo) return AtomChecksItself(src, q, head, depth, parent);
        if (const std::int64_t* known = memo->atomChecks.Find(q)) return *known;
        const std::int64_t result = AtomChecksItself(src, q, head, depth, parent);
        memo->atomChecks.Keep(q, result, candidate);
        return result;
    };
    // Where the walk stops at the atom at q (head `head`), landing at `next`
    // on bytes (head `after`) that open no atom of the movie atom: they are
    // not the movie's from there on. An atom whose own content checks is
    // vouched for by it; else not even its head is, which the bytes after a
    // cut may have completed. A head cut in its type, which the bytes after
    // the cut complete with a capital, is the movie's up to there; a size
    // with no letter of a type after it is no head.
    const auto stop = [&](std::int64_t q, const std::uint8_t* head, std::int64_t next, const std::uint8_t* after) {
        std::int64_t limit = next;
        const std::int64_t afterEnd = AtomEnd(after, next);
        if (afterEnd >= 0 && afterEnd <= end) {
            const auto* capital = std::find_if(after + 4, after + 8, IsCapital);
            if (capital != after + 4) limit = next + (capital - after);
        }
        const std::int64_t checked = checks(q, head);
        return ListWalk{.foreign = true, .landed = true, .vouched = checked >= 0 ? checked : q, .limit = limit};
    };
    // The first atom named with a capital that the walk landed on, and the
    // atom before it: where the walk stops unless the atoms fill the movie atom.
    struct Capital {
        std::int64_t before = -1;
        std::int64_t at = -1;
        std::uint8_t head[kAtomHead];
        std::uint8_t after[kAtomHead];
    } capital;
    const auto stopped = [&](ListWalk own) {
        return capital.before >= 0 ? stop(capital.before, capital.head, capital.at, capital.after) : own;
    };
    ChainWalk walk(memo ? &memo->movieAtoms : nullptr, candidate);
    const auto link = [&](std::int64_t at) { return AtomLink(src, at); };
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (std::int64_t q = from;;) {
        if (q != from) {
            // The memo's chains go on over atoms that run past this movie
            // atom: the walk stops before such a one, not on it.
            const ChainMemo::Landing landing = ReachFitting(walk, q, end - kAtomHead, unfit, fits);
            if (landing.at != q) {
                q = landing.at;
                src.Read(q, h, sizeof h);
            }
        }
        const std::int64_t next = AtomEnd(h, q);
        if (next > length) {
            walk.CutOff(q, link);
            return stopped(ListWalk{.landed = true, .vouched = q, .limit = next});
        }
        if (next == end) {
            if (const std::int64_t checked = checks(q, h); checked >= 0)
                return ListWalk{.whole = true, .landed = true, .vouched = checked, .limit = end};
            return ListWalk{.landed = true, .filled = true, .vouched = HeadVouched(h, q), .limit = end};
        }
        if (!src.Within(next, kAtomHead)) {
            walk.CutOff(q, link);
            const std::int64_t checked = checks(q, h);
            return stopped(ListWalk{.landed = true, .vouched = checked >= 0 ? checked : q, .limit = end});
        }
        std::uint8_t after[kAtomHead];
        src.Read(next, after, sizeof after);
        const std::int64_t afterEnd = AtomEnd(after, next);
        if (afterEnd < 0 || afterEnd > end) {
            walk.CutOff(q, link);
            return stopped(stop(q, h, next, after));
        }
        const bool named = depth == 0 && !MovieAtomHolds(after);
        if (named && capital.before < 0) {
            capital.before = q;
            capital.at = next;
            std::memcpy(capital.head, h, sizeof h);
            std::memcpy(capital.after, after, sizeof after);
        }
        if (q != from) walk.Pass(named);
        std::memcpy(h, after, sizeof h);
        q = next;
    }
}

bool IsTopLevelAtom(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"moov", "mdat", "free", "skip", "wide", "pnot", "PICT", "uuid",
                                                  "ftyp", "meta", "pdin", "moof", "mfra", "junk", "sidx"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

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

namespace {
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

}  // namespace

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


// At a "moov" signature, the movie whose movie atom comes first. At "mdat":
// the movie starts with its "mdat" atom and goes on with the atoms that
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
    if (src.Byte(s + 1) == 'o') return DetectMovieAtomFirst(c, s);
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
            const auto atoms = WalkAtoms(src, q + atom.head, next, c.memo, s, 0, "moov");
            if (!atoms) return rejected(q);
            const std::int64_t start = MovieStart(c, p);
            // Its last text is searched: a file whose head lies in it ends the movie.
            if (atoms->whole && atoms->vouched == next) return Found(ScanKind::Mov, start, next - start);
            if (atoms->whole) return CutShort(ScanKind::Mov, start, atoms->vouched, next);
            walk.CutOff(q, link);
            return CutShort(ScanKind::Mov, start, atoms->vouched, atoms->limit);
        }
        if (!src.Within(next, kAtomHead)) {
            walk.CutOff(q, link);
            const std::int64_t start = MovieStart(c, p);
            if (start == p) return std::nullopt;
            // An atom that ends with the source is vouched for by that end;
            // one that ends a few bytes before it lands on bytes too few for
            // an atom's head, the next file's last bytes after a cut.
            if (next == length) return CutShort(ScanKind::Mov, start, next, length);
            return CutShort(ScanKind::Mov, start, q + atom.head, std::max(next, length));
        }
        if (q != p) walk.Pass(false);
        q = next;
    }
}

}  // namespace cvc::scanner

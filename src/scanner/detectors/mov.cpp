// QuickTime and MP4 movies, found by their data atom ("mdat"), or by their
// movie atom ("moov") when that comes first (big-endian size before the type).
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
#include "scanner/detectors/riff_lists.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kAtomTypeAt = 4;
constexpr std::int64_t kAtomHead = 8;
constexpr std::uint64_t kLargestAtom = std::uint64_t{1} << 62;  // keeps the sums of sizes in range
constexpr std::int64_t kFileTypeAtom = 16;  // at least the major brand and its version

// Where the atom whose 8-byte head is `h` ends; -1 unless its size covers
// the head and its type is printable (the metadata items of QuickTime and
// MP4 tags open with a copyright sign, "\xA9too", "\xA9nam").
std::int64_t AtomEnd(const std::uint8_t* h, std::int64_t q) {
    const std::int64_t size = Be32(h);
    if (size < kAtomHead || !(IsPrintable(h[4]) || h[4] == 0xA9) || !std::all_of(h + 5, h + 8, IsPrintable))
        return -1;
    return q + size;
}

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

std::optional<ListWalk> WalkAtoms(SourceReader& src, std::int64_t from, std::int64_t end, DetectorMemo* memo,
                                  std::int64_t candidate, int depth, std::string_view parent);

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

// The content [from, end) of the first atom of `type` among the atoms in
// [from, end); none when the atoms stop before one.
struct Extent {
    std::int64_t from = -1;
    std::int64_t end = -1;
};
Extent ChildAtom(SourceReader& src, std::int64_t from, std::int64_t end, std::string_view type) {
    for (std::int64_t q = from; q + kAtomHead <= end;) {
        std::uint8_t h[kAtomHead];
        src.Read(q, h, sizeof h);
        const std::int64_t next = AtomEnd(h, q);
        if (next < 0 || next > end) return {};
        if (std::string_view(reinterpret_cast<const char*>(h + 4), 4) == type) return {q + kAtomHead, next};
        q = next;
    }
    return {};
}

std::uint64_t Be64(const std::uint8_t* b) { return (std::uint64_t{Be32(b)} << 32) | Be32(b + 4); }

// What a sample must hold for its track's coding: a JPEG's start of image
// first, NAL units of the stated lengths that fill it (H.264, H.265), an
// MPEG-4 start code first. Other codings (AAC, PCM, text) hold nothing to
// check.
enum class SampleCheck { None, Jpeg, NalUnits, StartCode };

struct SampleAt {
    std::int64_t at;       // a sample's first byte in the source
    std::int64_t sample;   // its size, 0 when unknown
    SampleCheck check;
    int lengthBytes;       // of a NAL unit's length
};

// The content of the table atom of `type` in [from, end), read whole;
// empty when there is none. A table lies inside a movie atom whose atoms
// were walked in the source.
std::vector<std::uint8_t> TableAtom(SourceReader& src, std::int64_t from, std::int64_t end, std::string_view type) {
    const Extent t = ChildAtom(src, from, end, type);
    if (t.from < 0 || !src.Within(t.from, t.end - t.from)) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(t.end - t.from));
    src.Read(t.from, bytes.data(), bytes.size());
    return bytes;
}

// The samples of the track whose atom holds [from, end), by its chunk
// offsets counted from the movie's first byte `start` and its sample sizes
// (each chunk's start alone where those say nothing): false when its table
// of chunk offsets does not fit its atom.
bool TrackSamples(SourceReader& src, std::int64_t from, std::int64_t end, std::int64_t start,
                  std::vector<SampleAt>& out) {
    Extent e = ChildAtom(src, from, end, "mdia");
    if (e.from >= 0) e = ChildAtom(src, e.from, e.end, "minf");
    if (e.from >= 0) e = ChildAtom(src, e.from, e.end, "stbl");
    if (e.from < 0) return true;  // a track of no samples (a reference, a chapter list elsewhere)
    SampleCheck check = SampleCheck::None;
    int lengthBytes = 4;
    if (const Extent stsd = ChildAtom(src, e.from, e.end, "stsd"); stsd.from >= 0 && stsd.end - stsd.from >= 16) {
        std::uint8_t entry[8];
        src.Read(stsd.from + 8, entry, sizeof entry);
        const std::string_view format(reinterpret_cast<const char*>(entry + 4), 4);
        if (format == "jpeg" || format == "mjpa" || format == "mjpb") check = SampleCheck::Jpeg;
        if (format == "mp4v") check = SampleCheck::StartCode;
        if (format == "avc1" || format == "avc3" || format == "hvc1" || format == "hev1") {
            // The length of a NAL unit's length, in the coding's configuration
            // after the 78 bytes of a visual sample entry.
            const std::int64_t entryEnd = std::min<std::int64_t>(stsd.end, stsd.from + 8 + Be32(entry));
            const bool avc = format[0] == 'a';
            if (const Extent config = ChildAtom(src, stsd.from + 16 + 78, entryEnd, avc ? "avcC" : "hvcC");
                config.from >= 0 && config.end - config.from >= (avc ? 5 : 22)) {
                check = SampleCheck::NalUnits;
                lengthBytes = (src.Byte(config.from + (avc ? 4 : 21)) & 3) + 1;
                if (lengthBytes == 3) check = SampleCheck::None;
            }
        }
    }
    bool wide = false;
    std::vector<std::uint8_t> offsets = TableAtom(src, e.from, e.end, "stco");
    if (offsets.empty()) {
        offsets = TableAtom(src, e.from, e.end, "co64");
        wide = true;
    }
    if (offsets.empty()) return true;
    const std::vector<std::uint8_t> sizes = TableAtom(src, e.from, e.end, "stsz");
    const std::vector<std::uint8_t> toChunk = TableAtom(src, e.from, e.end, "stsc");
    const std::size_t width = wide ? 8 : 4;
    if (offsets.size() < 8) return false;
    const std::uint64_t count = Be32(offsets.data() + 4);
    if (count > (offsets.size() - 8) / width) return false;
    const std::uint64_t uniform = sizes.size() >= 12 ? Be32(sizes.data() + 4) : 0;
    const std::uint64_t sized =
        sizes.size() >= 12 ? std::min<std::uint64_t>(Be32(sizes.data() + 8), (sizes.size() - 12) / 4) : 0;
    const std::uint64_t runs =
        toChunk.size() >= 8 ? std::min<std::uint64_t>(Be32(toChunk.data() + 4), (toChunk.size() - 8) / 12) : 0;
    std::uint64_t run = 0;
    std::uint64_t perChunk = 0;
    std::uint64_t sample = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The runs of chunks of one number of samples, by their first chunk (from 1).
        while (run < runs && Be32(toChunk.data() + 8 + run * 12) <= i + 1) {
            perChunk = Be32(toChunk.data() + 8 + run * 12 + 4);
            ++run;
        }
        const std::uint8_t* entry = offsets.data() + 8 + i * width;
        const std::uint64_t offset = wide ? Be64(entry) : Be32(entry);
        if (offset > kLargestAtom) return false;
        // Each sample of the chunk, while the table of sizes holds its size;
        // a track of one size for every sample holds at most as many
        // samples as its chunks.
        const std::int64_t chunk = start + static_cast<std::int64_t>(offset);
        std::int64_t at = chunk;
        const std::uint64_t samples = uniform ? 0 : perChunk;
        for (std::uint64_t k = 0; k < samples && sample < sized; ++k, ++sample) {
            const std::int64_t size = Be32(sizes.data() + 12 + sample * 4);
            out.push_back({at, size, check, lengthBytes});
            at += size;
        }
        if (at == chunk) out.push_back({chunk, 0, SampleCheck::None, lengthBytes});
    }
    return true;
}

// How far the sample checks as its coding's: the end of what was checked
// (its start when nothing can be), or -1 when it does not check.
std::int64_t SampleChecks(SourceReader& src, const SampleAt& c) {
    std::uint8_t h[4];
    if (c.check == SampleCheck::None || (c.sample > 0 && c.sample < 4)) return c.at;
    if (!src.Within(c.at, 4)) return -1;
    src.Read(c.at, h, sizeof h);
    switch (c.check) {
        case SampleCheck::None: return c.at;
        case SampleCheck::Jpeg: return h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF ? c.at + 3 : -1;
        case SampleCheck::StartCode: return h[0] == 0 && h[1] == 0 && h[2] == 1 ? c.at + 4 : -1;
        case SampleCheck::NalUnits: break;
    }
    // Units that fill the sample, each landing on the next: they vouch up to
    // the last one's header (a cut in its payload leaves the lengths as
    // written). A long sample of many units is checked over its first few
    // hundred.
    const std::int64_t end = c.at + c.sample;
    if (c.sample <= 0 || !src.Within(c.at, c.sample)) return c.at;
    std::int64_t q = c.at;
    std::int64_t header = c.at;
    for (int units = 0; q < end && units < 256; ++units) {
        std::uint8_t b[5] = {};
        if (end - q < c.lengthBytes + 1) return -1;
        src.Read(q, b, static_cast<std::size_t>(c.lengthBytes) + 1);
        std::uint64_t length = 0;
        for (int k = 0; k < c.lengthBytes; ++k) length = length << 8 | b[k];
        // A unit of at least its header, whose forbidden bit is clear.
        if (length == 0 || (b[c.lengthBytes] & 0x80) || length > static_cast<std::uint64_t>(end - q - c.lengthBytes))
            return -1;
        header = q + c.lengthBytes + 1;
        q += c.lengthBytes + static_cast<std::int64_t>(length);
    }
    return header;
}

// Whether the atom at q (`h`, its first bytes) goes on a movie whose movie
// atom came before its data.
bool GoesOnAfterMovieAtom(std::string_view type) {
    return (IsTopLevelAtom(type) || type == "styp") && type != "ftyp" && type != "moov";
}

// Where a track fragment's data starts (-1 when it states none): its base
// (stated, or the fragment's first byte) and the data offset of its first run.
std::int64_t FragmentDataAt(SourceReader& src, const Extent& traf, std::int64_t moof, std::int64_t start) {
    const Extent tfhd = ChildAtom(src, traf.from, traf.end, "tfhd");
    const Extent trun = ChildAtom(src, traf.from, traf.end, "trun");
    if (tfhd.from < 0 || trun.from < 0 || tfhd.end - tfhd.from < 8 || trun.end - trun.from < 12) return -1;
    std::uint8_t h[16];
    src.Read(tfhd.from, h, sizeof h);
    std::int64_t base = moof;
    if (Be32(h) & 1) {
        if (tfhd.end - tfhd.from < 16) return -1;
        const std::uint64_t stated = Be64(h + 8);
        if (stated > kLargestAtom) return -1;
        base = start + static_cast<std::int64_t>(stated);
    }
    src.Read(trun.from, h, 12);
    if (!(Be32(h) & 1)) return base;
    return base + static_cast<std::int32_t>(Be32(h + 8));
}

// Whether every track fragment of the fragment whose content is `moof`
// (its atom at `at`) puts its data in the data atom [data.from, data.end).
bool FragmentPointsInto(SourceReader& src, std::int64_t at, const Extent& moof, const Extent& data,
                        std::int64_t start) {
    int fragments = 0;
    for (std::int64_t q = moof.from; q + kAtomHead <= moof.end;) {
        std::uint8_t h[kAtomHead];
        src.Read(q, h, sizeof h);
        const std::int64_t next = AtomEnd(h, q);
        if (next < 0 || next > moof.end) return false;
        if (std::string_view(reinterpret_cast<const char*>(h + 4), 4) == "traf") {
            const std::int64_t dataAt = FragmentDataAt(src, {q + kAtomHead, next}, at, start);
            if (dataAt < data.from || dataAt >= data.end) return false;
            ++fragments;
        }
        q = next;
    }
    return fragments > 0;
}

// Whether the random access atom [at, end) ends with its offset atom, which
// states the random access atom's size.
bool RandomAccessEnds(SourceReader& src, std::int64_t at, std::int64_t end) {
    if (end - at < kAtomHead + 16 || !src.Within(end - 16, 16)) return false;
    std::uint8_t h[16];
    src.Read(end - 16, h, sizeof h);
    return Be32(h) == 16 && std::memcmp(h + 4, "mfro", 4) == 0 && Be32(h + 12) == end - at;
}

// The movie whose movie atom ("moov") starts at p, before its data: a
// fast-start movie, or a fragmented one. Its movie atom is walked as a
// movie atom after the data is, and opens with its header; its chunk
// offsets vouch for it: each points past the movie atom, into a data atom
// ("mdat") that follows it among the movie's top-level atoms, and each
// sample checks as its track's coding where that can be checked. A
// fragment ("moof") is the movie's when each of its track fragments puts
// its data into the data atom right after it. The first sample that does
// not check, or lies in no data atom, shows a cut, and so does the data's
// end when nothing of the movie follows it: the data after the last sample
// that checks is searched, and a file found there ends the movie.
std::optional<Detection> DetectMovieAtomFirst(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kAtomTypeAt;
    const std::int64_t length = src.Length();
    std::uint8_t h[kAtomHead + 8];
    src.Read(p, h, sizeof h);
    const MovieAtom atom = ReadMovieAtom(src, p, h);
    if (atom.size < 0) return std::nullopt;
    const std::int64_t end = p + atom.size;
    // The movie header, of version 0 or 1.
    std::uint8_t header[kAtomHead + 1];
    src.Read(p + atom.head, header, sizeof header);
    const std::int64_t headerSize = header[8] == 0 ? 108 : header[8] == 1 ? 120 : -1;
    if (std::memcmp(header + 4, "mvhd", 4) != 0 || Be32(header) != headerSize || end - p < atom.head + headerSize)
        return std::nullopt;
    const auto atoms = WalkAtoms(src, p + atom.head, end, c.memo, s, 0, "moov");
    if (!atoms || atoms->vouched < p + atom.head + headerSize) return std::nullopt;
    if (!atoms->whole) {
        const std::int64_t start = MovieStart(c, p);
        return CutShort(ScanKind::Mov, start, atoms->vouched, atoms->limit);
    }
    const std::int64_t start = MovieStart(c, p);
    std::vector<SampleAt> samples;
    for (std::int64_t q = p + atom.head; q + kAtomHead <= end;) {
        std::uint8_t a[kAtomHead];
        src.Read(q, a, sizeof a);
        const std::int64_t next = AtomEnd(a, q);
        if (next < 0 || next > end) break;
        if (std::memcmp(a + 4, "trak", 4) == 0 && !TrackSamples(src, q + kAtomHead, next, start, samples))
            return std::nullopt;
        q = next;
    }
    // A movie atom after its data: its samples lie before it.
    if (std::any_of(samples.begin(), samples.end(), [&](const SampleAt& k) { return k.at < end; })) return std::nullopt;
    std::sort(samples.begin(), samples.end(), [](const SampleAt& a, const SampleAt& b) { return a.at < b.at; });

    // The movie's atoms after its movie atom: data atoms that its samples or
    // the fragment before them point into, fragments, placeholders, indexes.
    std::vector<Extent> data;
    std::int64_t q = end;
    std::int64_t last = -1;  // the head of the last atom taken
    std::size_t nextSample = 0;
    while (src.Within(q, kAtomHead)) {
        src.Read(q, h, sizeof h);
        const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
        if (!GoesOnAfterMovieAtom(type)) break;
        const MovieAtom a = ReadMovieAtom(src, q, h);
        if (a.size < 0) break;
        const std::int64_t next = q + a.size;
        if (type == "mdat") {
            while (nextSample < samples.size() && samples[nextSample].at < q + a.head) ++nextSample;
            if (nextSample == samples.size() || samples[nextSample].at >= next) break;
            data.push_back({q + a.head, next});
        } else if (type == "moof") {
            // Its data atom right after it.
            if (next > length || !src.Within(next, kAtomHead + 8)) break;
            std::uint8_t d[kAtomHead + 8];
            src.Read(next, d, sizeof d);
            const MovieAtom da = ReadMovieAtom(src, next, d);
            if (std::memcmp(d + 4, "mdat", 4) != 0 || da.size < 0 ||
                !FragmentPointsInto(src, q, {q + a.head, next}, {next + da.head, next + da.size}, start)) {
                // Whole, with its data stated after it: the cut lies after it.
                if (FragmentPointsInto(src, q, {q + a.head, next}, {next, kLargestAtom}, start)) {
                    last = q;
                    q = next;
                }
                break;
            }
            data.push_back({next + da.head, next + da.size});
            last = q;
            q = next + da.size;
            if (q > length) break;
            continue;
        } else if (type == "mfra" && next <= length && !RandomAccessEnds(src, q, next)) {
            // Cut in it: the movie's last atom.
            last = q;
            q = next;
            break;
        }
        last = q;
        q = next;
        if (q > length) break;
    }
    // Nothing of the movie after its movie atom: cut there.
    if (last < 0) {
        if (atoms->vouched >= end) return Found(ScanKind::Mov, start, end - start);
        return CutShort(ScanKind::Mov, start, atoms->vouched, end);
    }

    // Each atom taken landed on the next; the samples, in the order they
    // lie, vouch for the data up to the first that shows a cut.
    std::int64_t vouched = last + kAtomHead;
    std::int64_t cut = -1;
    for (const SampleAt& k : samples) {
        const auto in = std::upper_bound(data.begin(), data.end(), k.at,
                                         [](std::int64_t at, const Extent& e) { return at < e.from; });
        if (in == data.begin() || k.at >= std::prev(in)->end || k.at >= length) {
            cut = std::min(k.at, length);
            break;
        }
        // A sample of a coding that holds nothing to check vouches for
        // nothing: the cut may lie in it.
        const std::int64_t checked = SampleChecks(src, k);
        if (checked < 0) {
            cut = k.at;
            break;
        }
        if (k.check != SampleCheck::None) vouched = std::max(vouched, checked);
    }
    // An atom that ends with the source is vouched for by that end.
    if (cut < 0 && q == length) return Found(ScanKind::Mov, start, q - start);
    const std::int64_t limit = cut >= 0 ? std::max(vouched, std::min(cut, q)) : q;
    if (vouched >= limit) return Found(ScanKind::Mov, start, limit - start);
    return CutShort(ScanKind::Mov, start, vouched, limit);
}
}  // namespace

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

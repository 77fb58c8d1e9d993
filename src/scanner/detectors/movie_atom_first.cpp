// Movies whose movie atom ("moov") comes before their data: fast-start,
// tagged and fragmented movies, vouched for by their chunk offsets, their
// samples and their fragments.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/movie_atoms.h"

namespace cvc::scanner {
namespace {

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

}  // namespace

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

}  // namespace cvc::scanner

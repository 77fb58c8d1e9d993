#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scanner/detectors/chain_memo.h"
#include "scanner/mpeg_options.h"
#include "scanner/scan_kinds.h"
#include "scanner/scan_source.h"
#include "scanner/walk_cache.h"

namespace cvc::scanner {

// A file a detector accepted: its 0-based start in the source, its size and
// what registration writes for it.
struct Detection {
    ScanKind kind;
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::uint8_t typeCode = 0;
    std::string_view extension;
    std::string_view descriptionKey;
    std::string_view statusPrefix;
    // Its stated end lies past the end of the source and `size` was cut
    // there: the file was cut short, or its writer could not state its length
    // (a sound written to a pipe, whose size is then kUnknownSize, whatever
    // the size of the source). The scan decides where it ends. A walked
    // picture whose walk shows it is not whole is marked so too.
    bool openEnded = false;
    // For an open-ended file: where what its walk vouched for ends (the
    // records, blocks, chunks or segments it checked, with the files stored
    // in them). The scan looks for other files from there on, since those
    // before it belong to this one, and the file ends where the first of
    // them starts, at start + size at the latest. At or before the
    // signature when the walk vouched for nothing past it.
    std::int64_t vouched = 0;
};

// The one rule for a file whose walk the source or foreign bytes cut short:
// it holds what the walk vouched for, up to `vouched`, and goes on to
// `limit`, where the cut shows (its own stated end, the first bytes its
// format does not allow, or the end of the source), unless the scan finds
// another file after `vouched` first. A detector drops, instead, a file
// whose walk vouched for none of its content.
Detection CutShort(ScanKind kind, std::int64_t start, std::int64_t vouched, std::int64_t limit);

// How far before its data, or its movie atom when that comes first, a
// movie's file type atom is looked for: the atoms between them are
// placeholders and metadata of a few kilobytes.
inline constexpr std::int64_t kMovieLeadReach = 64 * 1024;
// How far before its signature a file that a detector accepts may start: a
// movie at its file type atom, whose type lies up to kMovieLeadReach before
// the type of its data or movie atom.
inline constexpr std::int64_t kFurthestStartBeforeSignature = kMovieLeadReach + 8;

// A length at or above this in a sound's header (a WAVE's RIFF and data
// lengths, an AIFF's form and sound data lengths) is its writer's mark for
// "unknown", not a length: a writer that cannot go back to fill the lengths
// in (a sound written to a pipe, and by some writers to any file) puts
// 0x7F000000 or more there, whatever the sound's length. A real sound that
// long is taken for such a one.
inline constexpr std::int64_t kUnknownLength = 0x7F000000;
// The size of a file whose length is unknown: past the end of any source,
// so that it is cut there and open-ended.
inline constexpr std::int64_t kUnknownSize = std::int64_t{1} << 62;

// Where the entropy-coded data of a JPEG scan ends: the offset of its first
// marker (-1 when the source ends first), the end of the last restart
// marker met in turn (its first byte when none was), and the offset of the
// first restart marker (-1 when none was).
struct JpegScanData {
    std::int64_t stop = -1;
    std::int64_t restarted = -1;
    std::int64_t firstRestart = -1;
};

// Where the restart interval that a marker in turn closes starts, for the
// scan whose data starts at `data`.
struct JpegInterval {
    std::int64_t data = -1;
    std::int64_t start = -1;
};

// A search for files stored in a scan's last bytes: from where, the start
// of the scan's data, and the first file's start (-1 for none).
struct JpegStoredSearch {
    std::int64_t from = -1;
    std::int64_t data = -1;
    std::int64_t found = -1;
};

// The long scans' data already read, by the offset of its first byte; the
// searches for stored files, by the end of the bytes searched; and the
// restart intervals looked up, by the end of the marker that closes them.
struct JpegScanMemo {
    PositionMap<JpegScanData> ends;
    PositionMap<JpegStoredSearch> filesBefore;
    PositionMap<JpegInterval> intervals;
};

// The last file type atom ("ftyp") before the latest movie candidate: how
// far the search for it went, and how far the chain of atoms from it that
// may lead to a movie's data was followed.
struct MovieLeadMemo {
    std::int64_t searchedTo = -1;
    std::int64_t fileType = -1;
    std::int64_t chainAt = -1;
    bool chainEnded = false;
};

// The check values (CRC-32) of the source's bytes from an origin up to
// every kStep-th byte after it: the check value of a long range then comes
// from those at its two ends, with no more than kStep bytes read at each.
// Heads nested in a PNG chunk that runs far on would each check that chunk
// over and over. A long range that overlaps none checked before is read
// whole (the chunks of whole pictures); the values are built forward, from
// the candidate whose range overlaps one checked before, as far as long
// ranges reach; what lies before the scan's candidate is dropped.
struct CheckPrefixes {
    static constexpr std::int64_t kStep = 64;
    std::int64_t readTo = -1;           // the end of the last long range read whole
    std::int64_t first = -1;            // where values.front() lies, -1 while empty
    std::vector<std::uint32_t> values;  // the check value of [origin, first + i * kStep)
    // The end of the last range asked for and its value: heads nested in one
    // chunk share its end.
    std::int64_t lastEnd = -1;
    std::uint32_t lastEndValue = 0;
    // The last two long chunks checked and whether each held its value, the
    // one used last first: the chunk that the heads' own chunks all lead to
    // is checked once.
    struct Held {
        std::int64_t chunk = -1;
        std::uint32_t length = 0;
        bool value = false;
    };
    std::array<Held, 2> held{};
    // The last few short chunks checked, by their bytes (type, data and
    // stored check value, zeros after them) and whether they held their
    // value: heads that repeat the same header chunk check it once.
    static constexpr std::size_t kRecalledBytes = 32;
    struct Recalled {
        std::size_t size = 0;  // 0 for none
        bool holds = false;
        std::array<std::uint8_t, kRecalledBytes> bytes{};
    };
    std::array<Recalled, 4> recalled{};
    std::size_t nextRecalled = 0;
};

// The results of checks of a record's own content (a Motion JPEG frame's
// picture, a movie's cover, an index), by the record's offset and the kind
// of check.
using ContentCheckMemo = PositionMap<bool>;

// A GIF walk's blocks, after its header, go where their bytes say whatever
// the walk: from a block on, the outcome depends on the block and on whether
// an image came before it only.
struct GifWalkMemo {
    // The check of the writers' layout: where its trailer ends the picture
    // (-1 when the layout breaks first), and whether an image lies between
    // the block and that end.
    struct Written {
        std::int64_t end = -1;
        bool image = false;
    };
    PositionTable<Written> written;
    // Every block of the last check that went over more than the blocks
    // kept whole (up to a bound, then a sample; at most gifRunBlocks of
    // them), by position, with the images before each, in order: the headers
    // nested in one long layout ask for its blocks in turn, and a block the
    // table does not keep would be checked again up to the next it keeps.
    struct Run {
        std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
        std::int64_t end = -1;
        std::int64_t images = 0;  // before the end
        bool imageAfter = false;
        std::size_t cursor = 0;   // the block asked for last: most questions go on from it
    } run;
    // `reached` becomes the run, its first blocks as many as CacheLimits
    // lets it keep, and takes the run's blocks before to fill again.
    static void KeepRun(Run& run, std::vector<std::pair<std::int64_t, std::int64_t>>& reached) {
        CacheCounts().Evicted(WalkCacheName::GifRuns, run.blocks.size());
        if (const std::size_t most = std::max<std::size_t>(CacheLimits().gifRunBlocks, 1); reached.size() > most) {
            CacheCounts().Evicted(WalkCacheName::GifRuns, reached.size() - most);
            reached.resize(most);
        }
        run.blocks.swap(reached);
        run.cursor = 0;
        CacheCounts().Held(WalkCacheName::GifRuns, run.blocks.size());
    }
    std::optional<Written> FindInRun(std::int64_t q) { return FindIn(run, q); }
    static std::optional<Written> FindIn(Run& run, std::int64_t q) {
        const auto& blocks = run.blocks;
        const auto written = [&](std::size_t at) {
            run.cursor = at;
            return Written{.end = run.end, .image = run.imageAfter || run.images > blocks[at].second};
        };
        // Most often the block asked for last or one of the two after it.
        for (std::size_t at = run.cursor; at < blocks.size() && at < run.cursor + 3 && blocks[at].first <= q; ++at)
            if (blocks[at].first == q) return written(at);
        if (blocks.empty() || q < blocks.front().first || q > blocks.back().first) return std::nullopt;
        // From the last answer, in steps that double up to a block past q.
        std::size_t lo = run.cursor < blocks.size() && blocks[run.cursor].first <= q ? run.cursor : 0;
        std::size_t hi = lo + 1;
        for (std::size_t step = 1; hi < blocks.size() && blocks[hi].first <= q; step *= 2) {
            lo = hi;
            hi = lo + step;
        }
        hi = std::min(hi, blocks.size());
        const auto at = std::upper_bound(blocks.begin() + static_cast<std::ptrdiff_t>(lo),
                                         blocks.begin() + static_cast<std::ptrdiff_t>(hi), q,
                                         [](std::int64_t key, const auto& block) { return key < block.first; }) -
                        1;
        run.cursor = static_cast<std::size_t>(at - blocks.begin());
        if (at->first != q) return std::nullopt;
        return written(run.cursor);
    }
    // The walks that stepped over bytes opening no block before their first
    // image, by 2 * block + whether an image came before it: where the
    // picture is cut, -1 when it is dropped.
    PositionTable<std::int64_t> afterStray;
    // Every block of the last such walk that went over more than the blocks
    // the table keeps (up to the same bound as `run`), by key, and in `end`
    // where it cut the picture: the headers nested in the blocks it went
    // over each stop at their first.
    Run strayRun;
    // The blocks one layout check reached, by position and images before
    // it: kept between walks so that a scan finding a GIF every few dozen
    // bytes does not allocate for each.
    std::vector<std::pair<std::int64_t, std::int64_t>> reachedScratch;
    std::vector<std::pair<std::int64_t, std::int64_t>> strayScratch;  // the same for the walks past stray bytes, by key
};

// Remembered results that let later candidates skip walks whose outcome is
// already known; a scan without it finds the same files, only slower.
struct DetectorMemo {
    // Frames of the last rejected MPEG walk that ended by itself: a walk that
    // starts on one of them counts no more and is rejected as well.
    std::int64_t mpegDoomedNext = -1;
    std::int64_t mpegDoomedEnd = -1;
    MovieLeadMemo movieLead;
    // The record chains of the walks that headers nested in records repeat.
    // An AVI's lists, by the chunks each may hold: its form, its header
    // list, its streams' lists, its movie lists, others of printable IDs.
    ChainMemo emf, wmf, iff, iffCutShort, iffSound, iffSoundCutShort, aviForm, aviHeader, aviStream, aviMovie, avi, wave,
        flic, mov, movieAtoms, midi, voc, png, jpeg;
    // A voice file's blocks from the first one that no block vouches for on.
    ChainMemo vocUnvouched;
    // A JPEG's segments that check nothing (application segments, comments)
    // after its frame header, up to the next that checks or the end of its walk.
    ChainMemo jpegFramed;
    JpegScanMemo jpegScans;
    CheckPrefixes pngChecks;
    // The chains of data sub-blocks of GIF extensions.
    ChainMemo gifSubBlocks;
    // The last run of bytes opening no block before a GIF's first image.
    std::int64_t gifStrayFrom = -1;
    std::int64_t gifStrayTo = -1;
    // Chunks and atoms whose own content was checked, by offset: heads nested
    // before such a record lead to it again and again. The MPEG frames of
    // WAVEs whose sound is MPEG.
    ContentCheckMemo contentChecks;
    // How far the last atoms of movie atoms vouch for themselves (-1: not at
    // all), by offset: the movies nested before one movie atom lead to it.
    PositionMap<std::int64_t> atomChecks;
    ChainMemo waveMpeg;
    GifWalkMemo gifWalks;
    // Chunks from which PNG walks before any image data were dropped.
    FlatPositionMemo<bool> pngDropped;
    // Where PNG walks past their image data ended, from a chunk they reached.
    struct PngEnd {
        std::int64_t stop = -1;     // the chunk the walk stopped at
        std::int64_t limit = -1;    // where the picture runs to
        std::int64_t damaged = -1;  // the first chunk damaged in place from the chunk on, -1 for none
        bool end = false;           // it stopped at the end chunk ("IEND")
    };
    FlatPositionMemo<PngEnd> pngEnds;
    // The chunks one walk reached, kept between walks so that a source with
    // a head every few dozen bytes does not allocate for each.
    std::vector<std::int64_t> pngReached;
    struct PngImaged {
        std::int64_t at = -1;
        std::int64_t damaged = -1;  // the first chunk damaged in place from it on
    };
    std::vector<PngImaged> pngImaged;
};

struct DetectContext {
    SourceReader& source;
    const MpegOptions& mpeg;
    DetectorMemo* memo = nullptr;
};

// Examines the candidate whose signature starts at source offset
// `signature`. Besides each format's own checks, a file is refused when it
// would start before the source or end before the signature (the scan must
// move forward); one that runs past the end of the source is cut there and
// marked open-ended.
std::optional<Detection> Detect(DetectorId detector, DetectContext& context, std::int64_t signature);

// The detectors themselves, one per format (RIFF gives AVI or WAVE).
std::optional<Detection> DetectBink(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectEMF(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectWMF(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectIFF(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectGIF(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectPNG(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectFLIC(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectMOV(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectRIFF(DetectContext& c, std::int64_t s);
std::optional<Detection> Detect669(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectIT(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectXM(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectS3M(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectMpegAudio(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectMidi(DetectContext& c, std::int64_t s);
std::optional<Detection> DetectVoc(DetectContext& c, std::int64_t s);

// A detection with the kind's registration values.
Detection Found(ScanKind kind, std::int64_t start, std::int64_t size);

// Length in bytes of the MPEG audio frame whose header is `h`, 0 when the
// header is no frame (bad sync, reserved version or layer, bad rate index).
struct MpegFrame {
    int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int layer = 0;    // 1, 2, 3
    int length = 0;
};
MpegFrame DecodeMpegHeader(const std::uint8_t* h);

}  // namespace cvc::scanner

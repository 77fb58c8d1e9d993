// JFIF JPEG pictures, measured by walking their marker segments up to the
// end-of-image marker that follows entropy-coded data. A walk that reaches
// the end of the source has found a file cut there.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/jpeg_codes.h"
#include "scanner/signature_pairs.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kJfifHead = 11;


constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTem = 0x01;

bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

constexpr std::size_t kScanPiece = 8 * 1024;

// Where the entropy-coded data from `from` on ends: `stop`, the offset of its
// first marker (an FF that is neither a stuffed FF 00, a restart marker nor
// a fill byte before another FF), -1 when the source ends first;
// `restarted`, the end of the last restart marker met in turn (D0 to D7 and
// again, from the scan's start), `from` when none was; and where the first
// restart marker stands. A restart marker out of turn is data of another
// file: it is the stop.
JpegScanData ScanData(SourceReader& src, std::int64_t from) {
    const std::int64_t length = src.Length();
    std::uint8_t piece[kScanPiece + 1];
    std::uint8_t restart = 0xD0;
    JpegScanData data{-1, from, -1};
    // Most data ends within its first few hundred bytes: the pieces read grow.
    std::size_t step = 512;
    for (std::int64_t at = from; at + 1 < length; at += static_cast<std::int64_t>(step), step = std::min(2 * step, kScanPiece)) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(step) + 1, length - at));
        src.Read(at, piece, n);
        const std::uint8_t* p = piece;
        const std::uint8_t* end = p + n - 1;
        while (p < end) {
            p = FirstUnstuffedFF(p, end);
            if (!p) break;
            const std::uint8_t next = p[1];
            const std::int64_t offset = at + (p - piece);
            if (IsRestart(next)) {
                if (data.firstRestart < 0) data.firstRestart = offset;
                if (next != restart) {
                    data.stop = offset;
                    return data;
                }
                restart = restart == 0xD7 ? 0xD0 : restart + 1;
                data.restarted = offset + 2;
            } else if (next != 0x00 && next != kMarkerStart) {
                data.stop = offset;
                return data;
            }
            ++p;
        }
    }
    return data;
}

// Data this long is read once for all the walks that reach it: headers
// nested before a scan may all lead to it.
constexpr std::int64_t kRememberedScan = 1024;
constexpr std::size_t kScanMemoFloor = 1024;

JpegScanData RememberedScanData(DetectContext& c, std::int64_t from, std::int64_t candidate) {
    if (!c.memo) return ScanData(c.source, from);
    JpegScanMemo& memo = c.memo->jpegScans;
    if (const auto it = memo.ends.find(from); it != memo.ends.end()) return it->second;
    const JpegScanData data = ScanData(c.source, from);
    const std::int64_t end = data.stop < 0 ? c.source.Length() : data.stop;
    if (end - from < kRememberedScan) return data;
    // No walk starts before the candidate: data before it is never reached again.
    if (memo.ends.size() >= std::max(2 * memo.keptAfterPrune, kScanMemoFloor)) {
        std::erase_if(memo.ends, [&](const auto& kept) { return kept.first < candidate; });
        memo.keptAfterPrune = memo.ends.size();
    }
    memo.ends.emplace(from, data);
    return data;
}

// The markers that may follow a scan's data: the end of the image, another
// scan, or the tables and segments that may come between scans.
bool FollowsScan(std::uint8_t marker) {
    return marker == kEndOfImage || marker == kStartOfScan || marker == 0xC4 || marker == 0xCC ||
           (marker >= 0xDB && marker <= 0xDD) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The frame headers: baseline, extended, progressive and lossless frames,
// with Huffman or arithmetic coding (C4, C8 and CC are tables and a reserved code).
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments whose own bytes check: Huffman and quantisation tables, the
// arithmetic coding conditions, the number of lines and the restart interval.
bool IsTable(std::uint8_t marker) { return marker == 0xC4 || marker == 0xCC || (marker >= 0xDB && marker <= 0xDD); }

// A marker that may stand where a segment starts. The end of the image ends
// the walk; a start of image or a stuffed zero there is another file's byte.
bool MayStartSegment(const std::uint8_t* m) {
    return m[0] == kMarkerStart && m[1] != kStartOfImage && m[1] != 0x00;
}

constexpr std::int64_t kFrameHead = 10;   // marker, length, precision, lines, samples per line, components
constexpr std::int64_t kMaxScanHead = 16;  // the scan header of four components, with its marker

// Whether the frame header at q, of `segment` bytes with its length field and
// wholly in the source, holds the three bytes of each component it counts,
// each in range; `frame`, as constructed, gets its precision and components.
bool FrameHeaderHolds(SourceReader& src, std::int64_t q, std::int64_t segment, JpegFrame& frame) {
    if (segment < kFrameHead - 2) return false;
    const std::uint8_t count = src.Byte(q + kFrameHead - 1);
    if (count == 0 || segment != kFrameHead - 2 + 3 * count) return false;
    std::uint8_t specs[3 * 255];
    src.Read(q + kFrameHead, specs, 3 * std::size_t{count});
    frame.precision = src.Byte(q + 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Sampling factors of 1 to 4 each way, one of four quantisation tables.
        const std::uint8_t sampling = specs[3 * i + 1];
        if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 15) < 1 || (sampling & 15) > 4 ||
            specs[3 * i + 2] > 3)
            return false;
        frame.components.set(specs[3 * i]);
        frame.sampling[specs[3 * i]] = sampling;
    }
    return true;
}

JpegProcess ProcessOf(std::uint8_t frameMarker) {
    switch (frameMarker & 3) {
        case 2: return JpegProcess::Progressive;
        case 3: return JpegProcess::Lossless;
        default: return JpegProcess::Sequential;
    }
}

// Whether the scan header `h`, of `segment` bytes with its length field, is
// one a writer makes: 1 to 4 components, each among the frame's, and the
// spectral selection and successive approximation its frame's process
// allows (a sequential scan covers the whole band at once; a progressive
// one the DC coefficient or a band of AC ones, in steps of up to 13 bits; a
// lossless one gives a predictor and a point transform). Before any frame
// header, the scan is taken for a sequential one of any components. The
// bytes of a file stored after a cut in the header break these more often
// than not.
bool ScanHeaderHolds(const std::uint8_t* h, std::int64_t segment, const JpegFrame* frame) {
    const int count = h[4];
    if (count < 1 || count > 4 || segment != 6 + 2 * count) return false;
    if (frame)
        for (int i = 0; i < count; ++i)
            if (!frame->components.test(h[5 + 2 * i])) return false;
    const std::uint8_t* tail = h + 5 + 2 * count;
    const int first = tail[0], last = tail[1], high = tail[2] >> 4, low = tail[2] & 0x0F;
    switch (frame ? frame->process : JpegProcess::Sequential) {
        case JpegProcess::Sequential: return first == 0 && last == 63 && high == 0 && low == 0;
        case JpegProcess::Progressive:
            return (first == 0 ? last == 0 : first <= last && last <= 63) && high <= 13 && low <= 13;
        case JpegProcess::Lossless: return first >= 1 && first <= 7 && last == 0 && high == 0;
    }
    return false;
}

// Whether the Huffman table segment at q, of `segment` bytes with its length
// field, checks: one to eight tables (four of each class), each its class
// and identifier, 16 counts of 1 to 256 codes that make a prefix code as
// decoders build it (no code of all ones), and its values, filling the
// segment exactly. `slots` gets where each table lies.
bool HuffmanTablesHold(SourceReader& src, std::int64_t q, std::int64_t segment, JpegHuffmanSlots& slots) {
    const std::int64_t end = q + 2 + segment;
    std::int64_t at = q + 4;
    for (int tables = 0; at < end; ++tables) {
        std::uint8_t t[17];
        if (tables == 8 || at + 17 > end) return false;
        src.Read(at, t, sizeof t);
        if ((t[0] >> 4) > 1 || (t[0] & 15) > 3) return false;
        // The codes' share of the 16-bit code space: as it only grows with
        // the length, the codes of every length fit when those up to 16 do.
        int total = 0;
        int space = 0;
#pragma GCC unroll 16
        for (int l = 1; l <= 16; ++l) {
            total += t[l];
            space += t[l] << (16 - l);
        }
        if (space >= 1 << 16 || total == 0 || total > 256) return false;
        slots[static_cast<std::size_t>(4 * (t[0] >> 4) + (t[0] & 15))] = at;
        at += 17 + total;
    }
    return at == end && segment > 2;
}

// Whether the table segment at q (marker `marker`, `segment` bytes with its
// length field, wholly in the source) checks as one: its fields in range and
// filling its length exactly. Huffman tables update `slots`; arithmetic
// coding conditions belong to a frame coded so.
bool TableHolds(SourceReader& src, std::int64_t q, std::uint8_t marker, std::int64_t segment, const JpegFrame& frame,
                JpegHuffmanSlots& slots) {
    switch (marker) {
        case 0xC4: return HuffmanTablesHold(src, q, segment, slots);
        case 0xDB: {
            // One to four quantisation tables of 64 values, of 8 or 16 bits.
            std::int64_t at = q + 4;
            for (int tables = 0; at < q + 2 + segment; ++tables) {
                const std::uint8_t pq = src.Byte(at);
                if (tables == 4 || (pq >> 4) > 1 || (pq & 15) > 3) return false;
                at += 1 + 64 * ((pq >> 4) + 1);
            }
            return at == q + 2 + segment && segment > 2;
        }
        case 0xCC: {
            // Conditions for one to eight tables: a DC table's bounds
            // (lower up to upper), an AC table's band split (1 to 63).
            if (!frame.arithmetic || segment < 4 || segment > 18 || segment % 2 != 0) return false;
            for (std::int64_t at = q + 4; at < q + 2 + segment; at += 2) {
                std::uint8_t c[2];
                src.Read(at, c, sizeof c);
                if ((c[0] >> 4) > 1 || (c[0] & 15) > 3) return false;
                if ((c[0] >> 4) == 0 ? (c[1] & 15) > (c[1] >> 4) : c[1] < 1 || c[1] > 63) return false;
            }
            return true;
        }
        default: return segment == 4;  // the number of lines, the restart interval
    }
}

constexpr std::uint8_t kRestartInterval = 0xDD;

// Whether the segment at q is a JFIF APP0 segment: a picture holds one,
// right after its start of image.
bool IsJfifSegment(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 4 + 5)) return false;
    std::uint8_t m[9];
    src.Read(q, m, sizeof m);
    return m[0] == kMarkerStart && m[1] == 0xE0 && std::memcmp(m + 4, "JFIF\0", 5) == 0;
}

// The restart interval that the segment at q sets, when it is one of its
// writers' length: the units between restart markers, 0 for none.
std::int64_t RestartIntervalAt(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 6)) return 0;
    std::uint8_t m[6];
    src.Read(q, m, sizeof m);
    return Be16(m + 2) == 4 ? Be16(m + 4) : 0;
}

// How far back from the end of a scan's data files stored after a cut are
// looked for: the bytes of a file stored there hold a marker that may end
// the data long before this, more often than not within a few hundred bytes.
constexpr std::int64_t kStoredSearch = 4096;

// The signatures of the files that may be stored in what reads as a scan's
// data: MPEG frames and JPEGs start with a marker, which ends the data
// before them.
const SignatureTable& StoredSignatures() {
    static const SignatureTable table = [] {
        KindSet kinds;
        kinds.fill(true);
        kinds[KindIndex(ScanKind::Jpeg)] = false;
        kinds[KindIndex(ScanKind::Mpeg)] = false;
        return SignatureTable(kinds);
    }();
    return table;
}

// The start of the first file the scan finds whose signature lies in [from,
// to) and that starts in a scan's data, from `data` on; -1 when none does.
// `candidate`: the walk's signature; no later walk starts before it.
// The files are looked for as the scan looks for them, but with no memo: a
// file found here is found again by the scan. Walks nest (a picture in a
// movie stored in a picture's data), a few levels at most.
std::int64_t FirstStoredFile(DetectContext& c, std::int64_t data, std::int64_t from, std::int64_t to,
                              std::int64_t candidate) {
    thread_local int depth = 0;
    if (from >= to || depth >= 2) return -1;
    JpegScanMemo* memo = c.memo ? &c.memo->jpegScans : nullptr;
    if (memo) {
        if (const auto it = memo->filesBefore.find(to);
            it != memo->filesBefore.end() && it->second.from == from && it->second.data == data)
            return it->second.found;
    }
    SourceReader& src = c.source;
    std::uint8_t bytes[kStoredSearch + 4];
    const std::int64_t n = std::min(to - from, kStoredSearch);
    const std::int64_t readable = std::min<std::int64_t>(n + 3, src.Length() - from);
    src.Read(from, bytes, static_cast<std::size_t>(readable));
    std::memset(bytes + readable, 0, static_cast<std::size_t>(n + 4 - readable));
    const SignatureTable& table = StoredSignatures();
    const std::uint8_t* places[32];
    std::size_t count = 0;
    std::int64_t found = -1;
    ++depth;
    for (const std::uint8_t* p = bytes; p < bytes + n && found < 0;) {
        p = table.Places(p, bytes + n, places, std::size(places), count);
        for (std::size_t k = 0; k < count && found < 0; ++k) {
            const std::int64_t i = places[k] - bytes;
            for (std::uint32_t m = table.MaskAt(places[k]); m && found < 0; m &= m - 1) {
                const SignatureTable::Pattern& sig = table.Patterns()[static_cast<std::size_t>(__builtin_ctz(m))];
                if (i + sig.length > readable || std::memcmp(bytes + i, sig.bytes, static_cast<std::size_t>(sig.length)) != 0)
                    continue;
                DetectContext own{src, c.mpeg, nullptr};
                if (const auto d = Detect(sig.detector, own, from + i); d && d->start >= data) found = d->start;
            }
        }
    }
    --depth;
    if (memo) {
        if (memo->filesBefore.size() >= std::max(2 * memo->filesKeptAfterPrune, kScanMemoFloor)) {
            std::erase_if(memo->filesBefore, [&](const auto& kept) { return kept.first < candidate; });
            memo->filesKeptAfterPrune = memo->filesBefore.size();
        }
        memo->filesBefore[to] = {from, data, found};
    }
    return found;
}

// Where the first pair FF `second` lies in [from, end) of the source (with
// a third byte FF after it when `thenMarker`); -1 when none does.
std::int64_t PairIn(SourceReader& src, std::int64_t from, std::int64_t end, std::uint8_t second, bool thenMarker) {
    end = std::min(end, src.Length());
    const std::int64_t tail = thenMarker ? 2 : 1;
    std::uint8_t piece[kScanPiece + 2];
    for (std::int64_t at = from; at + tail < end; at += kScanPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kScanPiece + tail, end - at));
        src.Read(at, piece, n);
        for (const std::uint8_t* p = piece; p + tail < piece + n; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, kMarkerStart, static_cast<std::size_t>(piece + n - tail - p)));
            if (!p) break;
            if (p[1] == second && (!thenMarker || p[2] == kMarkerStart)) return at + (p - piece);
        }
    }
    return -1;
}

// Where the segment at q (of `marker`), ending at `end`, holds the start of
// another image (FF D8 FF) that does not end inside it: the picture's
// tables and headers hold none, and an application segment holds only
// thumbnails, whole. A file stored after a cut in the segment starts
// there. Comments may hold any bytes and are not searched. -1 when none.
std::int64_t ImageStartIn(SourceReader& src, std::uint8_t marker, std::int64_t q, std::int64_t end) {
    const bool application = marker >= 0xE0 && marker <= 0xEF;
    if (!application && !IsTable(marker) && !IsFrameHeader(marker) && marker != kStartOfScan) return -1;
    for (std::int64_t from = q + 4;;) {
        const std::int64_t image = PairIn(src, from, end, kStartOfImage, true);
        if (image < 0 || !application) return image;
        const std::int64_t imageEnd = PairIn(src, image + 2, end, kEndOfImage, false);
        if (imageEnd < 0) return image;
        from = imageEnd + 2;
    }
}

// Whether the bytes at p hold a marker that may start a segment (or end the image).
bool SegmentStartsAt(SourceReader& src, std::int64_t p) {
    if (!src.Within(p, 2)) return false;
    std::uint8_t m[2];
    src.Read(p, m, sizeof m);
    return MayStartSegment(m);
}

// Where a plain record goes on: a fill byte, a restart, a segment other than
// a frame or scan header, whose marker and length `m` are read at q. -1 when
// the source cuts its marker's length off or the length is below its own 2 bytes.
std::int64_t PlainNext(SourceReader& src, std::int64_t q, const std::uint8_t* m) {
    const std::uint8_t marker = m[1];
    if (marker == kMarkerStart) return q + 1;
    if (marker == kTem || IsRestart(marker)) return q + 2;
    if (!src.Within(q, 4) || Be16(m + 2) < 2) return -1;
    return q + 2 + Be16(m + 2);
}

// The chain of plain records a walk steps over: it goes on over a record
// whose end lands on a marker that may start a segment. It ends where a
// walk stops, and at frame and scan headers: what a walk finds after them
// depends on the frame it read, so no walk is carried past them by the
// memo. It ends at a JFIF APP0 segment, which shows a cut, and at a restart
// interval, which a walk reads for the scans after it. After the frame
// header the tables end it too: a walk reads them itself, for the tables it
// decodes with and the data they vouch for.
ChainLink JpegLink(SourceReader& src, std::int64_t q, bool framed) {
    if (!src.Within(q, 2)) return {};
    std::uint8_t m[4];
    src.Read(q, m, sizeof m);
    if (!MayStartSegment(m) || m[1] == kEndOfImage || m[1] == kStartOfScan || IsFrameHeader(m[1])) return {};
    if (m[1] == kRestartInterval || (m[1] == 0xE0 && IsJfifSegment(src, q))) return {};
    if (framed && IsTable(m[1])) return {};
    const std::int64_t next = PlainNext(src, q, m);
    if (next < 0 || !SegmentStartsAt(src, next) || ImageStartIn(src, m[1], q, next) >= 0) return {};
    return {next};
}
}  // namespace

// The segments are walked by their lengths, so that a thumbnail carried in an
// Exif or Photoshop segment, with its own end marker, is stepped over; the
// end marker counts only where a segment would start, that is after the
// entropy-coded data of a scan (or in place of a segment). Once the picture
// holds a frame header (or a scan header), a walk that does not reach the
// end marker has vouched for what lies before the last point that checked:
// a frame header, a table segment whose fields fill its length, a scan
// header that fits the frame, a restart marker in turn. Application segments
// and comments check nothing, nor does a marker that merely may follow a
// scan's data: the bytes after a cut hold such pairs (FF CC, FF FE) as
// often as not. The picture is cut short there and goes on to where the cut
// shows: the first bytes that may not follow (a segment's stated end when
// its own bytes break), the first code a coder cannot have written, or the
// end of the source; scan data whose first blocks read as filler, when
// nothing after it vouched for it, shows the cut where it starts. A walk
// that stops before the frame header (or a scan header) is dropped.
std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kJfifHead)) return std::nullopt;
    std::uint8_t h[kJfifHead];
    src.Read(s, h, sizeof h);
    if (std::memcmp(h + 6, "JFIF\0", 5) != 0) return std::nullopt;
    const std::int64_t length = src.Length();
    // Before the picture holds a frame, the walk steps over any segment but
    // frame and scan headers by the memo; after it, over those that check
    // nothing, one stretch between two that check at a time.
    ChainWalk head(c.memo ? &c.memo->jpeg : nullptr, s);
    std::optional<ChainWalk> stretch;
    const auto newStretch = [&] { stretch.emplace(c.memo ? &c.memo->jpegFramed : nullptr, s); };
    JpegFrame frame;
    JpegHuffmanSlots slots;
    slots.fill(-1);
    bool framed = false;
    bool picture = false;
    std::int64_t vouched = s;
    std::int64_t limit = length;
    std::int64_t restartInterval = 0;
    std::int64_t frameAt = -1;
    // The last scan: its header, where a file stored after a cut in it may
    // start (foreign bytes may pass for the header's last bytes), and the
    // restart marker in turn that vouched for its data last (-1 for none).
    std::int64_t lastScan = -1;
    std::int64_t lastData = -1;
    std::int64_t restartVouched = -1;
    // Where the data of the last scan starts when its first blocks read as
    // filler, and where its first marker stands.
    std::int64_t filler = -1;
    std::int64_t dataStop = -1;
    // A segment that checks and whose own bytes broke: the cut shows at its stated end.
    std::int64_t broken = -1;
    // The walk goes on to `next` when a marker that may follow stands there;
    // else the cut shows there (or at the end of the source).
    const auto landsWell = [&](std::int64_t next) {
        if (!src.Within(next, 2)) limit = length;
        else if (!SegmentStartsAt(src, next)) limit = next;
        else return true;
        return false;
    };
    // Its own APP0 segment is stepped over before the chains: a JFIF APP0
    // segment met anywhere else shows the cut.
    const std::int64_t app0 = Be16(h + 4);
    if (app0 < 2 || !landsWell(s + 4 + app0)) return std::nullopt;
    std::int64_t q = s + 4 + app0;
    for (;;) {
        q = picture ? stretch->Skip(q) : head.Skip(q);
        if (!src.Within(q, 2)) break;
        std::uint8_t m[4];
        src.Read(q, m, sizeof m);
        if (!MayStartSegment(m)) {
            limit = q;
            break;
        }
        const std::uint8_t marker = m[1];
        // An end of image before any scan ends no picture: it lies in bytes
        // stored after a cut in a segment.
        if (marker == kEndOfImage && lastScan < 0) {
            limit = q;
            break;
        }
        if (marker == kEndOfImage) {
            // Data that ran to this end marker may have been cut, and the
            // marker lie in a file stored after the cut: such a file ends
            // the picture, which holds what vouched for it before that file.
            if (q == dataStop && lastData >= 0) {
                const std::int64_t file = FirstStoredFile(c, lastData, std::max(lastData, q - kStoredSearch), q, s);
                if (file >= 0) {
                    vouched = restartVouched >= 0 && restartVouched <= file ? restartVouched : lastScan;
                    return CutShort(ScanKind::Jpeg, s, vouched, q + 2);
                }
            }
            return Found(ScanKind::Jpeg, s, q + 2 - s);
        }
        // A picture holds one JFIF APP0 segment and one frame header. Met
        // again, they show a cut after the frame header, whose segments may
        // have taken the head of the file stored there: what followed the
        // frame header vouches for nothing.
        if ((marker == 0xE0 && IsJfifSegment(src, q)) || (framed && IsFrameHeader(marker))) {
            limit = q;
            if (framed) vouched = frameAt;
            break;
        }
        if (marker == kRestartInterval) restartInterval = RestartIntervalAt(src, q);
        const bool checks = marker == kStartOfScan || IsFrameHeader(marker) || (picture && IsTable(marker));
        if (!checks) {
            const std::int64_t next = PlainNext(src, q, m);
            if (next < 0) {
                limit = src.Within(q, 4) ? q + 2 + Be16(m + 2) : length;
                break;
            }
            if (const std::int64_t image = ImageStartIn(src, m[1], q, next); image >= 0) {
                limit = image;
                break;
            }
            if (!landsWell(next)) break;
            (picture ? *stretch : head).Pass(false);
            q = next;
            continue;
        }
        // A segment that checks, cut by the end of the source, may still be the picture's.
        broken = q;
        if (!src.Within(q, 4)) break;
        const std::int64_t segment = Be16(m + 2);
        const std::int64_t next = q + 2 + segment;
        if (next > length) break;
        if (const std::int64_t image = ImageStartIn(src, m[1], q, next); image >= 0) {
            limit = image;
            broken = -1;
            break;
        }
        broken = -1;
        if (IsTable(marker)) {
            if (!TableHolds(src, q, marker, segment, frame, slots)) {
                limit = next;
                broken = q;
                break;
            }
            vouched = q;
            newStretch();
            if (!landsWell(next)) break;
            q = next;
            continue;
        }
        if (IsFrameHeader(marker)) {
            if (!FrameHeaderHolds(src, q, segment, frame)) {
                limit = next;
                broken = q;
                break;
            }
            frame.process = ProcessOf(marker);
            frame.arithmetic = marker >= 0xC8;
            framed = true;
            frameAt = q;
            // Tables read before the frame header may have been stepped over by the memo.
            slots.fill(-1);
            if (!landsWell(next)) break;
            vouched = q;
            picture = true;
            newStretch();
            q = next;
            continue;
        }
        // Read whole: a copy of a fixed size takes a few moves, and the
        // header's checks read no byte past its length.
        std::uint8_t header[kMaxScanHead];
        if (segment < 8 || segment + 2 > kMaxScanHead || (src.Read(q, header, sizeof header),
             !ScanHeaderHolds(header, segment, framed ? &frame : nullptr))) {
            limit = next;
            broken = q;
            break;
        }
        vouched = q;
        picture = true;
        newStretch();
        filler = -1;
        lastScan = q;
        lastData = q + 2;
        restartVouched = -1;
        if (framed) {
            const JpegCodesCheck codes = CheckJpegCodes(src, next, frame, header, slots);
            if (codes.brokenAt >= 0) {
                limit = codes.brokenAt;
                break;
            }
            if (codes.filler) filler = next;
        }
        // Data cut short vouches for the scan up to its last restart marker
        // in turn; without one, the scan is vouched for up to its header's
        // start only: a cut in the header's last bytes may leave foreign
        // bytes that pass for them, and a file stored from there is then
        // still found. Restart markers belong to a picture whose header set
        // a restart interval: in another, the first one is another file's
        // bytes (16-bit sound, a program's code). A walk that read no frame
        // header takes them in turn as it finds them.
        JpegScanData data = RememberedScanData(c, next, s);
        if (restartInterval > 0 || !framed) {
            if (data.restarted > next) vouched = restartVouched = data.restarted;
        } else if (data.firstRestart >= 0) {
            data.stop = data.firstRestart;
        }
        std::uint8_t after[2];
        if (data.stop >= 0) src.Read(data.stop, after, sizeof after);
        if (data.stop < 0 || !FollowsScan(after[1])) {
            if (data.stop >= 0) limit = data.stop;
            break;
        }
        q = dataStop = data.stop;
    }
    if (!picture) {
        head.Rejected(q, [&](std::int64_t at) { return JpegLink(src, at, false); });
        return std::nullopt;
    }
    stretch->CutOff(q, [&](std::int64_t at) { return JpegLink(src, at, true); });
    // Restart markers in the bytes of a file stored after the cut vouch for
    // nothing through that file.
    if (restartVouched >= 0 && vouched == restartVouched &&
        FirstStoredFile(c, lastData, std::max(lastData, vouched - kStoredSearch), vouched, s) >= 0)
        vouched = lastScan;
    // Data that nothing after it vouched for: segments that check nothing
    // after it are not taken for the picture's either.
    if (dataStop >= 0 && vouched < dataStop && broken != dataStop) limit = std::min(limit, dataStop);
    if (filler >= 0 && vouched < filler) limit = std::min(limit, filler);
    return CutShort(ScanKind::Jpeg, s, vouched, limit);
}

}  // namespace cvc::scanner

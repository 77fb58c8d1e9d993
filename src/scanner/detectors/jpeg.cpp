// JPEG pictures, measured by walking their marker segments up to the
// end-of-image marker that follows entropy-coded data. A walk that reaches
// the end of the source has found a file cut there.
#include <algorithm>
#include <cstring>

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/jpeg_codes.h"
#include "scanner/detectors/jpeg_scan_data.h"
#include "scanner/detectors/jpeg_segments.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kJfifHead = 11;
constexpr std::int64_t kOpening = 4;  // the start of image and the first marker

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

// Whether the segment at q, of `marker`, is one a picture holds before its
// frame header only: its JFIF segment (once) or its Exif segment. Met where
// the picture may not hold it, it shows a cut.
bool HeldBeforeFrame(SourceReader& src, std::uint8_t marker, std::int64_t q) {
    return (marker == 0xE0 && IsJfifSegment(src, q)) || (marker == 0xE1 && IsExifSegment(src, q));
}

// The chain of plain records a walk steps over: it goes on over a record
// whose end lands on a marker that may start a segment. It ends where a
// walk stops, and at frame and scan headers: what a walk finds after them
// depends on the frame it read, so no walk is carried past them by the
// memo. It ends at a restart interval, which a walk reads for the scans
// after it. After the frame header the tables end it too: a walk reads them
// itself, for the tables it decodes with and the data they vouch for. A
// JFIF or Exif segment is marked: whether it shows a cut depends on what
// the walk met before it, so the walk reads it itself.
ChainLink JpegLink(SourceReader& src, std::int64_t q, bool framed) {
    if (!src.Within(q, 2)) return {};
    std::uint8_t m[4];
    src.Read(q, m, sizeof m);
    if (!MayStartSegment(m) || m[1] == kEndOfImage || m[1] == kStartOfScan || IsFrameHeader(m[1])) return {};
    if (m[1] == kRestartInterval) return {};
    if (framed && IsTable(m[1])) return {};
    const std::int64_t next = PlainNext(src, q, m);
    if (next < 0 || !SegmentStartsAt(src, next) || ImageStartIn(src, m, q, next) >= 0) return {};
    return {next, HeldBeforeFrame(src, m[1], q)};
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
//
// A picture opens with its JFIF segment, or, as cameras, phones and editors
// write it, with another application segment, a comment or its tables. The
// JFIF segment's identifier vouches for the start of image before it; the
// other openings are bytes that programs and data hold by chance, so such
// a picture is kept only once its walk read a frame header and, after it,
// a scan header whose first codes decode (with the picture's own tables
// where it read them after the frame header) and do not read as filler.
std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kOpening)) return std::nullopt;
    std::uint8_t h[kJfifHead] = {};
    src.Read(s, h, static_cast<std::size_t>(std::min(kJfifHead, src.Length() - s)));
    const bool jfif = h[3] == 0xE0 && src.Within(s, kJfifHead) && std::memcmp(h + 6, "JFIF\0", 5) == 0;
    if (!jfif && !OpensPictureWithoutJfif(h[3])) return std::nullopt;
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
    // Whether a scan after the frame header decoded, and whether the walk
    // met a JFIF segment.
    bool decoded = false;
    bool jfifMet = jfif;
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
    // Its own JFIF segment is stepped over before the chains: a JFIF APP0
    // segment met anywhere else shows the cut. A picture that opens
    // otherwise may hold one before its frame header, after its Exif
    // segment, as some phones write them.
    std::int64_t q = s + 2;
    if (jfif) {
        const std::int64_t app0 = Be16(h + 4);
        if (app0 < 2 || !landsWell(s + 4 + app0)) return std::nullopt;
        q = s + 4 + app0;
    }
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
        if (marker == kEndOfImage && !jfif && !decoded) {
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
        // A picture holds one JFIF APP0 segment and one frame header, and its
        // Exif segment before the frame header. Met again, or after the frame
        // header, they show a cut; after the frame header, whose segments
        // may have taken the head of the file stored there, what followed
        // the frame header vouches for nothing.
        const bool held = HeldBeforeFrame(src, marker, q);
        if ((held && (framed || (marker == 0xE0 && jfifMet))) || (framed && IsFrameHeader(marker))) {
            limit = q;
            if (framed) vouched = frameAt;
            break;
        }
        if (held && marker == 0xE0) jfifMet = true;
        if (marker == kRestartInterval) restartInterval = RestartIntervalAt(src, q);
        const bool checks = marker == kStartOfScan || IsFrameHeader(marker) || (picture && IsTable(marker));
        if (!checks) {
            const std::int64_t next = PlainNext(src, q, m);
            if (next < 0) {
                limit = src.Within(q, 4) ? q + 2 + Be16(m + 2) : length;
                break;
            }
            if (const std::int64_t image = ImageStartIn(src, m, q, next); image >= 0) {
                limit = image;
                break;
            }
            if (!landsWell(next)) break;
            (picture ? *stretch : head).Pass(held);
            q = next;
            continue;
        }
        // A segment that checks, cut by the end of the source, may still be the picture's.
        broken = q;
        if (!src.Within(q, 4)) break;
        const std::int64_t segment = Be16(m + 2);
        const std::int64_t next = q + 2 + segment;
        if (next > length) break;
        if (const std::int64_t image = ImageStartIn(src, m, q, next); image >= 0) {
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
            else decoded = true;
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
    if (!jfif && !decoded) return std::nullopt;
    // Restart markers in the bytes of a file stored after the cut vouch for
    // nothing through that file, however far into the file the one in turn
    // lies: the whole interval it closes is searched.
    if (restartVouched >= 0 && vouched == restartVouched &&
        FirstStoredFileInInterval(c, lastData, vouched, s) >= 0)
        vouched = lastScan;
    // Data that nothing after it vouched for: segments that check nothing
    // after it are not taken for the picture's either.
    if (dataStop >= 0 && vouched < dataStop && broken != dataStop) limit = std::min(limit, dataStop);
    if (filler >= 0 && vouched < filler) limit = std::min(limit, filler);
    return CutShort(ScanKind::Jpeg, s, vouched, limit);
}

}  // namespace cvc::scanner

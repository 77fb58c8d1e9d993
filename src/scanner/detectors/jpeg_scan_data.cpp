#include "scanner/detectors/jpeg_scan_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "scanner/detectors/jpeg_markers.h"
#include "scanner/detectors/jpeg_segments.h"
#include "scanner/signature_pairs.h"

namespace cvc::scanner {
namespace {

constexpr std::size_t kScanPiece = 8 * 1024;

// Data this long is read once for all the walks that reach it: headers
// nested before a scan may all lead to it.
constexpr std::int64_t kRememberedScan = 1024;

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

// Where the first pair FF `second` lies in [from, end) of the source (with
// a third byte FF after it when `thenMarker`); -1 when none does.
std::int64_t PairIn(SourceReader& src, std::int64_t from, std::int64_t end, std::uint8_t second, bool thenMarker) {
    end = std::min(end, src.Length());
    const std::int64_t tail = thenMarker ? 2 : 1;
    std::uint8_t piece[kScanPiece + 2];
    for (std::int64_t at = from; at + tail < end; at += kScanPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kScanPiece + tail, end - at));
        const std::uint8_t* bytes = src.View(at, n);
        if (!bytes) {
            src.Read(at, piece, n);
            bytes = piece;
        }
        for (const std::uint8_t* p = bytes; p + tail < bytes + n; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, kMarkerStart, static_cast<std::size_t>(bytes + n - tail - p)));
            if (!p) break;
            if (p[1] == second && (!thenMarker || p[2] == kMarkerStart)) return at + (p - bytes);
        }
    }
    return -1;
}

}  // namespace

JpegScanData ScanData(SourceReader& src, std::int64_t from) {
    const std::int64_t length = src.Length();
    std::uint8_t piece[kScanPiece + 1];
    std::uint8_t restart = 0xD0;
    JpegScanData data{-1, from, -1};
    // Most data ends within its first few hundred bytes: the pieces read grow.
    std::size_t step = 512;
    for (std::int64_t at = from; at + 1 < length; at += static_cast<std::int64_t>(step), step = std::min(2 * step, kScanPiece)) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(step) + 1, length - at));
        const std::uint8_t* bytes = src.View(at, n);
        if (!bytes) {
            src.Read(at, piece, n);
            bytes = piece;
        }
        const std::uint8_t* p = bytes;
        const std::uint8_t* end = p + n - 1;
        while (p < end) {
            p = FirstUnstuffedFF(p, end);
            if (!p) break;
            const std::uint8_t next = p[1];
            const std::int64_t offset = at + (p - bytes);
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

JpegScanData RememberedScanData(DetectContext& c, std::int64_t from, std::int64_t candidate) {
    if (!c.memo) return ScanData(c.source, from);
    PositionMap<JpegScanData>& memo = c.memo->jpegScans.ends;
    if (const JpegScanData* known = memo.Find(from)) return *known;
    const JpegScanData data = ScanData(c.source, from);
    const std::int64_t end = data.stop < 0 ? c.source.Length() : data.stop;
    // No walk starts before the candidate: data before it is never reached again.
    if (end - from >= kRememberedScan) memo.Keep(from, data, candidate);
    return data;
}

namespace {

// The first file stored in [from, to), a piece of at most kStoredSearch bytes.
std::int64_t StoredFileIn(DetectContext& c, std::int64_t data, std::int64_t from, std::int64_t to) {
    SourceReader& src = c.source;
    std::uint8_t piece[kStoredSearch + 4];
    const std::int64_t n = std::min(to - from, kStoredSearch);
    const std::int64_t readable = std::min<std::int64_t>(n + 3, src.Length() - from);
    // The detectors below read on while the bytes are looked at: the window
    // keeps them, a cache may not.
    const std::uint8_t* bytes = readable == n + 3 ? src.WindowView(from, static_cast<std::size_t>(readable)) : nullptr;
    if (!bytes) {
        src.Read(from, piece, static_cast<std::size_t>(readable));
        std::memset(piece + readable, 0, static_cast<std::size_t>(n + 4 - readable));
        bytes = piece;
    }
    const SignatureTable& table = StoredSignatures();
    const std::uint8_t* places[32];
    std::size_t count = 0;
    std::int64_t found = -1;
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
    return found;
}

// Where the interval closed by the restart marker that ends at `restarted`
// starts: after the marker before it in turn, or at `data` for the first.
// The data up to it held restart markers in turn only, and an FF before a
// D0 to D7 byte is no stuffed one: the last pair of the number before is
// that marker.
std::int64_t IntervalStart(SourceReader& src, std::int64_t data, std::int64_t restarted) {
    std::uint8_t marker = 0;
    src.Read(restarted - 1, &marker, 1);
    const std::uint8_t before = marker == 0xD0 ? 0xD7 : static_cast<std::uint8_t>(marker - 1);
    std::uint8_t piece[kScanPiece + 1];
    for (std::int64_t end = restarted - 2; end - data >= 2;) {
        const std::int64_t at = std::max(data, end - static_cast<std::int64_t>(kScanPiece));
        // One byte past the piece: the pair's second byte may lie there.
        const auto n = static_cast<std::size_t>(end - at + 1);
        const std::uint8_t* bytes = src.View(at, n);
        if (!bytes) {
            src.Read(at, piece, n);
            bytes = piece;
        }
        for (std::size_t k = n - 1; k-- > 0;)
            if (bytes[k] == kMarkerStart && bytes[k + 1] == before) return at + static_cast<std::int64_t>(k) + 2;
        end = at;
    }
    return data;
}

}  // namespace

std::int64_t FirstStoredFile(DetectContext& c, std::int64_t data, std::int64_t from, std::int64_t to,
                              std::int64_t candidate) {
    thread_local int depth = 0;
    if (from >= to || depth >= 2) return -1;
    PositionMap<JpegStoredSearch>* memo = c.memo ? &c.memo->jpegScans.filesBefore : nullptr;
    if (memo) {
        if (const JpegStoredSearch* known = memo->Find(to); known && known->from == from && known->data == data)
            return known->found;
    }
    std::int64_t found = -1;
    ++depth;
    for (std::int64_t at = from; at < to && found < 0; at += kStoredSearch)
        found = StoredFileIn(c, data, at, std::min(to, at + kStoredSearch));
    --depth;
    if (memo) memo->Keep(to, {from, data, found}, candidate);
    return found;
}

std::int64_t FirstStoredFileInInterval(DetectContext& c, std::int64_t data, std::int64_t restarted,
                                      std::int64_t candidate) {
    PositionMap<JpegInterval>* memo = c.memo ? &c.memo->jpegScans.intervals : nullptr;
    std::int64_t start = -1;
    if (const JpegInterval* known = memo ? memo->Find(restarted) : nullptr; known && known->data == data)
        start = known->start;
    else {
        start = IntervalStart(c.source, data, restarted);
        if (memo) memo->Keep(restarted, {data, start}, candidate);
    }
    return FirstStoredFile(c, data, std::max(data, std::min(start, restarted - kStoredSearch)), restarted, candidate);
}

std::int64_t ImageStartIn(SourceReader& src, const std::uint8_t* head, std::int64_t q, std::int64_t end) {
    // The length holds no picture of any segment: FF D8 there starts a file
    // stored after a cut right after the marker or the length's first byte.
    // Only a length byte of FF can begin one; every segment of every
    // picture passes here, so the others are let by without a read.
    if (head[2] == kMarkerStart || head[3] == kMarkerStart) {
        const std::int64_t lengthEnd = std::min({end, q + 6, src.Length()});
        if (const std::int64_t n = lengthEnd - (q + 2); n >= 3) {
            std::uint8_t b[4];
            src.Read(q + 2, b, static_cast<std::size_t>(n));
            if (b[0] == kMarkerStart && b[1] == kStartOfImage && b[2] == kMarkerStart) return q + 2;
            if (n == 4 && b[1] == kMarkerStart && b[2] == kStartOfImage && b[3] == kMarkerStart) return q + 3;
        }
    }
    const std::uint8_t marker = head[1];
    const bool application = marker >= 0xE0 && marker <= 0xEF;
    if (application || IsTable(marker) || IsFrameHeader(marker) || marker == kStartOfScan) {
        for (std::int64_t from = q + 4;;) {
            const std::int64_t image = PairIn(src, from, end, kStartOfImage, true);
            if (image >= 0 && application) {
                if (const std::int64_t imageEnd = PairIn(src, image + 2, end, kEndOfImage, false); imageEnd >= 0) {
                    from = imageEnd + 2;
                    continue;
                }
            }
            if (image >= 0) return image;
            break;
        }
    }
    // Nor do its last two bytes, of any segment, comments too: an image
    // that starts there goes on where the segment says it ends (a file
    // stored after a cut two bytes before that end), and a walk would read
    // its segments as the picture's own.
    if (end - 2 < q + 4 || !src.Within(end - 2, 3)) return -1;
    std::uint8_t b[3];
    src.Read(end - 2, b, sizeof b);
    return b[0] == kMarkerStart && b[1] == kStartOfImage && b[2] == kMarkerStart ? end - 2 : -1;
}

}  // namespace cvc::scanner

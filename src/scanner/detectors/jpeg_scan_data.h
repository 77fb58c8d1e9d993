#pragma once
// The entropy-coded data of a JPEG scan as a walk reads it: where it ends,
// and the files stored after a cut, in the data's last bytes or in a
// segment, that end the picture before them.
#include <cstdint>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {

// Where the entropy-coded data from `from` on ends: `stop`, the offset of its
// first marker (an FF that is neither a stuffed FF 00, a restart marker nor
// a fill byte before another FF), -1 when the source ends first;
// `restarted`, the end of the last restart marker met in turn (D0 to D7 and
// again, from the scan's start), `from` when none was; and where the first
// restart marker stands. A restart marker out of turn is data of another
// file: it is the stop.
JpegScanData ScanData(SourceReader& src, std::int64_t from);

// The same, read once for the walks that reach long data (in the memo).
// `candidate`: the walk's signature; no later walk starts before it.
JpegScanData RememberedScanData(DetectContext& c, std::int64_t from, std::int64_t candidate);

// How far back from the end of a scan's data files stored after a cut are
// looked for: the bytes of a file stored there hold a marker that may end
// the data long before this, more often than not within a few hundred bytes.
inline constexpr std::int64_t kStoredSearch = 4096;

// The start of the first file the scan finds whose signature lies in [from,
// to) and that starts in a scan's data, from `data` on; -1 when none does.
// Searched kStoredSearch bytes at a time: the span may be long.
// `candidate`: the walk's signature; no later walk starts before it.
// The files are looked for as the scan looks for them, but with no memo: a
// file found here is found again by the scan. Walks nest (a picture in a
// movie stored in a picture's data), a few levels at most.
std::int64_t FirstStoredFile(DetectContext& c, std::int64_t data, std::int64_t from, std::int64_t to,
                              std::int64_t candidate);

// The same search over the restart interval of the scan whose data starts at
// `data` that the marker in turn ending at `restarted` closes, from the end
// of the marker before it (at least its last kStoredSearch bytes): the
// bytes of a file stored after a cut in it may hold that marker anywhere.
std::int64_t FirstStoredFileInInterval(DetectContext& c, std::int64_t data, std::int64_t restarted,
                                      std::int64_t candidate);

// Where the segment at q (of `marker`), ending at `end`, holds the start of
// another image (FF D8 FF) that does not end inside it: no segment's length
// holds one, the picture's tables and headers hold none, and an application
// segment holds only thumbnails, whole. A file stored after a cut in the
// segment starts there. A comment's text may hold any bytes and is not
// searched, but no segment's last two bytes start an image that goes on
// after it. -1 when none.
// `head` holds the segment's first 4 bytes (marker and length), which the
// caller has read already.
std::int64_t ImageStartIn(SourceReader& src, const std::uint8_t* head, std::int64_t q, std::int64_t end);

}  // namespace cvc::scanner

#pragma once
// The marker segments of a JFIF picture as a JPEG walk reads them: the
// markers, and the checks of the frame header, the scan header and the
// table segments against the fields their writers fill in.
#include <cstdint>

#include "scanner/detectors/jpeg_codes.h"
#include "scanner/scan_source.h"

namespace cvc::scanner {

inline constexpr std::uint8_t kMarkerStart = 0xFF;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfImage = 0xD8;
inline constexpr std::uint8_t kStartOfScan = 0xDA;
inline constexpr std::uint8_t kTem = 0x01;

inline bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }
inline constexpr std::uint8_t kRestartInterval = 0xDD;

// The markers that may follow a scan's data: the end of the image, another
// scan, or the tables and segments that may come between scans.
inline bool FollowsScan(std::uint8_t marker) {
    return marker == kEndOfImage || marker == kStartOfScan || marker == 0xC4 || marker == 0xCC ||
           (marker >= 0xDB && marker <= 0xDD) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The frame headers: baseline, extended, progressive and lossless frames,
// with Huffman or arithmetic coding (C4, C8 and CC are tables and a reserved code).
inline bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments whose own bytes check: Huffman and quantisation tables, the
// arithmetic coding conditions, the number of lines and the restart interval.
inline bool IsTable(std::uint8_t marker) { return marker == 0xC4 || marker == 0xCC || (marker >= 0xDB && marker <= 0xDD); }

// A marker that may stand where a segment starts. The end of the image ends
// the walk; a start of image or a stuffed zero there is another file's byte.
inline bool MayStartSegment(const std::uint8_t* m) {
    return m[0] == kMarkerStart && m[1] != kStartOfImage && m[1] != 0x00;
}

inline constexpr std::int64_t kFrameHead = 10;   // marker, length, precision, lines, samples per line, components
inline constexpr std::int64_t kMaxScanHead = 16;  // the scan header of four components, with its marker

// Whether the frame header at q, of `segment` bytes with its length field and
// wholly in the source, holds the three bytes of each component it counts,
// each in range; `frame`, as constructed, gets its precision and components.
bool FrameHeaderHolds(SourceReader& src, std::int64_t q, std::int64_t segment, JpegFrame& frame);

// How the frame header of `frameMarker` codes its scans.
JpegProcess ProcessOf(std::uint8_t frameMarker);

// Whether the scan header `h`, of `segment` bytes with its length field, is
// one a writer makes: 1 to 4 components, each among the frame's, and the
// spectral selection and successive approximation its frame's process
// allows (a sequential scan covers the whole band at once; a progressive
// one the DC coefficient or a band of AC ones, in steps of up to 13 bits; a
// lossless one gives a predictor and a point transform). Before any frame
// header, the scan is taken for a sequential one of any components. The
// bytes of a file stored after a cut in the header break these more often
// than not.
bool ScanHeaderHolds(const std::uint8_t* h, std::int64_t segment, const JpegFrame* frame);

// Whether the table segment at q (marker `marker`, `segment` bytes with its
// length field, wholly in the source) checks as one: its fields in range and
// filling its length exactly. Huffman tables update `slots`; arithmetic
// coding conditions belong to a frame coded so.
bool TableHolds(SourceReader& src, std::int64_t q, std::uint8_t marker, std::int64_t segment, const JpegFrame& frame,
                JpegHuffmanSlots& slots);

// Whether the segment at q is a JFIF APP0 segment: a picture holds one,
// right after its start of image (or after its Exif segment).
bool IsJfifSegment(SourceReader& src, std::int64_t q);

// Whether the segment at q is an Exif APP1 segment: a picture holds one,
// before its frame header.
bool IsExifSegment(SourceReader& src, std::int64_t q);

// Whether a picture without a JFIF segment may open with the marker that
// follows its start of image: the application segments of cameras, phones
// and editors (Exif, ICC profiles, Adobe's, Photoshop's), a comment, or its
// tables, as a picture whose application segments were stripped holds them.
// A JFIF APP0 opens a picture too, but only with its own identifier.
inline bool OpensPictureWithoutJfif(std::uint8_t marker) {
    return (marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE || marker == 0xDB || marker == 0xC4;
}

// The restart interval that the segment at q sets, when it is one of its
// writers' length: the units between restart markers, 0 for none.
std::int64_t RestartIntervalAt(SourceReader& src, std::int64_t q);

}  // namespace cvc::scanner

#include "scanner/detectors/jpeg_segments.h"

#include <cstring>

namespace cvc::scanner {
namespace {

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

}  // namespace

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

bool IsJfifSegment(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 4 + 5)) return false;
    std::uint8_t m[9];
    src.Read(q, m, sizeof m);
    return m[0] == kMarkerStart && m[1] == 0xE0 && std::memcmp(m + 4, "JFIF\0", 5) == 0;
}

bool IsExifSegment(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 4 + 6)) return false;
    std::uint8_t m[10];
    src.Read(q, m, sizeof m);
    return m[0] == kMarkerStart && m[1] == 0xE1 && std::memcmp(m + 4, "Exif\0\0", 6) == 0;
}

std::int64_t RestartIntervalAt(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 6)) return 0;
    std::uint8_t m[6];
    src.Read(q, m, sizeof m);
    return Be16(m + 2) == 4 ? Be16(m + 4) : 0;
}

}  // namespace cvc::scanner

#pragma once
// What a JPEG walk reads of a picture's frame and Huffman tables, and the
// check of a scan's first codes against them.
#include <array>
#include <bitset>
#include <cstdint>

#include "scanner/scan_source.h"

namespace cvc::scanner {

// How a frame's scans code it, by the low bits of its frame header's marker:
// sequential (baseline or extended), progressive or lossless.
enum class JpegProcess { Sequential, Progressive, Lossless };

// The frame a walk read: its process and coding, its sample precision, and
// the components it declares, by their identifiers, with their sampling
// factors (horizontal in the high nibble; 0 for a component it lacks).
struct JpegFrame {
    JpegProcess process = JpegProcess::Sequential;
    bool arithmetic = false;
    int precision = 8;
    std::bitset<256> components;
    std::array<std::uint8_t, 256> sampling{};
};

// Where the Huffman tables in force lie: the offset in the source of each
// table's class and identifier byte, by class (DC 0 to 3, then AC 0 to 3);
// -1 for a table that no table segment after the frame header defined.
using JpegHuffmanSlots = std::array<std::int64_t, 8>;

struct JpegCodesCheck {
    // -1 while the codes read are a coder's; else the end of the first byte
    // holding a code that no coder writes there.
    std::int64_t brokenAt = -1;
    // The codes hold, but the bytes read repeat one value and every block of
    // one component ran to its 64th coefficient without an end-of-block
    // code: a run of zero bytes reads so with the standard tables. A flat
    // picture's blocks end early, a noisy one's bytes vary.
    bool filler = false;
};

// Decodes the first blocks of the scan whose header (marker included) is
// `scanHeader` and whose data starts at `data`, with the frame's tables: a
// code that is not in its table, a category past the frame's precision, or
// a block of more than 64 coefficients breaks it. Checks sequential scans
// coded with Huffman tables, and the DC codes of a progressive picture's
// first DC scan; other scans, and scans whose tables were not read after
// the frame header (a Motion JPEG frame relies on the standard ones), pass.
// Reads a few hundred bytes at most.
JpegCodesCheck CheckJpegCodes(SourceReader& src, std::int64_t data, const JpegFrame& frame,
                              const std::uint8_t* scanHeader, const JpegHuffmanSlots& slots);

// The same check, reading the codes a bit at a time as the standard's
// decoder does: what the check above is tested against.
JpegCodesCheck CheckJpegCodesBitByBit(SourceReader& src, std::int64_t data, const JpegFrame& frame,
                                      const std::uint8_t* scanHeader, const JpegHuffmanSlots& slots);

}  // namespace cvc::scanner

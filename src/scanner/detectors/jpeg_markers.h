#pragma once
// The search of a JPEG scan's entropy-coded data for its first marker.
#include <cstdint>
#include <vector>

namespace cvc::scanner {

// The first FF in [p, end) that a zero does not follow (a marker, a fill
// byte or a restart), or null; p[1] is read for each byte, so end[0] must be
// readable. Coded data stuffs a zero after one FF in about 256 bytes: the
// search passes over those 64 bytes at a time where the machine has the
// vectors for it, else 16.
const std::uint8_t* FirstUnstuffedFF(const std::uint8_t* p, const std::uint8_t* end);
// The same search, byte after byte: what the one above is tested against.
const std::uint8_t* FirstUnstuffedFFByteByByte(const std::uint8_t* p, const std::uint8_t* end);
// The widths the search above takes bytes at on this machine, and the
// search at one of them: each is tested against the one byte after byte.
std::vector<int> UnstuffedFFWidths();
const std::uint8_t* FirstUnstuffedFFAt(int width, const std::uint8_t* p, const std::uint8_t* end);

}  // namespace cvc::scanner

#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvc::compilers {

struct CompressedBlock {
    std::string data;
    std::uint8_t method = 0;  // codec method byte, 0 = stored
};

// Runs all four encoders and keeps the shortest result, or the part itself
// with method 0 when none is strictly shorter. Never longer than the part.
CompressedBlock CompressBlock(std::string_view part);

// Which of the four results, in the order RLE, LZSS, Huffman, LZW, a part
// keeps: stored files depend on how ties fall, so the order of this choice is
// fixed (a descending exchange sort, whose last place wins).
std::size_t ShortestPlace(const std::array<std::size_t, 4>& lengths);

}  // namespace cvc::compilers

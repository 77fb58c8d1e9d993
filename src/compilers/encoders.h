#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/huffman_tree.h"

namespace cvc::compilers {

// The encoding side of the four codecs; foundation/codecs.h decodes exactly
// what these write. Blocks are bytes held in std::string, one char per byte.
// None of them fails, and the result may be longer than the input.

// Runs of 3 to 255 equal bytes, and every 0xFF whatever its run length, are
// written as 0xFF, count, byte; the decoder has no escape for a plain 0xFF.
std::string RLEEncode(std::string_view input);

// Inputs under 5 bytes come back as they are; otherwise item and flag counts
// (big-endian), flag bytes, the four leading bytes and the items.
std::string LZSSEncode(std::string_view input);

// The "HE2" container, or "HE0" CR + input when "HE2" would be longer.
std::string HuffmanEncode(std::string_view input);

// Gives each leaf below `node` its bit path and enters it in `table` by byte.
void AssignHuffmanCodes(std::array<std::int32_t, 256>& table, foundation::HuffmanTree& tree, std::int32_t node,
                        std::vector<std::uint8_t>& path);

// The code's bit count as one byte, then its bits packed least significant first.
std::string PackCodeBits(const std::vector<std::uint8_t>& code);

// 12-bit codes packed two in three bytes; a lone last code in two.
std::string LZWEncode(std::string_view input);

}  // namespace cvc::compilers

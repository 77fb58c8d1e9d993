#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::foundation {

// Method byte of compressed blocks in compiled language files and templates.
enum class CodecMethod : std::uint8_t { Stored = 0, Rle = 1, Lzss = 2, Huffman = 3, Lzw = 4 };

// Blocks are bytes held in std::string, one char per byte. Every decoder
// refuses input that points outside what it has decoded or declared; an error
// value is returned instead of bytes.

// Method 0 gives the block, 1-4 the matching decoder, any other method an
// empty block.
Result<std::string> DecompressBlock(std::string_view block, std::uint8_t method);

// 0xFF, count, byte gives count copies of byte; every other byte is itself.
// There is no escape: a 0xFF is always the start of a run.
Result<std::string> RLEDecode(std::string_view block);

// Blocks under 5 bytes are returned as they are (the encoder stores them so).
Result<std::string> LZSSDecode(std::string_view block);

// "HE0" CR + data, or the "HE2" container. Failures carry one of the texts
// below as the error's detail.
Result<std::string> HuffmanDecode(std::string_view block);

// 12-bit codes, two in three bytes; the dictionary starts over when full.
Result<std::string> LZWDecode(std::string_view block);

inline constexpr std::string_view kHuffmanNotHe2 = "The data either was not compressed with HE2 or is corrupt";
inline constexpr std::string_view kHuffmanHeaderCorrupt = "The header is corrupt";
inline constexpr std::string_view kHuffmanTableCorrupt = "The header (lookup table) is corrupt";
inline constexpr std::string_view kHuffmanMissingBytes = "Expecting more bytes in data stream";
inline constexpr std::string_view kHuffmanExtraBytes = "Found extra bytes at end of data stream";
inline constexpr std::string_view kHuffmanChecksum = "Data corrupt because check sums do not match";

}  // namespace cvc::foundation

/*
 * Hands a packed block to the decoder its method number selects.
 */
#include "foundation/codecs.h"

namespace cvc::foundation {

Result<std::string> DecompressBlock(std::string_view block, std::uint8_t method) {
    switch (static_cast<CodecMethod>(method)) {
        case CodecMethod::Stored: return std::string(block);
        case CodecMethod::Rle: return RLEDecode(block);
        case CodecMethod::Lzss: return LZSSDecode(block);
        case CodecMethod::Huffman: return HuffmanDecode(block);
        case CodecMethod::Lzw: return LZWDecode(block);
    }
    // An unlisted method number gives an empty text as a success, not an error.
    return std::string();
}

}  // namespace cvc::foundation

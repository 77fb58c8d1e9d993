#include "foundation/codecs.h"

namespace cvc::foundation {

Result<std::string> DecompressBlock(std::string_view block, std::uint8_t method) {
    switch (static_cast<CodecMethod>(method)) {
        case CodecMethod::kStored: return std::string(block);
        case CodecMethod::kRle: return RLEDecode(block);
        case CodecMethod::kLzss: return LZSSDecode(block);
        case CodecMethod::kHuffman: return HuffmanDecode(block);
        case CodecMethod::kLzw: return LZWDecode(block);
    }
    return std::string();
}

}  // namespace cvc::foundation

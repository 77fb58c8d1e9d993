// The first byte picks the method (5 stands for an unknown one); the rest is
// the block. Whatever decodes is coded again by the same method's encoder and
// must decode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compilers/encoders.h"
#include "foundation/codecs.h"

namespace {

std::string Encode(std::uint8_t method, std::string_view data) {
    switch (method) {
        case 1: return cvc::compilers::RLEEncode(data);
        case 2: return cvc::compilers::LZSSEncode(data);
        case 3: return cvc::compilers::HuffmanEncode(data);
        case 4: return cvc::compilers::LZWEncode(data);
        default: return std::string(data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto method = static_cast<std::uint8_t>(data[0] % 6);
    const std::string_view block(reinterpret_cast<const char*>(data + 1), size - 1);
    auto decoded = cvc::foundation::DecompressBlock(block, method);
    if (!decoded.ok() || method == 0 || method == 5) return 0;
    // Bound the re-encoding: LZW can expand a few kilobytes a thousandfold.
    if (decoded->size() > (1u << 20)) return 0;
    auto again = cvc::foundation::DecompressBlock(Encode(method, *decoded), method);
    if (!again.ok() || *again != *decoded) std::abort();
    return 0;
}

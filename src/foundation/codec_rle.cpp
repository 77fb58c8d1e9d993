/*
 * Expands byte runs in one pass: FF 03 41 gives three 0x41 bytes, and a count of zero adds
 * nothing. A run cut short fails the whole decode.
 */
#include <cstdint>

#include "foundation/codecs.h"

namespace cvc::foundation {

Result<std::string> RLEDecode(std::string_view block) {
    std::string out;
    out.reserve(block.size());
    std::size_t p = 0;
    while (p < block.size()) {
        if (static_cast<std::uint8_t>(block[p]) != 0xFF) {
            out.push_back(block[p++]);
            continue;
        }
        if (block.size() - p < 3) return Error{"", "RLEDecode: run cut short at the end of the block"};
        out.append(static_cast<std::uint8_t>(block[p + 1]), block[p + 2]);
        p += 3;
    }
    return out;
}

}  // namespace cvc::foundation

/*
 * Collapses runs of equal bytes in one pass, writing each run either as a three-byte escape or as
 * it stands.
 */
#include <cstdint>

#include "compilers/encoders.h"

namespace cvc::compilers {

std::string RLEEncode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    std::size_t p = 0;
    while (p < input.size()) {
        const char c = input[p];
        std::size_t n = 1;
        while (n < 255 && p + n < input.size() && input[p + n] == c) ++n;
        // A run of 300 equal letters becomes two escapes, with counts 255 and 45.
        if (n >= 3 || static_cast<std::uint8_t>(c) == 0xFF) {
            out.push_back(static_cast<char>(0xFF));
            out.push_back(static_cast<char>(n));
            out.push_back(c);
        } else {
            out.append(n, c);
        }
        p += n;
    }
    return out;
}

}  // namespace cvc::compilers

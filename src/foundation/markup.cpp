/*
 * Copies a text byte by byte, replacing the markup characters with entities.
 */
#include "foundation/markup.h"

namespace cvc::foundation {

std::string EscapeMarkup(std::string_view text, ControlBytes controls) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and
            // Drop would lose them.
            if (controls == ControlBytes::Keep || static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

}  // namespace cvc::foundation

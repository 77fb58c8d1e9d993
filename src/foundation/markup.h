#pragma once
#include <string>
#include <string_view>

namespace cvc::foundation {

// What becomes of the bytes below 0x20 in an escaped text.
enum class ControlBytes {
    Keep,
    Drop,  // XML 1.0 forbids most of them, even as character references
};

// The text with & < > " ' written as entities, safe in HTML and XML text and
// in attribute values of either quote.
std::string EscapeMarkup(std::string_view text, ControlBytes controls = ControlBytes::Keep);

}  // namespace cvc::foundation

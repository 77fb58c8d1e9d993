#pragma once
#include <cstddef>

namespace cvc::foundation {

// One row of the built-in French text table. Texts are UTF-8; lines of
// several-line texts are joined with "\r\n".
struct BuiltinText {
    const char* key;
    const char* text;
};

extern const BuiltinText kBuiltinTexts[];
extern const std::size_t kBuiltinTextCount;

}  // namespace cvc::foundation

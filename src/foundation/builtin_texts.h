#pragma once
#include <cstddef>
#include <string_view>

namespace cvc::foundation {

// One row of the built-in French text table. Texts are UTF-8; lines of
// several-line texts are joined with "\r\n".
struct BuiltinText {
    const char* key;
    const char* text;
};

extern const BuiltinText kBuiltinTexts[];
extern const std::size_t kBuiltinTextCount;

// True for a key of the first key list, which every language file made for
// this program carries. A key outside it was added since: a language file
// made before may lack it.
bool InFirstKeyList(std::string_view key);
std::size_t FirstKeyListSize();

}  // namespace cvc::foundation

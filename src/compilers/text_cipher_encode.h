#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::compilers {

// Exact inverse of foundation::DecryptText for the same key: walks the text
// from its last character, rotates right by 1 bit (even length) or 2 (odd),
// XORs with the cycling key. The length is kept.
std::string EncryptText(std::string_view text, std::string_view key);

// Counts above 7 rotate by 7; negative counts by 0.
std::uint8_t RotateByteRight(std::uint8_t value, int count);

// Key A from the table, key B rebuilt from the header's Random field.
struct LanguageKeys {
    std::string a;
    std::string b;
};
LanguageKeys ChooseLanguageKeys(std::int64_t crypt, std::int32_t random);

// Language file strings: key A first, then key B; readers undo B, then A.
std::string EncipherLanguageString(std::string_view plain, const LanguageKeys& keys);

// Byte sum of a text in a signed 32-bit total; texts long enough to pass its
// range are refused rather than wrapped.
foundation::Result<std::int32_t> SumChars(std::string_view text);

// Writes an 8-bit length and the bytes. A text of 256 bytes or more is cut to
// 255 first, in the caller's variable too, so later sums see what was stored.
void PutByteString(std::ostream& file, std::string& text);

}  // namespace cvc::compilers

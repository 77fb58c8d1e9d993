#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cvc::foundation {

// The texts of compiled language files and templates are enciphered byte by
// byte; characters stand for bytes 0-255. The enciphering side lives with the
// compilers (compilers/text_cipher_encode.h).

// Reverses the text while XORing with the cycling key and rotating left by 1
// bit (even length) or 2 bits (odd length). An empty key XORs with nothing.
std::string DecryptText(std::string_view text, std::string_view key);

// Counts above 7 rotate by 7, as the stored files expect; negative counts by 0.
std::uint8_t RotateByteLeft(std::uint8_t value, int count);

// Eight "0"/"1" characters, least significant bit first.
std::string ByteToBits(std::uint8_t value);
// Only a "1" sets a bit; characters past the eighth are ignored.
std::uint8_t BitsToByte(std::string_view bits);

// Numbers 1 to 255 pick a table key; every other number the default key.
std::string_view GetCryptKey(std::int64_t number);

// XOR of the byte values of all characters, 0 for an empty text.
int XorChars(std::string_view text);

// Second key of the language files, rebuilt from the header's Random field:
// the decimal digits of Random without a sign, XORed, written in decimal.
std::string LanguageSecondKey(std::int32_t random);

}  // namespace cvc::foundation

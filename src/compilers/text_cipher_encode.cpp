/*
 * Enciphers strings with cycling keys, and sums and writes strings for the files that hold them;
 * EncipherLanguageString runs EncryptText twice, with the pair of keys from ChooseLanguageKeys.
 */
#include "compilers/text_cipher_encode.h"

#include <limits>

#include "foundation/text_cipher.h"

namespace cvc::compilers {

std::string EncryptText(std::string_view text, std::string_view key) {
    // With an empty key "AB" (41 42 hex) has even length, so each byte turns by 1: 42 gives 21, 41
    // gives A0, and the result is 21 A0.
    const int rotation = text.size() % 2 == 0 ? 1 : 2;
    std::string result(text.size(), '\0');
    std::size_t keyPos = 0;
    for (std::size_t j = 0; j < text.size(); ++j) {
        std::uint8_t c = RotateByteRight(static_cast<std::uint8_t>(text[text.size() - 1 - j]), rotation);
        // An empty key leaves out the XOR; the text is still reversed and rotated.
        if (!key.empty()) {
            c ^= static_cast<std::uint8_t>(key[keyPos]);
            keyPos = keyPos + 1 == key.size() ? 0 : keyPos + 1;
        }
        result[j] = static_cast<char>(c);
    }
    return result;
}

std::uint8_t RotateByteRight(std::uint8_t value, int count) {
    if (count <= 0) return value;
    if (count > 7) count = 7;
    return static_cast<std::uint8_t>((value >> count) | (value << (8 - count)));
}

LanguageKeys ChooseLanguageKeys(std::int64_t crypt, std::int32_t random) {
    return LanguageKeys{std::string(foundation::GetCryptKey(crypt)), foundation::LanguageSecondKey(random)};
}

std::string EncipherLanguageString(std::string_view plain, const LanguageKeys& keys) {
    return EncryptText(EncryptText(plain, keys.a), keys.b);
}

foundation::Result<std::int32_t> SumChars(std::string_view text) {
    std::int64_t sum = 0;
    for (char c : text) {
        sum += static_cast<std::uint8_t>(c);
        // Tested after each byte, so the 64-bit total is at most 255 past the limit when it is
        // caught.
        if (sum > std::numeric_limits<std::int32_t>::max()) {
            return foundation::Error{"", "SumChars: byte sum passes the 32-bit range"};
        }
    }
    return static_cast<std::int32_t>(sum);
}

void PutByteString(std::ostream& file, std::string& text) {
    if (text.size() > 255) text.resize(255);
    file.put(static_cast<char>(text.size()));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace cvc::compilers

/*
 * Undoes the byte cipher of the language texts and supplies its keys, either from a numbered table
 * or computed from a number. The bit helpers turn a byte into eight characters and back, lowest
 * bit first. Nothing here keeps state.
 */
#include "foundation/text_cipher.h"

#include <cstdlib>

#include "foundation/cipher_keys.h"

namespace cvc::foundation {

std::string DecryptText(std::string_view text, std::string_view key) {
    const int rotation = text.size() % 2 == 0 ? 1 : 2;
    std::string result(text.size(), '\0');
    std::size_t keyPos = 0;
    // The key advances with the input while the output fills from its end. With an empty key, the
    // bytes 41 42 (hex) rotate by 1 to 82 84 and come out as 84 82.
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(text[i]);
        if (!key.empty()) {
            c ^= static_cast<std::uint8_t>(key[keyPos]);
            keyPos = keyPos + 1 == key.size() ? 0 : keyPos + 1;
        }
        result[text.size() - 1 - i] = static_cast<char>(RotateByteLeft(c, rotation));
    }
    return result;
}

std::uint8_t RotateByteLeft(std::uint8_t value, int count) {
    if (count <= 0) return value;
    if (count > 7) count = 7;
    return static_cast<std::uint8_t>((value << count) | (value >> (8 - count)));
}

std::string ByteToBits(std::uint8_t value) {
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i) {
        if (value & (1u << i)) bits[i] = '1';
    }
    return bits;
}

std::uint8_t BitsToByte(std::string_view bits) {
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < bits.size() && i < 8; ++i) {
        if (bits[i] == '1') value |= static_cast<std::uint8_t>(1u << i);
    }
    return value;
}

std::string_view GetCryptKey(std::int64_t number) {
    if (number >= 1 && number <= static_cast<std::int64_t>(kCryptKeyCount)) {
        return kCryptKeyTable[static_cast<std::size_t>(number - 1)];
    }
    return kDefaultCryptKey;
}

int XorChars(std::string_view text) {
    int x = 0;
    // Without the cast, bytes above 127 could enter as negative numbers.
    for (char c : text) x ^= static_cast<std::uint8_t>(c);
    return x;
}

// Widening first gives the lowest 32-bit value a magnitude. For -123 the digits '1', '2' and '3'
// XOR to 48, giving "48".
std::string LanguageSecondKey(std::int32_t random) {
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(random));
    return std::to_string(XorChars(std::to_string(magnitude)) & 0xFF);
}

}  // namespace cvc::foundation

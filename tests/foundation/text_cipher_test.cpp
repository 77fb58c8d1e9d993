#include "foundation/text_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/cipher_keys.h"

namespace cvc::foundation {
namespace {

TEST(DecryptText, ReversesXorsAndRotates) {
    EXPECT_EQ(DecryptText("", "key"), "");
    // Odd length: 0x40 ^ 'A' = 0x01, rotated left by 2 bits.
    EXPECT_EQ(DecryptText("\x40", "A"), "\x04");
    // Even length, rotation 1: the first enciphered byte (0xC1 ^ 'A' = 0x80)
    // ends up last; the key moves on to 'B' for the second (0x41 ^ 'B' = 0x03).
    EXPECT_EQ(DecryptText("\xC1\x41", "AB"), std::string("\x06\x01"));
    // A key shorter than the text starts over from its first character.
    EXPECT_EQ(DecryptText("\xC1\xC1", "A"), std::string("\x01\x01"));
}

TEST(RotateByteLeft, CapsTheCountAtSeven) {
    struct Case {
        std::uint8_t value;
        int count;
        std::uint8_t expected;
    };
    for (const Case& c : {Case{0x81, 0, 0x81}, Case{0x81, 1, 0x03}, Case{0x81, 2, 0x06}, Case{0x12, 7, 0x09},
                          Case{0x12, 8, 0x09}, Case{0x12, 200, 0x09}, Case{0x12, -3, 0x12}}) {
        EXPECT_EQ(RotateByteLeft(c.value, c.count), c.expected) << int(c.value) << " by " << c.count;
    }
}

TEST(BitText, LeastSignificantBitFirst) {
    EXPECT_EQ(ByteToBits(0x01), "10000000");
    EXPECT_EQ(ByteToBits(0xA0), "00000101");
    EXPECT_EQ(BitsToByte("1x1 "), 0x05);
    EXPECT_EQ(BitsToByte("000000011"), 0x80);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(BitsToByte(ByteToBits(static_cast<std::uint8_t>(v))), v);
}

TEST(GetCryptKey, NumbersOutsideTheTableGiveTheDefaultKey) {
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{256},
                           std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(GetCryptKey(n), kDefaultCryptKey) << n;
    }
    EXPECT_EQ(GetCryptKey(1), kCryptKeyTable.front());
    EXPECT_EQ(GetCryptKey(255), kCryptKeyTable.back());
    EXPECT_NE(GetCryptKey(255), kDefaultCryptKey);
}

TEST(GetCryptKey, KeysKeepTheirLengthsAndRanges) {
    ASSERT_EQ(kDefaultCryptKey.size(), 64u);
    for (char c : kDefaultCryptKey) {
        EXPECT_GE(static_cast<std::uint8_t>(c), 0x20);
        EXPECT_LE(static_cast<std::uint8_t>(c), 0x78);
    }
    for (std::int64_t n = 1; n <= 255; ++n) {
        const std::string_view key = GetCryptKey(n);
        EXPECT_GE(key.size(), 8u) << n;
        EXPECT_LE(key.size(), 135u) << n;
        std::size_t high = 0;
        for (char c : key) {
            EXPECT_GE(static_cast<std::uint8_t>(c), 0x20) << n;
            high += static_cast<std::uint8_t>(c) >= 0x80;
        }
        EXPECT_GT(high * 2, key.size()) << n;
    }
}

TEST(SecondKey, XorOfTheDecimalDigits) {
    EXPECT_EQ(XorChars(""), 0);
    EXPECT_EQ(XorChars("\xFF\x0F"), 0xF0);
    EXPECT_EQ(XorChars("12345"), 49);
    EXPECT_EQ(LanguageSecondKey(12345), "49");
    // Written without a sign, so a negative Random gives the same key.
    EXPECT_EQ(LanguageSecondKey(-12345), "49");
    EXPECT_EQ(LanguageSecondKey(0), "48");
    EXPECT_EQ(LanguageSecondKey(10), "1");
    EXPECT_EQ(LanguageSecondKey(-32768), "56");
}

}  // namespace
}  // namespace cvc::foundation

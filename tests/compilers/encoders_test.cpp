/*
 * Checks the RLE, LZSS, Huffman and LZW encoders, the choice of the shortest result among them,
 * and the text cipher with its string writers. Fixed byte vectors pin the exact output, while
 * round trips hand each encoder's result to DecompressBlock. There an encoder's method number is
 * its place in the list plus one, and 0 means stored unchanged, so the order of the encoder list
 * matters. The helpers at the top build inputs and expected bytes.
 */
#include "compilers/encoders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compilers/compress_block.h"
#include "compilers/text_cipher_encode.h"
#include "foundation/codecs.h"
#include "foundation/text_cipher.h"

namespace cvc::compilers {
namespace {

using foundation::DecompressBlock;

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string Repeat(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s.append(unit);
    return s;
}

// A fixed seed gives the same bytes on each run. With values equal to 2 the draw picks between
// 0xFF and 0x61, which mixes the RLE marker with an ordinary byte; otherwise the bytes run from 0
// to values - 1.
std::string RandomBytes(std::size_t size, int values, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, values - 1);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(values == 2 ? (pick(rng) ? 0xFF : 0x61) : pick(rng));
    return s;
}

// Joins 12-bit codes two at a time into three bytes: 0x061 and 0x062 become 06 12 06, the middle
// byte holding the low four bits of both. An odd last code takes two bytes padded with zero bits,
// so 0x100 becomes 10 00.
std::string PackCodes(const std::vector<int>& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        out.push_back(static_cast<char>(codes[i] >> 4));
        if (i + 1 < codes.size()) {
            out.push_back(static_cast<char>(((codes[i] & 15) << 4) | (codes[i + 1] & 15)));
            out.push_back(static_cast<char>(codes[i + 1] >> 4));
        } else {
            out.push_back(static_cast<char>((codes[i] & 15) << 4));
        }
    }
    return out;
}

struct Golden {
    const char* name;
    std::function<std::string(std::string_view)> encode;
    std::string input;
    std::string expected;
};

// RLE writes 0xFF, count and value for runs of three or more, and even for a single 0xFF, since
// that byte is the marker. A count stops at 255, so 300 splits into 255 and 45 (0x2D), while 257
// leaves two plain bytes.
TEST(Encoders, GoldenVectors) {
    // Coded Huffman output holds a table of value, code length and code, then the character count
    // and the bits, lowest bit first: with a as 0 and b as 1, abab packs towards 0xAA. A result
    // exactly as long as the input is kept; a longer one gives way to HE0 and the plain bytes.
    const std::string he2 = "HE2\r";
    // LZSS leaves up to four bytes as they are. Longer output starts with the item count, the flag
    // byte count, the flags and four plain bytes. After abca, the input abcabcabc has three items:
    // a match (distance 3, length 3), b and c, so just the lowest flag bit is set.
    const std::vector<Golden> cases = {
        {"rle empty", RLEEncode, "", ""},
        {"rle pair stays", RLEEncode, "aa", "aa"},
        {"rle three", RLEEncode, "aaa", Bytes({0xFF, 3, 0x61})},
        {"rle lone 0xFF", RLEEncode, Bytes({0xFF}), Bytes({0xFF, 1, 0xFF})},
        {"rle two 0xFF", RLEEncode, Bytes({0xFF, 0xFF}), Bytes({0xFF, 2, 0xFF})},
        {"rle 300", RLEEncode, std::string(300, 'a'), Bytes({0xFF, 0xFF, 0x61, 0xFF, 0x2D, 0x61})},
        {"rle 257", RLEEncode, std::string(257, 'a'), Bytes({0xFF, 0xFF, 0x61, 0x61, 0x61})},
        {"lzss empty", LZSSEncode, "", ""},
        {"lzss four bytes", LZSSEncode, Bytes({0xFF, 0, 1, 2}), Bytes({0xFF, 0, 1, 2})},
        {"lzss five", LZSSEncode, "abcde", Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0}) + "abcde"},
        {"lzss nine", LZSSEncode, "abcabcabc",
         Bytes({0, 0, 0, 3, 0, 0, 0, 1, 1}) + "abca" + Bytes({0, 3, 3}) + "bc"},
        {"huffman empty", HuffmanEncode, "", "HE0\r"},
        {"huffman one value", HuffmanEncode, std::string(20, 'a'),
         he2 + "3\r" + Bytes({0x61, 1, 1, 0}) + "20\r" + Bytes({0xFF, 0xFF, 0x0F})},
        {"huffman two values", HuffmanEncode, Repeat("ab", 10),
         he2 + "6\r" + Bytes({0x61, 1, 0, 0x62, 1, 1, 0}) + "20\r" + Bytes({0xAA, 0xAA, 0x0A})},
        {"huffman as long as input", HuffmanEncode, Repeat("abc", 8),
         he2 + "9\r" + Bytes({0x61, 2, 1, 0x62, 2, 3, 0x63, 1, 0, 0}) + "24\r" + Bytes({0xAD, 0xB5, 0xD6, 0x5A, 0x6B})},
        {"huffman longer stored", HuffmanEncode, "abracadabra", "HE0\rabracadabra"},
        {"lzw empty", LZWEncode, "", ""},
        {"lzw one byte", LZWEncode, "a", Bytes({0x06, 0x10})},
        {"lzw abab", LZWEncode, "abab", Bytes({0x06, 0x12, 0x06, 0x10, 0x00})},
        {"lzw aaa", LZWEncode, "aaa", Bytes({0x06, 0x10, 0x10})},
        {"best of four empty", [](std::string_view s) { return CompressBlock(s).data; }, "", ""},
        {"best of four run", [](std::string_view s) { return CompressBlock(s).data; }, "aaaa", Bytes({0xFF, 4, 0x61})},
    };
    for (const Golden& c : cases) {
        EXPECT_EQ(c.encode(c.input), c.expected) << c.name;
    }

    // Ties between the shortest codings; places: 0 RLE, 1 LZSS, 2 Huffman, 3 LZW.
    struct Tie {
        const char* tie;
        std::array<std::size_t, 4> lengths;
        std::size_t chosen;
    };
    // Ties do not simply go to the first or last place: LZW wins each tie listed with it, LZSS
    // beats RLE or Huffman alone, yet RLE wins when those three tie. A plain minimum search would
    // fail some rows.
    for (const Tie& c : {Tie{"RLE and LZSS", {5, 5, 9, 9}, 1}, Tie{"RLE, LZSS and Huffman", {5, 5, 5, 9}, 0},
                         Tie{"RLE and Huffman", {5, 9, 5, 9}, 0}, Tie{"LZSS and Huffman", {9, 5, 5, 9}, 1},
                         Tie{"all four", {5, 5, 5, 5}, 3}, Tie{"RLE and LZW", {5, 9, 9, 5}, 3},
                         Tie{"LZSS and LZW", {9, 5, 9, 5}, 3}, Tie{"Huffman and LZW", {9, 9, 5, 5}, 3},
                         Tie{"RLE, LZSS and LZW", {5, 5, 9, 5}, 3}, Tie{"no tie", {7, 6, 5, 8}, 2}}) {
        EXPECT_EQ(ShortestPlace(c.lengths), c.chosen) << c.tie;
    }
}

TEST(CompressBlock, StoresWhatNoCodingShortens) {
    struct Case {
        std::string part;
        std::uint8_t method;
    };
    for (const Case& c : {Case{"", 0}, Case{"aaaa", 1}, Case{"ab", 0}, Case{"abcd", 0}, Case{std::string(20, 'a'), 1},
                          Case{Repeat("abc", 8), 4}}) {
        const CompressedBlock block = CompressBlock(c.part);
        EXPECT_EQ(block.method, c.method) << c.part;
        EXPECT_LE(block.data.size(), c.part.size());
        if (block.method == 0) {
            EXPECT_EQ(block.data, c.part);
        }
    }
}

// A walk whose consecutive byte pairs are all different, so every LZW
// lookup after the first learns a pair and writes a single byte code.
std::string DistinctPairWalk(std::size_t length) {
    std::string s;
    std::uint8_t value = 0;
    for (std::size_t k = 0; k < length; ++k) {
        s.push_back(static_cast<char>(value));
        // The step is odd, 1 for the first 256 bytes, then 3, 5 and so on. An odd step visits all
        // 256 values before returning to 0, so each block gives every value a new successor: 0
        // leads to 1, later to 3. From k = 32768 the steps repeat, so longer walks repeat pairs.
        value = static_cast<std::uint8_t>(value + 2 * (k / 256) + 1);
    }
    return s;
}

TEST(LZWEncode, CodeTwoFiftySixRightAfterTheDictionaryFills) {
    // 3840 learnt pairs fill the dictionary; the next pair (x x) starts it
    // over as 256 and is written at once, while the reader's dictionary is
    // still full.
    const std::string walk = DistinctPairWalk(3841);
    const char last = walk.back();
    // The input now ends in three equal bytes and A. The first belongs to the walk, the pair it
    // forms with the second is learnt as 256, and that code then covers the last two.
    const std::string input = walk + last + last + "A";
    std::vector<int> codes;
    for (char c : walk) codes.push_back(static_cast<std::uint8_t>(c));
    codes.push_back(256);
    codes.push_back('A');
    const std::string stream = LZWEncode(input);
    EXPECT_EQ(stream, PackCodes(codes));
    auto decoded = DecompressBlock(stream, 4);
    ASSERT_TRUE(decoded.ok()) << decoded.error().detail;
    EXPECT_EQ(*decoded, input);
}

// Lengths 0 to 5 surround the encoders' limits: RLE runs start at three bytes, and LZSS leaves up
// to four uncoded. The distinct pairs are numerous enough to fill the LZW dictionary several
// times.
std::vector<std::pair<std::string, std::string>> RoundTripInputs() {
    constexpr std::size_t kMiB = 1 << 20;
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"one", "a"},
        {"one 0xFF", Bytes({0xFF})},
        {"two", Bytes({0xFF, 0x00})},
        {"three", "aaa"},
        {"four", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"five", Bytes({1, 0xFF, 0xFF, 0, 0xFF})},
        {"1 MiB random", RandomBytes(kMiB, 256, 1)},
        {"1 MiB one value", std::string(kMiB, 'a')},
        {"1 MiB 0xFF", std::string(kMiB, '\xFF')},
        {"two values", RandomBytes(30000, 2, 2)},
        {"256 values", RandomBytes(60000, 256, 3)},
        {"text", Repeat("<tr><td>%name%</td><td align=right>%size%</td></tr>\r\n", 2000)},
        {"distinct pairs", DistinctPairWalk(20000)},
    };
    std::string all;
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
    inputs.emplace_back("all values once", all);
    return inputs;
}

TEST(Encoders, RoundTripThroughDecompressBlock) {
    const std::vector<std::pair<const char*, std::function<std::string(std::string_view)>>> encoders = {
        {"RLE", RLEEncode}, {"LZSS", LZSSEncode}, {"Huffman", HuffmanEncode}, {"LZW", LZWEncode}};
    for (const auto& [name, input] : RoundTripInputs()) {
        for (std::size_t m = 0; m < encoders.size(); ++m) {
            const std::string coded = encoders[m].second(input);
            auto decoded = DecompressBlock(coded, static_cast<std::uint8_t>(m + 1));
            ASSERT_TRUE(decoded.ok()) << encoders[m].first << " " << name << ": " << decoded.error().detail;
            // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of up to 1
            // MiB, as EXPECT_EQ would.
            EXPECT_TRUE(*decoded == input) << encoders[m].first << " " << name;
        }
        const CompressedBlock best = CompressBlock(input);
        auto decoded = DecompressBlock(best.data, best.method);
        ASSERT_TRUE(decoded.ok()) << name;
        EXPECT_TRUE(*decoded == input) << "best of four " << name;
    }
}

TEST(LZSSEncode, RunsGrowToFullMatchesFromFarthestBack) {
    // Sources must end before the match, so the run doubles up to 255; every
    // match then reaches back to the oldest copy, and the last byte stays a
    // literal.
    const std::string expected = Bytes({0, 0, 0, 10, 0, 0, 0, 2, 0xFF, 0x01}) + "zzzz" +
                                 Bytes({0, 4, 4, 0, 8, 8, 0, 16, 16, 0, 32, 32, 0, 64, 64, 0, 128, 128, 1, 0, 255, 1,
                                        255, 255, 2, 254, 233}) +
                                 "z";
    EXPECT_EQ(LZSSEncode(std::string(1000, 'z')), expected);
}

TEST(LZSSEncode, WindowEndsSixtyFourKiBBack) {
    const std::string near = RandomBytes(60000, 256, 4);
    const std::string far = RandomBytes(70000, 256, 5);
    for (const std::string& input : {near + near, far + far}) {
        const std::string coded = LZSSEncode(input);
        auto decoded = DecompressBlock(coded, 2);
        ASSERT_TRUE(decoded.ok()) << decoded.error().detail;
        EXPECT_TRUE(*decoded == input);
        // The second copy lies 60000 or 70000 bytes back, and a two-byte distance reaches 65535.
        // In reach, about 60000 literals, 7500 flag bytes and 700 bytes of matches stay below the
        // limit of 72000.
        const bool repeatInReach = input.size() == 2 * near.size();
        EXPECT_EQ(coded.size() < input.size() * 3 / 5, repeatInReach) << coded.size();
    }
}

TEST(TextCipher, EncipheringIsUndoneByDeciphering) {
    std::vector<std::string> texts = {"", "x", "xy", "odd", "even", std::string(255, '\xFF')};
    std::string all;
    for (int v = 255; v >= 0; --v) all.push_back(static_cast<char>(v));
    texts.push_back(all);
    texts.push_back(all + "z");
    for (std::int64_t n = 0; n <= 256; ++n) {
        const std::string_view key = foundation::GetCryptKey(n);
        for (const std::string& t : texts) {
            const std::string e = EncryptText(t, key);
            ASSERT_EQ(e.size(), t.size());
            ASSERT_EQ(foundation::DecryptText(e, key), t) << "key " << n << " length " << t.size();
        }
    }
}

TEST(TextCipher, RotationAndKeyOrder) {
    // One character rotates by 2, two characters by 1.
    EXPECT_EQ(EncryptText("\x04", std::string(1, '\0')), "\x01");
    EXPECT_EQ(EncryptText(std::string("\x06\x01", 2), std::string(1, '\0')), std::string("\x80\x03", 2));
    // A one-character key XORs every byte alike.
    EXPECT_EQ(EncryptText("\x04\x04", "A"), std::string("\x43\x43"));
    EXPECT_EQ(RotateByteRight(0x03, 1), 0x81);
    // A count of 8 acts like 7 instead of a full turn, which would give 0x12 back.
    EXPECT_EQ(RotateByteRight(0x12, 8), RotateByteRight(0x12, 7));
    EXPECT_EQ(RotateByteRight(0x12, 0), 0x12);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(foundation::RotateByteLeft(RotateByteRight(static_cast<std::uint8_t>(v), 3), 3), v);
    }

    const LanguageKeys keys = ChooseLanguageKeys(7, 12345);
    EXPECT_EQ(keys.a, foundation::GetCryptKey(7));
    EXPECT_EQ(keys.b, "49");
    const std::string plain = "Fichier introuvable";
    const std::string stored = EncipherLanguageString(plain, keys);
    // The string was enciphered with a first and b second, so b has to come off first; the next
    // check shows that the other order fails.
    EXPECT_EQ(foundation::DecryptText(foundation::DecryptText(stored, keys.b), keys.a), plain);
    EXPECT_NE(foundation::DecryptText(foundation::DecryptText(stored, keys.a), keys.b), plain);
}

TEST(StringWriters, SumCharsAndPutByteString) {
    EXPECT_EQ(*SumChars(""), 0);
    EXPECT_EQ(*SumChars(Bytes({0xFF, 1, 0x80})), 0x180);
    // 8421504 times 255 is 2147483520, just 127 below the largest signed 32-bit value. One more
    // byte would pass it, and SumChars then reports an error instead of a wrapped sum.
    EXPECT_EQ(*SumChars(std::string(8421504, '\xFF')), 2147483520);
    EXPECT_FALSE(SumChars(std::string(8421505, '\xFF')).ok());

    struct Case {
        std::size_t length;
        std::size_t written;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{255, 255}, Case{256, 255}, Case{1000, 255}}) {
        std::string text(c.length, 'q');
        std::ostringstream file;
        // The text is passed by reference and cut to 255 bytes, the most a single length byte can
        // state, so the caller's string changes too.
        PutByteString(file, text);
        EXPECT_EQ(text.size(), c.written);
        EXPECT_EQ(file.str(), static_cast<char>(c.written) + std::string(c.written, 'q'));
    }
}

}  // namespace
}  // namespace cvc::compilers

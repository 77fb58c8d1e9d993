/*
 * Feeds small hand-made blocks to the decoders and checks the exact output or the error.
 * DecompressBlock picks the decoder by method number: 0 returns the block as stored, 1 is
 * run-length, 2 LZSS, 3 Huffman and 4 LZW. The cases are rows of DecodeCase run by a single
 * parameterized test, while Bytes, Lzss and He2 assemble the formats, with wrong fields where a
 * case needs them. One further test calls HuffmanDecode directly to find how large a code tree it
 * accepts.
 */
#include "foundation/codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "testkit/byte_writer.h"

namespace cvc::foundation {
namespace {

using testkit::ByteWriter;

// Takes numbers so that zero bytes and values above 127 can be written plainly; a zero inside a
// string literal would cut the text short.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Layout: the item count and the number of flag bytes, both 32 bits with the high byte first, then
// the flag bytes, four leading bytes copied as they are, and the items. The second count is taken
// from the list, so a case that needs a false one spells out its bytes.
std::string Lzss(std::uint32_t items, std::initializer_list<int> flags, std::string_view rest) {
    ByteWriter w;
    w.U32BE(items).U32BE(static_cast<std::uint32_t>(flags.size()));
    for (int f : flags) w.U8(static_cast<std::uint8_t>(f));
    return w.Text(rest).Bytes();
}

// Lengths are decimal texts ended by a carriage return, and the check byte stands between the
// table and the data length. That length is passed as text so that a case can give "-1" or a
// number too large. The check is the XOR of the decoded bytes: "aaa" gives 0x61, "abba" gives 0.
std::string He2(std::string_view table, int check, std::string_view length, std::string_view stream) {
    return ByteWriter()
        .Text("HE2\r")
        .Text(std::to_string(table.size()))
        .Text("\r")
        .Text(table)
        .U8(static_cast<std::uint8_t>(check))
        .Text(length)
        .Text("\r")
        .Text(stream)
        .Bytes();
}

struct DecodeCase {
    // Becomes part of the test's name, so it may hold letters and digits only and must be unique
    // within its suite.
    const char* name;
    std::uint8_t method;
    std::string block;
    std::string expected;  // output, or the error detail when failing
    bool fails = false;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesOrRefuses) {
    const DecodeCase& c = GetParam();
    Result<std::string> out = DecompressBlock(c.block, c.method);
    if (c.fails) {
        ASSERT_FALSE(out.ok()) << "decoded " << out.value().size() << " bytes";
        // Only a part of the detail has to match. A failing case needs a text here, as an empty
        // one is found in any detail.
        EXPECT_NE(out.error().detail.find(c.expected), std::string::npos) << out.error().detail;
    } else {
        ASSERT_TRUE(out.ok()) << out.error().detail;
        EXPECT_EQ(*out, c.expected);
    }
}

// 'a' alone under the one-bit code 1, as the encoder writes a single value.
const std::string kOneSymbolTable = Bytes({0x61, 1, 1});

// An unknown method gives an empty output, not an error. An empty block is valid for methods 1, 2
// and 4, but Huffman refuses it because its tag is missing.
INSTANTIATE_TEST_SUITE_P(
    Envelope, DecodeTable,
    ::testing::Values(
        DecodeCase{"StoredKeepsBlock", 0, Bytes({0xFF, 0, 0x41}), Bytes({0xFF, 0, 0x41})},
        DecodeCase{"UnknownMethod5", 5, "abc", ""},
        DecodeCase{"UnknownMethod255", 255, "abc", ""},
        DecodeCase{"RleEmpty", 1, "", ""},
        DecodeCase{"LzssEmpty", 2, "", ""},
        DecodeCase{"LzwEmpty", 4, "", ""},
        DecodeCase{"HuffmanEmpty", 3, "", std::string(kHuffmanNotHe2), true}),
    [](const auto& info) { return std::string(info.param.name); });

// 0xFF starts a run and is followed by the count and the value: FF 03 41 is "AAA". A count of zero
// writes nothing. As 0xFF is the marker, it can only be output through a run, as FF 02 FF does. A
// block that stops inside a run is an error.
INSTANTIATE_TEST_SUITE_P(
    Rle, DecodeTable,
    ::testing::Values(
        DecodeCase{"Run", 1, Bytes({0x30, 0xFF, 3, 0x41, 0x31}), "0AAA1"},
        DecodeCase{"ZeroCount", 1, Bytes({0xFF, 0, 0x41}), ""},
        DecodeCase{"RunOfMarkers", 1, Bytes({0xFF, 2, 0xFF}), Bytes({0xFF, 0xFF})},
        DecodeCase{"EndsInMarker", 1, Bytes({0x41, 0xFF}), "RLEDecode", true},
        DecodeCase{"EndsInsideRun", 1, Bytes({0xFF, 3}), "RLEDecode", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Flag bits are used from the lowest up: 0 is a literal byte, 1 a match of three bytes, the
// distance with its high byte first and then the length. A match reads only what was output before
// it: distance 2 and length 5 after "abcd" add just "cd". The ninth item takes the low bit of the
// second flag byte. A block of exactly four bytes has no header and is returned as it is. Bytes
// after the last item are ignored, but a count that the block cannot satisfy is refused.
INSTANTIATE_TEST_SUITE_P(
    Lzss, DecodeTable,
    ::testing::Values(
        DecodeCase{"FourBytesAsTheyAre", 2, "abcd", "abcd"},
        DecodeCase{"NoItems", 2, Lzss(0, {}, "wxyz"), "wxyz"},
        DecodeCase{"Literal", 2, Lzss(1, {0}, "abcde"), "abcde"},
        DecodeCase{"MatchLongerThanDistanceStopsAtEnd", 2, Lzss(1, {1}, "abcd" + Bytes({0, 2, 5})), "abcdcd"},
        DecodeCase{"MatchThenLiteral", 2, Lzss(2, {1}, "abcd" + Bytes({0, 4, 3}) + "z"), "abcdabcz"},
        DecodeCase{"NinthItemUsesSecondFlagByte", 2,
                   Lzss(9, {0, 1}, "abcd" + std::string("12345678") + Bytes({0, 12, 4})), "abcd12345678abcd"},
        DecodeCase{"TrailingBytesIgnored", 2, Lzss(1, {0}, "abcdeXYZ"), "abcde"},
        DecodeCase{"HeaderCutShort", 2, Bytes({0, 0, 0, 1, 0, 0}), "LZSSDecode", true},
        DecodeCase{"LeadingBytesCutShort", 2, Lzss(0, {}, "ab"), "LZSSDecode", true},
        DecodeCase{"FlagBytesPastEnd", 2, Bytes({0, 0, 0, 1, 0x80, 0, 0, 0, 1, 2, 3, 4}), "LZSSDecode", true},
        DecodeCase{"FewerFlagBitsThanItems", 2, Lzss(9, {0}, "abcd123456789"), "LZSSDecode", true},
        DecodeCase{"HugeItemCountRefused", 2, Lzss(0x80000000u, {}, "abcde"), "LZSSDecode", true},
        DecodeCase{"MissingItem", 2, Lzss(2, {0}, "abcde"), "LZSSDecode", true},
        DecodeCase{"MatchCutShort", 2, Lzss(1, {1}, "abcd" + Bytes({0, 2})), "LZSSDecode", true},
        DecodeCase{"DistanceBeforeStart", 2, Lzss(1, {1}, "abcd" + Bytes({0, 5, 3})), "LZSSDecode", true},
        DecodeCase{"DistanceZero", 2, Lzss(1, {1}, "abcd" + Bytes({0, 0, 3})), "LZSSDecode", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A table entry is the symbol, the number of bits and the code's bytes, so nine bits with one byte
// are cut short. The stream is read from the lowest bit: 0x07 holds three ones, "aaa", and the
// rest is padding, while 0x02 starts with a 0 that leads nowhere in the one-symbol tree. Nine
// symbols need nine bits, more than one byte has. A whole byte left over is an error too.
// 2147483647 is still a valid length and fails only for want of data; one more is a corrupt
// header.
INSTANTIATE_TEST_SUITE_P(
    Huffman, DecodeTable,
    ::testing::Values(
        DecodeCase{"StoredForm", 3, "HE0\r" + Bytes({0, 0xFF, 0x0D}), Bytes({0, 0xFF, 0x0D})},
        DecodeCase{"EmptyCoded", 3, He2("", 0, "0", ""), ""},
        DecodeCase{"SingleSymbolCodeOne", 3, He2(kOneSymbolTable, 0x61, "3", Bytes({0x07})), "aaa"},
        // a = 0, b = 1: "abba" is the bits 0,1,1,0.
        DecodeCase{"TwoSymbols", 3, He2(Bytes({0x61, 1, 0, 0x62, 1, 1}), 0, "4", Bytes({0x06})), "abba"},
        DecodeCase{"OtherTag", 3, "HE1\r1\r", std::string(kHuffmanNotHe2), true},
        DecodeCase{"NoCrAfterTableLength", 3, "HE2\r12", std::string(kHuffmanNotHe2), true},
        DecodeCase{"TableLengthNotANumber", 3, "HE2\r1x\r", std::string(kHuffmanHeaderCorrupt), true},
        DecodeCase{"TableLengthPastEnd", 3, "HE2\r99\r" + kOneSymbolTable, std::string(kHuffmanHeaderCorrupt), true},
        DecodeCase{"NoCheckByte", 3, "HE2\r3\r" + kOneSymbolTable, std::string(kHuffmanHeaderCorrupt), true},
        DecodeCase{"NoCrAfterDataLength", 3, "HE2\r3\r" + kOneSymbolTable + Bytes({0x61}) + "3",
                   std::string(kHuffmanHeaderCorrupt), true},
        DecodeCase{"DataLengthNotANumber", 3, He2(kOneSymbolTable, 0x61, "-1", Bytes({1})),
                   std::string(kHuffmanHeaderCorrupt), true},
        DecodeCase{"TableEntryCutShort", 3, He2(Bytes({0x61, 9, 1}), 0x61, "1", Bytes({1})),
                   std::string(kHuffmanTableCorrupt), true},
        DecodeCase{"ZeroBitCode", 3, He2(Bytes({0x61, 0}), 0x61, "1", Bytes({1})), std::string(kHuffmanTableCorrupt),
                   true},
        DecodeCase{"CodeLeavesTree", 3, He2(kOneSymbolTable, 0x61, "2", Bytes({0x02})),
                   std::string(kHuffmanTableCorrupt), true},
        DecodeCase{"StreamTooShort", 3, He2(kOneSymbolTable, 0x61, "9", Bytes({0xFF})),
                   std::string(kHuffmanMissingBytes), true},
        DecodeCase{"OneByteTooMany", 3, He2(kOneSymbolTable, 0x61, "3", Bytes({0x07, 0})),
                   std::string(kHuffmanExtraBytes), true},
        DecodeCase{"WrongCheckByte", 3, He2(kOneSymbolTable, 0x60, "3", Bytes({0x07})),
                   std::string(kHuffmanChecksum), true},
        DecodeCase{"HugeDataLengthDoesNotReserve", 3, He2(kOneSymbolTable, 0x61, "2147483647", Bytes({0xFF})),
                   std::string(kHuffmanMissingBytes), true},
        DecodeCase{"DataLengthPast31Bits", 3, He2(kOneSymbolTable, 0x61, "2147483648", Bytes({0xFF})),
                   std::string(kHuffmanHeaderCorrupt), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes of 255 bits that part after `prefixBits` bits and run on as ones,
// so nearly every bit of every entry needs a node of its own.
std::string DeepCodeTable(std::size_t entries, int prefixBits) {
    std::string table;
    for (std::size_t i = 0; i < entries; ++i) {
        // 32 bytes hold 256 bits, of which the 255 announced below are used.
        std::string code(32, '\xFF');
        for (int k = 0; k < prefixBits; ++k) {
            // Clears bit k of the code where bit k of i is 0, so the first bits of the code spell
            // i, lowest first, and no two entries share a code.
            if (((i >> k) & 1) == 0) code[k / 8] = static_cast<char>(code[k / 8] & ~(1 << (k % 8)));
        }
        // Past 256 entries the symbol wraps round to 0, but the code remains distinct and still
        // needs its own nodes.
        table += Bytes({static_cast<int>(i & 0xFF), 255}) + code;
    }
    return table;
}

// 256 codes that part within 8 bits need some 63,700 nodes and must be accepted. 300 codes that
// part within 9 bits need over 74,000 and must be refused as a corrupt table.
TEST(HuffmanDecode, TreeGrowsAsFarAsAnEncodersTableAndNoFurther) {
    const std::string full = DeepCodeTable(256, 8);
    // Skips the symbol and the length of the first entry, which leaves its 32 code bytes as the
    // stream. They decode to symbol 0, so the check byte is 0 as well.
    Result<std::string> out = HuffmanDecode(He2(full, 0, "1", full.substr(2, 32)));
    ASSERT_TRUE(out.ok()) << out.error().detail;
    EXPECT_EQ(*out, std::string(1, '\0'));

    out = HuffmanDecode(He2(DeepCodeTable(300, 9), 0, "1", full.substr(2, 32)));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().detail, kHuffmanTableCorrupt);
}

// Two 12-bit codes share three bytes: the first is byte one and the high half of byte two, the
// second is byte three and the low half of byte two. So 06 12 06 is 0x061 and 0x062, "ab". Learnt
// codes start at 0x100, which stands for "ab" after that pair. In 06 10 10 the code 0x100 is used
// while it is being learnt and means the previous text plus its first byte, "aa". 0x101 at that
// place is refused, and so is a first code above 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Lzw, DecodeTable,
    ::testing::Values(
        DecodeCase{"LoneCode", 4, Bytes({0x04, 0x10}), "A"},
        DecodeCase{"LoneCodeLowBitsIgnored", 4, Bytes({0x04, 0x1F}), "A"},
        DecodeCase{"Pair", 4, Bytes({0x06, 0x12, 0x06}), "ab"},
        DecodeCase{"LearntCode", 4, Bytes({0x06, 0x12, 0x06, 0x10, 0x00}), "abab"},
        DecodeCase{"CodeBeingLearnt", 4, Bytes({0x06, 0x10, 0x10}), "aaa"},
        DecodeCase{"OddTrailingByteIgnored", 4, Bytes({0x06, 0x12, 0x06, 0x77}), "ab"},
        DecodeCase{"FirstCodeNotAByte", 4, Bytes({0x10, 0x00}), "LZWDecode", true},
        DecodeCase{"CodeNotYetLearnt", 4, Bytes({0x06, 0x11, 0x10}), "LZWDecode", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvc::foundation

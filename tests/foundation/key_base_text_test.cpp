/*
 * Checks the two unpackers against hand-made bytes: UnpackText works in place on the caller's
 * string and reports a Status, while UnpackRuns hands back a new string or an error. Both refuse
 * an input of 32767 bytes. The expected pairs are cut from kPairDictionary, whose size and
 * character range are checked as well.
 */
#include "foundation/key_base_text.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/cipher_keys.h"

namespace cvc::foundation {
namespace {

TEST(PairDictionary, HoldsOneHundredSixtyPrintablePairs) {
    ASSERT_EQ(kPairDictionary.size(), 320u);
    for (char c : kPairDictionary) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
        EXPECT_LE(static_cast<unsigned char>(c), 0x79);
    }
}

TEST(UnpackText, BytesBelow96AreCharactersAndTheRestPairs) {
    std::string text = "\x28\x45";
    ASSERT_TRUE(UnpackText(text).ok());
    EXPECT_EQ(text, "He");

    // 0x60 is pair 0 and 0xFF is pair 159, at offset 2 * (255 - 96) = 318. 0x00 and 0x5F get 32
    // added, which gives a space and 0x7F. The explicit length keeps the zero byte from ending the
    // text.
    text = std::string("\x60\xFF\x00\x5F", 4);
    ASSERT_TRUE(UnpackText(text).ok());
    EXPECT_EQ(text, std::string(kPairDictionary.substr(0, 2)) + std::string(kPairDictionary.substr(318, 2)) + " \x7F");

    text.clear();
    ASSERT_TRUE(UnpackText(text).ok());
    EXPECT_EQ(text, "");
}

TEST(UnpackText, FailuresLeaveTheTextPacked) {
    std::string text = "\x28\x45";
    Status s = UnpackText(text, kPairDictionary.substr(0, 318));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().detail, "PACKING ERROR: Dictionary has the wrong size");
    EXPECT_EQ(text, "\x28\x45");

    std::string tooLong(32767, '\x21');
    EXPECT_FALSE(UnpackText(tooLong).ok());
    EXPECT_EQ(tooLong.size(), 32767u);
    std::string longest(32766, '\x21');
    EXPECT_TRUE(UnpackText(longest).ok());
}

TEST(UnpackRuns, RunByteIsReadAgainAfterItsCopies) {
    struct Case {
        std::string packed;
        std::string expected;
    };
    for (const Case& c : {
             // The count byte is 32 too high: 0x24 means 4 copies, and the 'A' is then read once
             // more as plain text, five in all.
             Case{"\xFF\x24\x41", "AAAAA"},
             Case{"\xFF\x20\x41\x42", "AB"},
             Case{"plain text", "plain text"},
             Case{"", ""},
             // A repeated 0xFF is itself read again as the next marker.
             Case{"\xFF\x21\xFF\x20\x41", "\xFF\x41"},
         }) {
        Result<std::string> out = UnpackRuns(c.packed);
        ASSERT_TRUE(out.ok()) << out.error().detail;
        EXPECT_EQ(*out, c.expected);
    }
}

TEST(UnpackRuns, RefusesBrokenMarkersAndLongTexts) {
    // In turn: no count, no byte to repeat, a count below 0x20, a repeated 0xFF that is read again
    // as a marker with nothing after it, and a text one byte too long.
    for (const std::string& packed :
         {std::string("ab\xFF"), std::string("\xFF\x30"), std::string("\xFF\x1F\x41"), std::string("\xFF\x21\xFF"),
          std::string(32767, 'a')}) {
        EXPECT_FALSE(UnpackRuns(packed).ok()) << packed.size();
    }
}

}  // namespace
}  // namespace cvc::foundation

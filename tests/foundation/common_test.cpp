/*
 * Checks the shared helpers: version texts, string routines, rounding and the readers of binary
 * data. Most tests compare results with fixed values, so they pin down conventions callers rely
 * on, such as positions counted from 1. The file readers are run over a file built by ByteWriter
 * and each continues where the one before stopped, so the reads must keep the order of the writes.
 * SpanReader is tested on bytes in memory.
 */
#include <gtest/gtest.h>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "testkit/byte_writer.h"

using namespace cvc::foundation;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

// These are the program's own texts, so a new version or release has to be entered here too. The
// caption is made of the version and the release suffix.
TEST(Version, TextsOfThisProgram) {
    EXPECT_EQ(GetVersion(), "4.22");
    EXPECT_EQ(GetFullVersion(), "4.22.87");
    EXPECT_EQ(GetReleaseText(), "Release A");
    EXPECT_EQ(GetReleaseSuffix(), "a");
    EXPECT_EQ(ProductCaption(), "Corvid Cratemax v4.22a");
}

// The second number is shown with two digits: 5 becomes 05, and 123 keeps only 23. The third is
// added for a text with "Beta"; the lower-case "beta" does not count.
TEST(Version, ComposeRules) {
    EXPECT_EQ(ComposeVersion(4, 5, 87, "x"), "4.05");
    EXPECT_EQ(ComposeVersion(4, 123, 87, "x"), "4.23");
    EXPECT_EQ(ComposeVersion(4, 22, 87, "Corvid  Beta 3"), "4.22.87");
    EXPECT_EQ(ComposeVersion(4, 22, 87, "Corvid  beta 3"), "4.22");
    EXPECT_EQ(ReleaseTextOf("No double blank"), "No double blank");
}

// A release letter is put in lower case directly after the version, before the other words:
// "Preview (release B)" gives "b Preview". Other suffixes start with a blank, and the brackets
// round a build are dropped.
TEST(Version, ReleaseSuffixTable) {
    struct Case {
        const char* release;
        const char* suffix;
    } cases[] = {
        {"Release A", "a"},
        {"Release Candidate 2", " RC2"},
        {"Beta 3", " Beta 3"},
        {"Preview (release B)", "b Preview"},
        {"Release Candidate 2 (release c)", "c RC2"},
        {"Beta (build 5)", " Beta build 5"},
        {"Something", " Something"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseSuffixOf(c.release), c.suffix) << c.release;
    // Texts shorter than the cuts give a short suffix without failing.
    for (const char* odd : {"Release", "Release Candidate", "(", "x(", "Release Candidate (release"})
        EXPECT_NO_THROW(ReleaseSuffixOf(odd));
}

// Matches may overlap, so "aa" is found twice in "aaa". An empty text is found before each
// character and at the end, 4 times in "abc". FindLast counts from 1, which leaves 0 free for not
// found.
TEST(Strings, CountAndFindLast) {
    EXPECT_EQ(CountString("a/b/c", "/"), 2);
    EXPECT_EQ(CountString("aaa", "aa"), 2);
    EXPECT_EQ(CountString("ab", "ab"), 1);
    EXPECT_EQ(CountString("ab", "abc"), 0);
    EXPECT_EQ(CountString("", ""), 1);
    EXPECT_EQ(CountString("abc", ""), 4);
    EXPECT_EQ(FindLast("a.b.c", "."), 4);
    EXPECT_EQ(FindLast("abc", "x"), 0);
    EXPECT_EQ(FindLast("ab", "abc"), 0);
    EXPECT_EQ(FindLast("abc", ""), 4);
}

TEST(Strings, SmallRoutines) {
    EXPECT_EQ(MakeEntryName("My File.WAV"), "my_file.wav");
    EXPECT_EQ(SlashToBackslash("a/b/c"), "a\\b\\c");
    EXPECT_EQ(ReverseString("abc"), "cba");
    // The value is random, so many draws are checked. It is not padded: one to six digits are all
    // allowed.
    for (int i = 0; i < 100; ++i) {
        std::string h = GetRandomHex();
        ASSERT_GE(h.size(), 1u);
        ASSERT_LE(h.size(), 6u);
        ASSERT_EQ(h.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    EXPECT_EQ(GetWinTempPath().back(), '/');
    EXPECT_EQ(GetAppPath().back(), '/');
    EXPECT_FALSE(GetWindowsVersion().empty());
}

TEST(Rounding, HalfToEven) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
    // The form with two arguments rounds a quotient: 55 / 2 = 27.5 goes up to 28, but 65 / 2 =
    // 32.5 goes down to 32, the even neighbour.
    EXPECT_EQ(RoundHalfEven(55, 2), 28);
    EXPECT_EQ(RoundHalfEven(65, 2), 32);
    EXPECT_EQ(RoundHalfEven(3, 2), 2);
    EXPECT_EQ(RoundHalfEven(5, 2), 2);
}

TEST(StringReaders, FormsAndTruncation) {
    TempFolder dir;
    auto path = dir / "s.bin";
    ByteWriter w;
    // One field for each reader below: lengths of one, two and four bytes, a text ended by a zero,
    // then a negative length and one larger than what is left.
    w.U8(0).U8(3).Text("abc").I16(2).Text("de").I32(1).Text("f").ZText("xyz").I16(-1).U8(255).Text("ab");
    w.Save(path);
    auto f = BinaryFile::Open(path, BinaryFile::Mode::Read);
    ASSERT_TRUE(f.ok());
    // Starts with a text so that the first read shows that an empty field clears the target.
    std::string s = "old";
    GetByteString(*f, s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(f->Tell(), 1);
    GetByteString(*f, s);
    EXPECT_EQ(s, "abc");
    GetWordString(*f, s);
    EXPECT_EQ(s, "de");
    GetLongString(*f, s);
    EXPECT_EQ(s, "f");
    GetZString(*f, s);
    EXPECT_EQ(s, "xyz");
    auto afterZ = f->Tell();
    GetWordString(*f, s);  // a negative length gives the empty text
    EXPECT_EQ(s, "");
    // Only the two bytes of the length are consumed, so the next field is read from the right
    // place.
    EXPECT_EQ(f->Tell(), afterZ + 2);
    GetByteString(*f, s);  // 255 announced, 2 there
    EXPECT_EQ(s, "ab");
    GetZString(*f, s);  // at the end: returns at once
    EXPECT_EQ(s, "");
}

TEST(StringReaders, HugeLengthInATinyFileAllocatesNothingLarge) {
    TempFolder dir;
    auto path = dir / "huge.bin";
    ByteWriter w;
    w.I32(0x7FFFFFFF).Text("abcdef");
    w.Save(path);
    auto f = BinaryFile::Open(path, BinaryFile::Mode::Read);
    ASSERT_TRUE(f.ok());
    std::string s;
    GetLongString(*f, s);
    EXPECT_EQ(s, "abcdef");
    // The announced length is about 2 GB. The small capacity shows that memory follows the bytes
    // really there, not the number in the file.
    EXPECT_LE(s.capacity(), 64u);

    ByteWriter z;
    z.Text("no terminator");
    z.Save(path);
    auto g = BinaryFile::Open(path, BinaryFile::Mode::Read);
    // Without a closing zero the text ends with the file.
    GetZString(*g, s);
    EXPECT_EQ(s, "no terminator");
}

TEST(SpanReader, StopsAtTheEnd) {
    ByteWriter w;
    w.U32(7).U16(9).Fixed("name", 8).Text("ab");
    SpanReader r(w.Bytes());
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U16(), 9u);
    EXPECT_EQ(r.FixedText(8), "name");
    EXPECT_TRUE(r.ok());
    // Two of the 16 bytes are left and four are asked for. The read gives 0, clears ok() and
    // leaves nothing remaining, so the two bytes cannot be read afterwards.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(Strings, FileNameOfEitherSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/games/id1/pak0.pak", "pak0.pak"}, {"maps\\e1m1.bsp", "e1m1.bsp"}, {"a/b\\c.txt", "c.txt"},
        {"plain.txt", "plain.txt"},          {"folder/", ""},                {"", ""},
    };
    // The last separator of either kind decides, so "a/b\\c.txt" gives "c.txt", and a path that
    // ends in one has an empty name.
    for (const auto& [in, out] : cases) EXPECT_EQ(FileNameOf(in), out) << in;
}

/*
 * Checks block copying between files, with and without progress, and the ordering of archive
 * entries. The copy tests write a source into a temporary folder, run CopyBlock or
 * CopyBlockProgress with a small piece size, then compare the bytes, the file positions, the error
 * text or the percentages drawn. The sorting tests give each entry a distinct Offset and use it as
 * the entry's identity, so the order of equal names can be seen. The expected order comes from
 * CompareEntryNames or from lists written out by hand. The buffer length test writes to the
 * settings store, which outlives the test, so it ends by writing 4096 there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foundation/block_copy.h"
#include "foundation/common.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::foundation;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;

namespace {

// The seed is fixed, so each run copies the same bytes and a failure can be repeated. The cast
// keeps the low eight bits of each draw.
std::string RandomBytes(std::size_t n) {
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

TEST(CopyBlock, CopiesExactlyAcrossPieceBoundaries) {
    TempFolder dir;
    // The 100 spare bytes leave room for the longest copy, which starts at 50 and takes the full
    // 10 MiB.
    std::string data = RandomBytes(10 * 1024 * 1024 + 100);
    WriteFileBytes(dir / "src", data);
    // With pieces of 4096 these lengths give no piece, one short piece, exactly one, one and a
    // single byte, and 2560 full ones.
    for (std::int64_t length : {0LL, 4095LL, 4096LL, 4097LL, 10LL * 1024 * 1024}) {
        auto src = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
        auto dst = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
        ASSERT_TRUE(src.ok() && dst.ok());
        ASSERT_TRUE(CopyBlock(*src, 50, length, *dst, 0, 4096)) << length;
        EXPECT_EQ(src->Tell(), 50 + length);
        EXPECT_EQ(dst->Tell(), length);
        // Closed before the file is read back by name, so the comparison does not depend on the
        // handle still being open.
        dst->Close();
        EXPECT_EQ(ReadFileBytes(dir / "dst"), data.substr(50, static_cast<std::size_t>(length))) << length;
    }
}

TEST(CopyBlock, ShortSourceIsReportedBeforeAnythingIsWritten) {
    TempFolder dir;
    WriteFileBytes(dir / "src", std::string(100, 'x'));
    auto src = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    auto dst = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    // 10 + 95 = 105, five bytes past the end of the source. Copying piece by piece would write
    // five pieces of 16 before running short, so the size of 0 below shows that the range is
    // checked first.
    Status s = CopyBlock(*src, 10, 95, *dst, 0, 16);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(dst->Size(), 0);
    // A start before the file is refused as well, though five bytes could be read from its
    // beginning.
    EXPECT_FALSE(CopyBlock(*src, -1, 5, *dst, 0, 16).ok());
}

// A write that fails says which file and why, and a full disk is told
// apart from the other reasons.
TEST(CopyBlock, AFailedWriteKeepsTheSystemsReason) {
    TempFolder dir;
    WriteFileBytes(dir / "src", std::string(100, 'x'));
    WriteFileBytes(dir / "readonly", "");
    // The second case makes the write fail through the open mode: the target is opened for
    // reading, so the system rejects the descriptor whatever the file's permissions are.
    struct Case {
        std::filesystem::path target;
        BinaryFile::Mode mode;
        const char* reason;
        bool diskFull;
    } cases[] = {
        {"/dev/full", BinaryFile::Mode::Create, "No space left on device", true},
        {dir / "readonly", BinaryFile::Mode::Read, "Bad file descriptor", false},
    };
    for (const auto& c : cases) {
        // /dev/full is a special file that not every system has; its case is passed over where it
        // is absent.
        if (!std::filesystem::exists(c.target)) continue;
        auto src = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
        auto dst = BinaryFile::Open(c.target, c.mode);
        ASSERT_TRUE(src.ok() && dst.ok()) << c.target;
        Status s = CopyBlock(*src, 0, 100, *dst, 0, 16);
        ASSERT_FALSE(s.ok()) << c.target;
        // The detail is compared whole: the target's path, a colon and a blank, then the system's
        // text. Anything added to it breaks this test.
        EXPECT_EQ(s.error().detail, c.target.string() + ": " + c.reason);
        EXPECT_EQ(IsDiskFull(s.error()), c.diskFull) << c.target;
    }
}

// The setting is read again on each call, since the second write changes the answer. A text that
// is no number gives 4096.
TEST(CopyBlock, ReadsBufferLenSetting) {
    WriteUserKey(SettingsPath("\\Options"), "BufferLen", "512");
    EXPECT_EQ(BufferLen(), 512u);
    WriteUserKey(SettingsPath("\\Options"), "BufferLen", "junk");
    EXPECT_EQ(BufferLen(), 4096u);
    WriteUserKey(SettingsPath("\\Options"), "BufferLen", "4096");
}

TEST(CopyBlockProgress, RedrawsEveryFivePercent) {
    TempFolder dir;
    WriteFileBytes(dir / "src", std::string(40960, 'y'));
    // 40960 bytes in pieces of 4096 are ten steps. From 0 to 50 each step is worth 5 percent and
    // is drawn. From 25 to 50 each is worth 2.5, so only every second one is drawn: 30, 35 and so
    // on to 50.
    struct Case {
        int first, last, shown;
        std::vector<int> drawn;
    } cases[] = {
        {0, 50, 0, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
        {25, 50, 25, {30, 35, 40, 45, 50}},
    };
    for (const auto& c : cases) {
        auto src = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
        auto dst = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
        cvc::testkit::RecordingProgress progress;
        // The percentage already on show is where the five percent are counted from, so it has to
        // match the first value of the case.
        progress.ProgressShown = c.shown;
        ASSERT_TRUE(CopyBlockProgress(*src, 0, 40960, *dst, 0, c.first, c.last, progress, 4096));
        EXPECT_EQ(progress.drawn, c.drawn);
    }
    auto src = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    auto dst = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    cvc::testkit::RecordingProgress progress;
    // A single piece goes straight to the last value. 77 is drawn although it is no multiple of
    // five.
    ASSERT_TRUE(CopyBlockProgress(*src, 0, 100, *dst, 0, 0, 77, progress, 4096));
    EXPECT_EQ(progress.drawn, std::vector<int>{77});
}

TEST(Sorting, ByUpperCasedNameKeepingDirectoryOrder) {
    // Returns the offsets, not the names, because equal names could not be told apart.
    auto names = [](const std::vector<ArchiveEntry>& es) {
        std::vector<std::int64_t> order;
        for (const auto& e : es) order.push_back(e.Offset);
        return order;
    };
    std::vector<ArchiveEntry> a = {{"b", 0, 1}, {"a", 0, 2}, {"B", 0, 3}, {"a", 0, 4}};
    SortEntriesByName(a);
    EXPECT_EQ(names(a), (std::vector<std::int64_t>{2, 4, 1, 3}));
    std::vector<ArchiveEntry> b = {{"x", 0, 1}, {"X", 0, 2}, {"x", 0, 3}};
    SortEntriesByName(b);
    EXPECT_EQ(names(b), (std::vector<std::int64_t>{1, 2, 3}));
    // Upper-casing matters here: as 'b' (0x62) the letter would come after '_' (0x5F), and the
    // second and third places would change.
    std::vector<ArchiveEntry> c = {{"AB", 0, 1}, {"A_", 0, 2}, {"A", 0, 3}};
    SortEntriesByName(c);
    EXPECT_EQ(names(c), (std::vector<std::int64_t>{3, 1, 2}));  // A, AB, A_ (0x42 < 0x5F)
    std::vector<ArchiveEntry> one = {{"z", 0, 1}};
    // The bounds are a first index and one past the last. A single entry and a range that ends
    // before it starts are left as they are.
    SortEntriesByName(one, 0, 1);
    SortEntriesByName(one, 1, 0);
    EXPECT_EQ(names(one), std::vector<std::int64_t>{1});
}

TEST(Sorting, AMillionEntries) {
    std::mt19937 rng(7);
    std::vector<ArchiveEntry> es(1000000);
    for (std::size_t i = 0; i < es.size(); ++i) {
        // There are 1000 * 5000 = five million possible names for a million entries, so many
        // repeat. Every third is upper-cased, which makes equal names that differ in case.
        es[i].Name = "dir" + std::to_string(rng() % 1000) + "/File" + std::to_string(rng() % 5000);
        if (i % 3 == 0) es[i].Name = UpperBytes(es[i].Name);
        es[i].Offset = static_cast<std::int64_t>(i);
    }
    SortEntriesByName(es);
    for (std::size_t i = 1; i < es.size(); ++i) {
        int c = CompareEntryNames(es[i - 1].Name, es[i].Name);
        ASSERT_LE(c, 0) << i;
        if (c == 0) {
            // Offsets rise with the original position, so equal names must still show rising
            // offsets: the sort has to be stable.
            ASSERT_LT(es[i - 1].Offset, es[i].Offset) << i;
        }
    }
}

// Names from a small alphabet that holds the awkward bytes (below the blank,
// the blank itself, letters of both cases, accented capitals) give long
// shared prefixes, ends inside a group and many equal keys; the order must be
// that of a stable sort of the blank-padded upper-cased names.
TEST(Sorting, SameOrderAsAStableSortOfThePaddedNames) {
    // The length is given explicitly, so it has to follow any change to the text: nine characters,
    // each hex escape counting as one.
    const std::string alphabet = std::string("\x01 aA_/\xE9\xC9z", 9);
    std::mt19937 rng(11);
    std::vector<ArchiveEntry> es(20000);
    for (std::size_t i = 0; i < es.size(); ++i) {
        std::string name = i % 2 ? "textures/" : "";
        const std::size_t length = rng() % 21;
        for (std::size_t k = 0; k < length; ++k) name += alphabet[rng() % alphabet.size()];
        es[i].Name = name;
        es[i].Offset = static_cast<std::int64_t>(i);
    }
    std::vector<ArchiveEntry> expected = es;
    std::stable_sort(expected.begin(), expected.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
        return CompareEntryNames(a.Name, b.Name) < 0;
    });
    SortEntriesByName(es);
    for (std::size_t i = 0; i < es.size(); ++i) ASSERT_EQ(es[i].Offset, expected[i].Offset) << i;

    // A part of the table sorts alone.
    std::vector<ArchiveEntry> part = {{"z", 0, 1}, {"c", 0, 2}, {"B", 0, 3}, {"a", 0, 4}, {"0", 0, 5}};
    // Sorts indexes 1 to 3 only. The "0" at index 4 would come first if the end were included, and
    // "z" at index 0 stays in front.
    SortEntriesByName(part, 1, 4);
    std::vector<std::int64_t> offsets;
    for (const auto& e : part) offsets.push_back(e.Offset);
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{1, 4, 3, 2, 5}));
}

// The flag chooses the key: true sorts by size, false by offset. Entries 1 and 3 share size 10 and
// are expected in index order.
TEST(Sorting, IndexBySizeOrOffset) {
    std::vector<ArchiveEntry> es = {{"a", 30, 1}, {"b", 10, 3}, {"c", 20, 2}, {"d", 10, 0}};
    std::vector<std::size_t> idx = {0, 1, 2, 3};
    QuickSortIndex(idx, es, true);
    EXPECT_EQ(idx, (std::vector<std::size_t>{1, 3, 2, 0}));
    QuickSortIndex(idx, es, false);
    EXPECT_EQ(idx, (std::vector<std::size_t>{3, 0, 2, 1}));
}

/*
 * Checks the "FAR!" driver on images that hold the data first and the directory last. Far()
 * records where each item's data lands, then writes the directory and patches its position into
 * the header. One test opens a mixed set of names and checks sorting, folders, sizes and offsets;
 * the other damages the header or a record and expects ERR322 whatever the cause.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

struct FarItem {
    std::string name;  // stored with its length; may hold NUL bytes
    std::string data;
    // Other values are written as they are, so a record can claim a length that its name does not
    // have; -2 itself therefore cannot be tested as a stored length.
    std::int32_t nameLength = -2;  // -2: the name's own length
};

// Data first, the directory last (the header points at it).
ByteWriter Far(const std::vector<FarItem>& items, std::int32_t version = 1) {
    ByteWriter w;
    w.Text("FAR!").Text("byAZ").I32(version).I32(0);
    std::vector<std::int32_t> offsets;
    for (const auto& it : items) {
        offsets.push_back(static_cast<std::int32_t>(w.Size()));
        w.Text(it.data);
    }
    w.PatchU32(12, static_cast<std::uint32_t>(w.Size()));
    w.I32(static_cast<std::int32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        const auto size = static_cast<std::int32_t>(it.data.size());
        // The second size is made 1000 too large, so a driver that used it would report wrong
        // sizes or run past the file.
        w.I32(size).I32(size + 1000).I32(offsets[i]);
        w.I32(it.nameLength == -2 ? static_cast<std::int32_t>(it.name.size()) : it.nameLength).Text(it.name);
    }
    return w;
}

OpenOutcome OpenFarBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenFAR", dir, w, "t.far"); }

}  // namespace

TEST(Far, SortedTreeWithNamesBoundedByTheirLengths) {
    TempFolder dir;
    // Lengths 0 and -5 both give an empty name. "cut" stops at the NUL, yet the driver must still
    // skip all 8 stored bytes to find the next record.
    auto out = OpenFarBytes(dir, Far({{"a\\d.txt", "dd"},
                                      {"a\\b\\c.txt", "ccc"},
                                      {"", "e", 0},
                                      {"", "n", -5},
                                      {std::string("cut\0here", 8), "x"},
                                      {std::string(300, 'L'), "L"}}));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "FAR!");
    EXPECT_EQ(a.rootIconKey, "thesims");
    EXPECT_EQ(a.separator, '\\');
    EXPECT_EQ(a.gameLabel, "The Sims");
    ASSERT_EQ(a.entries.size(), 6u);
    EXPECT_EQ(a.entries[0].Name, "");
    EXPECT_EQ(a.entries[1].Name, "");
    EXPECT_EQ(a.entries[2].Name, "a\\b\\c.txt");
    EXPECT_EQ(a.entries[2].Size, 3);  // the first size, never the second
    // Data starts at 16, after the header; "dd" takes two bytes, so "ccc" is at 18 although it
    // sorts first of the two.
    EXPECT_EQ(a.entries[2].Offset, 18);
    EXPECT_EQ(a.entries[3].Name, "a\\d.txt");
    EXPECT_EQ(a.entries[3].Offset, 16);
    EXPECT_EQ(a.entries[4].Name, "cut");
    // "cut" comes before the capital L names, so the sort ignores case; by byte value L would come
    // before a.
    EXPECT_EQ(a.entries[5].Name, std::string(300, 'L'));
    // The sum is 2 + 3 + 1 + 1 + 1 + 1 = 9, with the files in folders included.
    EXPECT_EQ(a.panelBytes, 9);
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "a");
    // Two unnamed entries sort ahead, so the first entry under "a" has index 2.
    EXPECT_EQ(a.folders[0].Tag, 2u);
    EXPECT_EQ(FolderKey(a, 1), "a\\b");
}

TEST(Far, Refusals) {
    ByteWriter nameBeyond = Far({{"abc", "x", 500}});
    ByteWriter countBeyond = Far({{"abc", "x"}});
    // One byte of data at 16 puts the directory at 17. Its count is raised to 3 while one record
    // is stored.
    countBeyond.PatchU32(17, 3);
    ByteWriter past = Far({{"abc", "x"}});
    // The first record follows the 4-byte count, and its first field is the size: 16 + 100 is far
    // beyond the file's 40 bytes.
    past.PatchU32(17 + 4, 100);
    ByteWriter dirBeyond = Far({});
    dirBeyond.PatchU32(12, 4000);
    ExpectRefusals("OpenFAR", "a.far", {
        {"version 2", Far({}, 2).Bytes(), "ERR322", Icon::Information},
        {"version 3", Far({}, 3).Bytes(), "ERR322", Icon::Information},
        {"marks in another case", ByteWriter().Text("far!BYAZ").I32(1).I32(16).I32(0).Bytes(), "ERR322", Icon::Information},
        {"short header", ByteWriter().Text("FAR!byAZ").Bytes(), "ERR322", Icon::Information},
        {"directory beyond the file", dirBeyond.Bytes(), "ERR322", Icon::Information},
        {"negative directory offset", Far({}).PatchU32(12, 0xFFFFFFF0).Bytes(), "ERR322", Icon::Information},
        {"count beyond the file", countBeyond.Bytes(), "ERR322", Icon::Information},
        {"name beyond the file", nameBeyond.Bytes(), "ERR322", Icon::Information},
        {"data past the end", past.Bytes(), "ERR322", Icon::Information},
    });
}

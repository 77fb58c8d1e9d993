/*
 * Checks the OpenZFS driver on archives whose records lie in blocks, each block starting with the
 * position of the next. A fixture is described as a list of blocks, turned into bytes by one
 * builder and opened from a temporary folder. The tests cover how the chain of blocks ends, what
 * magic and progress give, and which damage is refused.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;

namespace {

struct Record {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

// Blocks have to be given in rising order of position, since the builder only ever fills forward
// to reach one.
struct Block {
    std::int32_t position;  // the first block's is 28
    std::int32_t next;
    std::vector<Record> records;
};

// The data are the 16 bytes 0..15 at offset 8 (inside the header's unread
// Longs are fine for a fixture: offsets only have to lie in the file).
ByteWriter Zfs(const std::string& magic, std::int32_t version, std::int32_t perBlock, std::int32_t count,
               const std::vector<Block>& blocks, std::size_t tail = 0) {
    // The magic and six Longs make 28 bytes, which is why the first block sits at 28. A record
    // takes 16 + 5 * 4 = 36 bytes, so a block of two at 1000 ends at 1000 + 4 + 72 = 1076, leaving
    // room for one at 1100.
    ByteWriter w;
    w.Text(magic).I32(version).I32(0).I32(perBlock).I32(count).I32(0).I32(0);
    for (const auto& b : blocks) {
        if (w.Size() < static_cast<std::size_t>(b.position))
            w.Fill(static_cast<std::size_t>(b.position) - w.Size(), 0xAA);
        w.I32(b.next);
        // The -7s fill the fields that no test looks at; archives holding them are expected to
        // open.
        for (const auto& r : b.records) w.Fixed(r.name, 16).I32(r.offset).I32(-7).I32(r.size).I32(-7).I32(-7);
    }
    w.Fill(tail, 0xBB);
    return w;
}

std::vector<std::string> Names(const OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenZFS", dir, w, "i.zfs"); }

}  // namespace

TEST(InterstateZfs, FollowsTheBlockChain) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::int32_t perBlock;
        std::int32_t count;
        std::vector<Block> blocks;
        std::vector<std::string> names;
    };
    // The count limits what is read: with 5 records in blocks of 2, the sixth is left out. A chain
    // that stops early or points back to a block already read ends the list without a refusal, so
    // 4 of 6 records are enough. With 0 records per block all of them follow one another, and the
    // next position of 1000, beyond the end of that file, is not followed.
    const std::vector<Case> cases = {
        {"three blocks",
         2,
         5,
         {{28, 1000, {{"r1", 8, 1}, {"r2", 9, 1}}},
          {1000, 1100, {{"r3", 10, 1}, {"r4", 11, 1}}},
          {1100, 0, {{"r5", 12, 1}, {"unread", 0, 0}}}},
         {"r1", "r2", "r3", "r4", "r5"}},
        {"chain ends with the count",
         2,
         4,
         {{28, 1000, {{"r1", 8, 1}, {"r2", 9, 1}}}, {1000, 0, {{"r3", 10, 1}, {"r4", 11, 1}}}},
         {"r1", "r2", "r3", "r4"}},
        {"chain ends before the count",
         2,
         6,
         {{28, 1000, {{"r1", 8, 1}, {"r2", 9, 1}}}, {1000, 0, {{"r3", 10, 1}, {"r4", 11, 1}}}},
         {"r1", "r2", "r3", "r4"}},
        {"chain pointing back",
         2,
         6,
         {{28, 1000, {{"r1", 8, 1}, {"r2", 9, 1}}}, {1000, 28, {{"r3", 10, 1}, {"r4", 11, 1}}}},
         {"r1", "r2", "r3", "r4"}},
        {"no blocks", 0, 3, {{28, 1000, {{"r1", 8, 1}, {"r2", 9, 1}, {"r3", 10, 1}}}}, {"r1", "r2", "r3"}},
        {"names trimmed",
         4,
         2,
         {{28, 0, {{"  intro.pcx", 8, 2}, {"sixteen_chars_ok", 0, 4}}}},
         {"intro.pcx", "sixteen_chars_ok"}},
    };
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, Zfs("ZFS3", 1, c.perBlock, c.count, c.blocks, 8));
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(Names(out.archive()), c.names) << c.what;
        EXPECT_EQ(out.archive().FormatTag, "ZFS");
        EXPECT_EQ(out.archive().rootIconKey, "i82");
    }

    // The same chain without a tail, so the file ends right after the last record.
    auto three = OpenBytes(dir, Zfs("ZFS3", 1, 2, 5, cases[0].blocks));
    ASSERT_TRUE(three.ok());
    const auto& e = three.archive().entries;
    EXPECT_EQ(e[2].Offset, 10);
    EXPECT_EQ(e[4].Offset, 12);
    EXPECT_EQ(e[4].Size, 1);
    // Five records of one byte each; the unread sixth adds nothing.
    EXPECT_EQ(three.archive().panelBytes, 5);
    EXPECT_EQ(three.archive().driverInfo.Comment, "Zephyrcorn! PLUS");
}

TEST(InterstateZfs, IconByMagicAndProgressPerRecord) {
    TempFolder dir;
    // ZFSF instead of ZFS3 changes the icon from i82 to i76, while the layout stays the same.
    ByteWriter w = Zfs("ZFSF", 1, 0, 3, {{28, 0, {{"a", 0, 1}, {"b", 1, 1}, {"c", 2, 1}}}});
    w.Save(dir / "old.zfs");
    RecordingProgress progress;
    auto out = FindDriver("OpenZFS")(OpenRequest{dir / "old.zfs", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.archive().rootIconKey, "i76");
    ASSERT_GE(progress.drawn.size(), 3u);
    // One step per record, rounded to the nearest percent: 2 of 3 gives 67. Only the first three
    // values are compared, as more may follow.
    EXPECT_EQ(std::vector<int>(progress.drawn.begin(), progress.drawn.begin() + 3), (std::vector<int>{33, 67, 100}));

    // With a count of 0 the 28 bytes of the header are a whole archive; no block has to follow.
    auto empty = OpenBytes(dir, Zfs("ZFSF", 1, 2, 0, {}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());
}

TEST(InterstateZfs, Refusals) {
    // The last flag is false where magic, version or header length fail, and true once the header
    // has been accepted. A next position of 5000 is refused because a second record is still due,
    // unlike a 0, which ends the chain. In "data past the end" the file has 28 + 4 + 36 = 68
    // bytes: offset 60 lies inside, but 60 + 100 does not.
    const std::vector<RefusalCase> cases = {
        {"magic ZFS2", Zfs("ZFS2", 1, 2, 0, {}).Bytes(), "ERR325", Icon::Information, false},
        {"version 2", Zfs("ZFSF", 2, 2, 0, {}).Bytes(), "ERR325", Icon::Information, false},
        {"short header", ByteWriter().Text("ZFS3").I32(1).Bytes(), "ERR325", Icon::Information, false},
        {"negative count", Zfs("ZFS3", 1, 2, -1, {}).Bytes(), "ERR325", Icon::Information, true},
        {"count past the records", Zfs("ZFS3", 1, 0, 3, {{28, 0, {{"a", 0, 1}, {"b", 0, 1}}}}).Bytes(), "ERR325",
         Icon::Information, true},
        {"next block past the end", Zfs("ZFS3", 1, 1, 2, {{28, 5000, {{"a", 0, 1}}}}).Bytes(), "ERR325",
         Icon::Information, true},
        {"data past the end", Zfs("ZFS3", 1, 1, 1, {{28, 0, {{"a", 60, 100}}}}).Bytes(), "ERR325", Icon::Information,
         true},
        {"negative offset", Zfs("ZFS3", 1, 1, 1, {{28, 0, {{"a", -4, 1}}}}).Bytes(), "ERR325", Icon::Information, true},
    };
    ExpectRefusals("OpenZFS", "i.zfs", cases);
}

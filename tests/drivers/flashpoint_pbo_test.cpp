/*
 * Writes PBO directories and checks how the "OpenPBO" driver turns them into entries, folders and
 * a separator. The directory stores sizes but no offsets the driver could use: Pbo writes the
 * records, a closing record with an empty name, then the data in the same order, so an entry's
 * place is the sum of the sizes before it. Offsets are therefore expected in directory order,
 * although the entries come back sorted by name.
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

struct PboItem {
    std::string name;
    std::string data;
};

// Records, the end record, then the data in directory order.
ByteWriter Pbo(const std::vector<PboItem>& items) {
    // A record is 21 bytes longer than its name: the zero byte, 16 filler bytes and the size. The
    // closing record is 21 bytes as well.
    ByteWriter w;
    for (const auto& it : items) w.ZText(it.name).Fill(16, 0x55).I32(static_cast<std::int32_t>(it.data.size()));
    w.ZText("").Fill(20);
    for (const auto& it : items) w.Text(it.data);
    return w;
}

OpenOutcome OpenPboBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenPBO", dir, w, "t.pbo"); }

}  // namespace

TEST(Pbo, NamesChooseTheSeparator) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::vector<PboItem> items;
        char separator;
        std::vector<const char*> folders;
    };
    // One backslash in any name makes it the separator of the whole archive, so x/y.txt in the
    // second case gives no folder.
    const Case cases[] = {
        {"slashes only", {{"z.sqs", "zz"}, {"data/a.paa", "a"}, {"data/sub/b.paa", "bbb"}}, '/', {"data", "data/sub"}},
        {"one backslash", {{"z.sqs", "zz"}, {"data\\a.paa", "a"}, {"x/y.txt", "bbb"}}, '\\', {"data"}},
        {"no separator at all", {{"z.sqs", "zz"}, {"a.paa", "a"}, {"b.paa", "bbb"}}, '/', {}},
    };
    for (const auto& c : cases) {
        ByteWriter w = Pbo(c.items);
        // Each case holds 2 + 1 + 3 = 6 bytes of data at the very end, so the first offset is the
        // file size less 6.
        const std::int64_t data = static_cast<std::int64_t>(w.Size()) - 6;
        auto out = OpenPboBytes(dir, w);
        ASSERT_TRUE(out.ok()) << c.what;
        auto& a = out.archive();
        EXPECT_EQ(a.FormatTag, "PBO");
        EXPECT_EQ(a.rootIconKey, "opflash");
        EXPECT_EQ(a.separator, c.separator) << c.what;
        ASSERT_EQ(a.entries.size(), 3u) << c.what;
        // Sorted by name; offsets follow the directory order.
        EXPECT_EQ(a.entries[2].Name, "z.sqs") << c.what;
        EXPECT_EQ(a.entries[2].Offset, data) << c.what;
        EXPECT_EQ(a.entries[0].Offset, data + 2) << c.what;
        EXPECT_EQ(a.entries[1].Offset, data + 3) << c.what;
        EXPECT_EQ(a.panelBytes, 6);
        ASSERT_EQ(a.folders.size(), c.folders.size()) << c.what;
        for (std::size_t i = 0; i < c.folders.size(); ++i) EXPECT_EQ(FolderKey(a, i), c.folders[i]) << c.what;
    }
}

TEST(Pbo, EdgesOfTheDirectory) {
    TempFolder dir;
    // The closing record alone opens as an archive without entries, while a file of no bytes is
    // refused below.
    auto empty = OpenPboBytes(dir, Pbo({}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());

    // A zero size shares its offset with the next entry; a long name is kept whole.
    const std::string longName(300, 'n');
    ByteWriter w = Pbo({{"a", ""}, {"b", "bb"}, {longName, "l"}});
    const auto data = static_cast<std::int64_t>(w.Size()) - 3;
    EXPECT_EQ(data, 22 + 22 + 321 + 21);  // the first offset: the end record's zero byte + 21
    auto out = OpenPboBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.entries[0].Offset, data);
    EXPECT_EQ(a.entries[1].Offset, data);
    EXPECT_EQ(a.entries[2].Name, longName);
    EXPECT_EQ(a.entries[2].Offset, data + 2);
}

TEST(Pbo, Refusals) {
    ByteWriter noEnd;
    noEnd.ZText("a").Fill(16).I32(0).Text("b");
    ByteWriter shortEnd;
    shortEnd.ZText("a").Fill(16).I32(0).U8(0).Fill(19);
    ByteWriter negative;
    negative.ZText("a").Fill(16).I32(-1).U8(0).Fill(20);
    // These cases set no recognised flag, so it goes unchecked. The patch at 18 raises the size of
    // "a" from 3 to 4, one byte more than the file holds.
    ExpectRefusals("OpenPBO", "a.pbo", {
        {"empty file", "", "ERR203", Icon::Warning},
        {"no end record", noEnd.Bytes(), "ERR203", Icon::Warning},
        {"end record cut short", shortEnd.Bytes(), "ERR203", Icon::Warning},
        {"negative size", negative.Bytes(), "ERR203", Icon::Warning},
        {"data past the end", Pbo({{"a", "abc"}}).PatchU32(2 + 16, 4).Bytes(), "ERR203", Icon::Warning},
    });
}

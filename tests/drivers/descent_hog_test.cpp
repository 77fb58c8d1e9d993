/*
 * Opens two archive layouts through the one OpenHOG driver. In DHF files each record is followed
 * by its data, so the reader walks from one to the next; HOG2 files have a directory up front and
 * data back to back behind it. Neither stores entry offsets, so the expected values are running
 * sums.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenHOG", dir, w, "d.hog"); }

ByteWriter Hog2(std::int32_t count, std::int32_t dataOffset, const std::vector<std::pair<std::string, std::int32_t>>& items) {
    ByteWriter w;
    // The header is 4 + 4 + 4 + 56 = 68 bytes and each record 36 + 12 = 48. The count and data
    // offset are free arguments so that they can contradict the items.
    w.Text("HOG2").I32(count).I32(dataOffset).Fill(56);
    for (const auto& [name, size] : items) w.Fixed(name, 36).U32(0).I32(size).U32(0);
    return w;
}

}  // namespace

TEST(Hog, DhfRecordsCarryTheirData) {
    TempFolder dir;
    ByteWriter w;
    w.Text("DHF");
    // A record head is 13 + 4 = 17 bytes, so the data lies at 3 + 17 = 20, then 23 + 17 = 40 for
    // the empty entry, then 40 + 17 = 57.
    w.Fixed(" pal.256 ", 13).I32(3).Text("PAL");
    w.Fixed("level01.rdl", 13).I32(0);
    w.Fixed("exactly13char", 13).I32(2).Text("ok");
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "HOG");
    EXPECT_EQ(a.rootIconKey, "descent");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "pal.256");
    EXPECT_EQ(a.entries[0].Offset, 20);
    EXPECT_EQ(a.entries[0].Size, 3);
    EXPECT_EQ(a.entries[1].Name, "level01.rdl");
    EXPECT_EQ(a.entries[1].Offset, 40);
    EXPECT_EQ(a.entries[2].Name, "exactly13char");
    EXPECT_EQ(a.entries[2].Offset, 57);
    EXPECT_EQ(a.panelBytes, 5);
    EXPECT_TRUE(a.folders.empty());

    // One byte after the last entry's data ends the walk; it is no record.
    w.Text("z");
    auto trailing = OpenBytes(dir, w);
    ASSERT_TRUE(trailing.ok());
    EXPECT_EQ(trailing.archive().entries.size(), 3u);
}

TEST(Hog, Hog2DataLiesBackToBack) {
    TempFolder dir;
    // 68 + 96 = 164; the second entry follows the four bytes of the first, at 168.
    const std::int32_t data = 68 + 2 * 48;
    ByteWriter w = Hog2(2, data, {{std::string(36, 'A'), 4}, {"  room.oof  ", 2}});
    w.Text("aaaabb").Text("trailer");
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "HOG2");
    EXPECT_EQ(a.rootIconKey, "descent3");
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].Name, std::string(36, 'A'));
    EXPECT_EQ(a.entries[0].Offset, data);
    EXPECT_EQ(a.entries[1].Name, "room.oof");
    EXPECT_EQ(a.entries[1].Offset, data + 4);
    EXPECT_EQ(a.panelBytes, 6 + 7);  // the file's length minus the data offset

    auto empty = OpenBytes(dir, Hog2(0, 68, {}).Text("xyz"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.archive().entries.size(), 0u);
    EXPECT_EQ(empty.archive().panelBytes, 3);
}

TEST(Hog, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        ByteWriter bytes;
        Icon icon;
    };
    // Information marks a signature that was not recognised, Warning a known one with bad
    // contents. The size -17 cancels the 17-byte record head, so a walk that believed it would
    // return to the same record for ever. In the HOG2 cases one record ends the directory at 116,
    // so data offset 70 falls inside it.
    std::vector<Case> cases = {
        {"HOG without 2", ByteWriter().Text("HOGX").Fill(80), Icon::Information},
        {"other magic", ByteWriter().Text("PACK").Fill(80), Icon::Information},
        {"DHF signature alone", ByteWriter().Text("DHF"), Icon::Warning},
        {"DHF partial record", ByteWriter().Text("DHF").Fixed("a", 13).I32(1).Text("x").Fill(5), Icon::Warning},
        {"DHF data past the end", ByteWriter().Text("DHF").Fixed("a", 13).I32(9).Text("x"), Icon::Warning},
        {"DHF negative size", ByteWriter().Text("DHF").Fixed("a", 13).I32(-17).Text("x"), Icon::Warning},
        {"HOG2 count beyond the file", Hog2(50, 68 + 48, {{"a", 0}}), Icon::Warning},
        {"HOG2 data offset inside the directory", Hog2(1, 70, {{"a", 0}}), Icon::Warning},
        {"HOG2 sizes past the end", Hog2(1, 116, {{"a", 9}}).Text("abc"), Icon::Warning},
    };
    for (auto& c : cases) {
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_FALSE(out.ok()) << c.what;
        // A refusal must also release the file it opened.
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR300") << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
    }
}

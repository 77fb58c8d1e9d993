/*
 * Tests the VOL driver against volumes built byte by byte. Volume writes the head, the folder
 * block, the directory and a tail of filler, and DataStart gives the position where that tail
 * begins, so stored offsets and expected offsets come from the same base. A directory entry stores
 * no size: the driver derives it from the next entry's offset, and many of the expected numbers
 * follow from that. The tests go from a full example through single rules to damaged files.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "listed_entries.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// The slot picks a piece of the folder block by its index. A volume built from these items has 9
// bytes between the stored offset and the data, so an expected offset is always stored + 9.
struct Item {
    std::string name;
    std::uint8_t slot;
    std::int32_t stored;  // the data begin 9 bytes later
};

// "VOLN", the length field, the block as given (so a length can lie), the
// count, the entries and `tail` bytes of data.
ByteWriter Volume(std::string_view block, std::int16_t blockLength, std::int16_t count, const std::vector<Item>& items,
                  std::size_t tail) {
    ByteWriter w;
    w.Text("VOLN").Fill(6, 0xEE).I16(blockLength).Text(block).I16(count).Fill(4, 0xEE);
    for (const auto& it : items) w.Fixed(it.name, 12).U8(0xEE).U8(it.slot).I32(it.stored);
    w.Fill(tail, 'd');
    return w;
}

// The form for well-formed volumes: both counts are taken from what is really written.
ByteWriter Volume(std::string_view block, const std::vector<Item>& items, std::size_t tail) {
    return Volume(block, static_cast<std::int16_t>(block.size()), static_cast<std::int16_t>(items.size()), items, tail);
}

// Where the data area after the directory begins.
std::int32_t DataStart(std::size_t blockBytes, std::size_t count) {
    // The head takes 4 + 6 + 2 bytes before the block and 2 + 4 after it, 18 in all. An entry is
    // 12 + 1 + 1 + 4, also 18.
    return static_cast<std::int32_t>(18 + blockBytes + 18 * count);
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) {
    return OpenFixture("ZCR_EarthSiege2.OpenVOL", dir, w, "t.vol");
}

}  // namespace

TEST(EarthSiege2Vol, FolderSlotsAndOffsetsAfterTheBlockHead) {
    TempFolder dir;
    // The zero bytes are appended as characters, because a string literal turned into a
    // std::string would end at the first one. The result is 12 bytes, so with four entries p is 18
    // + 12 + 72 = 102.
    const std::string block = std::string("sound\\") + '\0' + "art\\" + '\0';
    const std::int32_t p = DataStart(block.size(), 4);
    // Slot 2 is the empty piece after the last zero byte; slot 9 was never filled.
    auto out = OpenBytes(dir, Volume(block, {{"shot.wav", 0, p}, {"sky.pcx", 1, p + 20}, {"readme.txt", 2, p + 40},
                                             {"x", 9, p + 60}},
                                     100));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "VOLN");
    EXPECT_EQ(a.rootIconKey, "earthsiege2");
    EXPECT_EQ(a.gameLabel, "Earth Siege 2");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_EarthSiege2");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenVOL");
    // Each size runs to the next entry's stored offset; the last to the end of the file.
    EXPECT_EQ(ListedEntries(a), (std::vector<Listed>{{"art\\sky.pcx", p + 29, 11},
                                                     {"readme.txt", p + 49, 11},
                                                     {"sound\\shot.wav", p + 9, 11},
                                                     {"x", p + 69, 31}}));
    EXPECT_EQ(FolderKeys(a), (std::vector<std::string>{"art", "sound"}));
    EXPECT_EQ(a.panelBytes, 64);
}

TEST(EarthSiege2Vol, WorkedExamples) {
    TempFolder dir;
    struct Case {
        const char* what;
        ByteWriter bytes;
        std::vector<Listed> listed;
    };
    const std::int32_t bare = DataStart(0, 1);
    const std::int32_t two = DataStart(0, 2);
    const std::int32_t five = DataStart(5, 2);
    // In the last case z starts at 54 + 9 = 63 and ends at the next stored offset, 66, so it has 3
    // bytes. a starts at 75 and ends with the file at 84, so it has 9. Taking sizes after sorting
    // would pair a with z and give wrong lengths. The block without a zero byte still counts as
    // one piece, so slot 1 is unfilled and g goes to the root.
    std::vector<Case> cases = {
        {"a 12-byte name stays whole", Volume("", {{"ABCDEFGHIJKL", 0, bare}}, 20), {{"ABCDEFGHIJKL", bare + 9, 11}}},
        {"negative block length: the count follows it", Volume("", -5, 1, {{"a", 0, bare}}, 20), {{"a", bare + 9, 11}}},
        {"count 0", Volume("", 0, 0, {}, 20), {}},
        {"block without zero bytes fills slot 0 alone", Volume("data\\", {{"f", 0, five}, {"g", 1, five + 10}}, 20),
         {{"data\\f", five + 9, 1}, {"g", five + 19, 1}}},
        {"sizes follow the directory, not the sorted order", Volume("", {{"z", 0, two}, {"a", 0, two + 12}}, 30),
         {{"a", two + 21, 9}, {"z", two + 9, 3}}},
    };
    for (auto& c : cases) {
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.listed) << c.what;
    }
}

TEST(EarthSiege2Vol, Refusals) {
    // With an empty block and two entries this is 54, the start of the data in the cases that have
    // two items.
    const std::int32_t p = DataStart(0, 2);
    // The two helpers differ only in the last flag, which tells whether the file was recognised.
    // All four letters of the magic decide that, so VOL alone is not enough, while VOLN with three
    // more bytes is a damaged volume.
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR328", Icon::Information, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR328", Icon::Information, true};
    };
    // Offsets that fall back would give a size of p - (p + 19) = -19. The negative stored offset
    // needs its own check, because the derived size looks normal: a would start at -11 and run to
    // 54, which is 65 bytes. A count of 0x7FFF asks for 32767 * 18 bytes of directory in a file of
    // 58.
    ExpectRefusals("ZCR_EarthSiege2.OpenVOL", "t.vol", {
        notThis("lower-case magic", ByteWriter().Text("voln").Fill(20)),
        notThis("VOL and another letter", ByteWriter().Text("VOLX").Fill(20)),
        notThis("three bytes", ByteWriter().Text("VOL")),
        damaged("header cut short", ByteWriter().Text("VOLN").Fill(3)),
        damaged("block past the end", Volume("abc", 100, 0, {}, 0)),
        damaged("no count after the block", ByteWriter().Text("VOLN").Fill(6).I16(2).Text("ab").U8(1)),
        damaged("negative count", Volume("", 0, -1, {}, 40)),
        damaged("directory past the end", Volume("", 0, 100, {{"a", 0, p}}, 0)),
        damaged("count near the limit", Volume("", 0, 0x7FFF, {}, 40)),
        damaged("stored offsets that fall back", Volume("", {{"a", 0, p + 10}, {"b", 0, p}}, 40)),
        damaged("last entry beyond the end", Volume("", {{"a", 0, p}, {"b", 0, p + 1000}}, 40)),
        damaged("negative stored offset", Volume("", {{"a", 0, -20}, {"b", 0, p}}, 40)),
    });
}

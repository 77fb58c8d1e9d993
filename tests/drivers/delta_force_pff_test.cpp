/*
 * Builds PFF archives with 32-byte or 36-byte directory records and opens them through the OpenPFF
 * driver. Besides names and offsets it checks how often the progress bar is redrawn, since that
 * step depends on the record count. The refusal cases break one header or directory value at a
 * time.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "foundation/rounding.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;

namespace {

struct Item {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

// Header, then the data, then the directory at the end.
ByteWriter Pff(const std::string& magic, std::int32_t recordSize, const std::vector<Item>& items,
               const std::string& data, std::int32_t headerSize = 20) {
    // Five 4-byte fields make a 20-byte header, so data starts at 20 whatever headerSize claims.
    // The record size is written as given, but only 36 adds a fifth word after the name; other
    // values get the 32-byte layout and are used without items.
    ByteWriter w;
    const auto directory = static_cast<std::int32_t>(20 + data.size());
    w.I32(headerSize).Text(magic).I32(static_cast<std::int32_t>(items.size())).I32(recordSize).I32(directory);
    w.Text(data);
    for (const auto& it : items) {
        w.I32(-1).I32(it.offset).I32(it.size).I32(-1).Fixed(it.name, 16);
        if (recordSize == 36) w.I32(-1);
    }
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenPFF", dir, w, "d.pff"); }

}  // namespace

TEST(DeltaForcePff, RecordSizeChoosesTheIconAndMagicTheTag) {
    TempFolder dir;
    const std::string sixteen = "ABCDEFGHIJKLMNOP";
    struct Case {
        std::string magic;
        std::int32_t recordSize;
        const char* icon;
    };
    // All four pairings of magic and record size occur, so a reader that derived the icon from the
    // magic, or the tag from the record size, would fail.
    const std::vector<Case> cases = {{"PFF2", 36, "deltaforce3"},
                                     {"PFF3", 32, "deltaforce"},
                                     {"PFF2", 32, "deltaforce"},
                                     {"PFF3", 36, "deltaforce3"}};
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, Pff(c.magic, c.recordSize, {{"a.wav", 20, 3}, {sixteen, 23, 2}}, "abcde"));
        ASSERT_TRUE(out.ok()) << c.magic << c.recordSize;
        const auto& a = out.archive();
        EXPECT_EQ(a.FormatTag, c.magic);
        EXPECT_EQ(a.rootIconKey, c.icon);
        ASSERT_EQ(a.entries.size(), 2u);
        EXPECT_EQ(a.entries[0].Name, "a.wav");
        EXPECT_EQ(a.entries[0].Offset, 20);
        EXPECT_EQ(a.entries[0].Size, 3);
        EXPECT_EQ(a.entries[1].Name, sixteen);  // no NUL: all sixteen bytes
        EXPECT_EQ(a.entries[1].Offset, 23);
        EXPECT_EQ(a.panelBytes, 5);
        EXPECT_EQ(a.driverInfo.ModuleName, "C_DeltaForce");
    }
}

// The bar is redrawn every n / 50 records (halves to even, at least 1).
TEST(DeltaForcePff, RedrawStepFollowsTheDirectorySize) {
    TempFolder dir;
    struct Case {
        std::int32_t count;
        std::int32_t step;
    };
    // 10 / 50 rounds to 0 and is raised to 1. 75 / 50 = 1.5 and 125 / 50 = 2.5 both round to the
    // even 2, which rounding halves up would not give.
    const std::vector<Case> cases = {{10, 1}, {75, 2}, {125, 2}, {1000, 20}};
    for (const auto& c : cases) {
        // The records may all point to the same data byte, so even 1000 of them need just one.
        std::vector<Item> items(static_cast<std::size_t>(c.count), Item{"x", 20, 1});
        ByteWriter w = Pff("PFF3", 32, items, "z");
        w.Save(dir / "k.pff");
        RecordingProgress progress;
        auto out = FindDriver("OpenPFF")(OpenRequest{dir / "k.pff", &progress, nullptr});
        ASSERT_TRUE(out.ok()) << c.count;
        std::vector<int> expected;
        // With 75 records and step 2 the first draw is 200 / 75, rounded to 3, and the last one
        // here comes at record 74. The comparison covers this prefix, as later draws may follow.
        for (std::int32_t i = c.step; i <= c.count; i += c.step)
            expected.push_back(static_cast<int>(cvc::foundation::RoundHalfEven(100 * i, c.count)));
        ASSERT_GE(progress.drawn.size(), expected.size()) << c.count;
        EXPECT_EQ(std::vector<int>(progress.drawn.begin(),
                                   progress.drawn.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected)
            << c.count;
        if (c.count == 1000) {
            // With 1000 records the first draw comes at record 20, which is 2 percent.
            EXPECT_EQ(expected.front(), 2);
        }
    }
}

TEST(DeltaForcePff, Refusals) {
    ByteWriter countPastEnd = Pff("PFF3", 32, {{"a", 20, 1}}, "a");
    // The count is at byte 8, after the header size and the magic. It now promises two records
    // where one was written.
    countPastEnd.PatchU32(8, 2);
    ByteWriter directoryPastEnd = Pff("PFF3", 32, {}, "a");
    // The directory offset, 21, equals the file length, which the empty file of records allows; a
    // count of 1 then has nothing to read.
    directoryPastEnd.PatchU32(8, 1);
    const std::vector<RefusalCase> cases = {
        {"header size 24", Pff("PFF3", 32, {}, "", 24).Bytes(), "ERR318", Icon::Warning, false},
        {"magic PFF4", Pff("PFF4", 32, {}, "").Bytes(), "ERR318", Icon::Warning, false},
        {"record size 40", Pff("PFF2", 40, {}, "").Bytes(), "ERR318", Icon::Warning, false},
        {"short header", ByteWriter().I32(20).Text("PFF3").Bytes(), "ERR318", Icon::Warning, false},
        {"data past the end", Pff("PFF3", 32, {{"a", 20, 90}}, "abc").Bytes(), "ERR318", Icon::Warning, true},
        {"negative offset", Pff("PFF3", 32, {{"a", -1, 1}}, "abc").Bytes(), "ERR318", Icon::Warning, true},
        {"records past the end", countPastEnd.Bytes(), "ERR318", Icon::Warning, true},
        {"count without records", directoryPastEnd.Bytes(), "ERR318", Icon::Warning, true},
    };
    ExpectRefusals("OpenPFF", "d.pff", cases);
}

/*
 * Builds BKF archives from a count, fixed-size records and data, and opens them as m.bkf through
 * the OpenBKF driver. One test checks the sorted entries, the folders made from their paths and an
 * archive without items. The other hands over files that do not fit the layout, and noise, and
 * expects each to be refused as unrecognised.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "noise_bytes.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

struct Item {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

ByteWriter Bkf(const std::vector<Item>& items, const std::string& data) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(items.size()));
    // A name of 36 bytes and two Longs make 44 bytes a record, so three records put the data at 4
    // + 132 = 136. Offsets count from the start of the file.
    for (const auto& it : items) w.Fixed(it.name, 36).I32(it.offset).I32(it.size);
    w.Text(data);
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenBKF", dir, w, "m.bkf"); }

}  // namespace

TEST(MotoRacerBkf, SortsAndBuildsFolders) {
    TempFolder dir;
    const std::string full = "TRACKS\\" + std::string(29, 'X');  // 36 bytes, no NUL
    const std::int32_t data = 4 + 3 * 44;
    auto out =
        OpenBytes(dir, Bkf({{"sounds\\moto.wav", data, 2}, {full, data + 2, 3}, {"readme", data + 5, 1}}, "abcdef"));
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "BKF");
    EXPECT_EQ(a.rootIconKey, "motoracer");
    ASSERT_EQ(a.entries.size(), 3u);
    // The order ignores case: by plain byte values TRACKS would come before readme. The folders
    // below follow the same rule.
    EXPECT_EQ(a.entries[0].Name, "readme");
    EXPECT_EQ(a.entries[1].Name, "sounds\\moto.wav");
    EXPECT_EQ(a.entries[1].Offset, data);
    EXPECT_EQ(a.entries[2].Name, full);
    EXPECT_EQ(a.entries[2].Size, 3);
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "sounds");
    EXPECT_EQ(FolderKey(a, 1), "TRACKS");
    EXPECT_EQ(a.panelBytes, 6);
    EXPECT_EQ(a.driverInfo.Games, "Moto Racer");

    auto empty = OpenBytes(dir, Bkf({}, ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());
    EXPECT_TRUE(empty.archive().folders.empty());
}

// Nothing marks the format: a file is taken only when it reads as one.
TEST(MotoRacerBkf, RefusesWhatDoesNotFit) {
    // Two records need 88 bytes where only 60 follow the count. In the row after that, 10 bytes
    // from offset 48 would end at 58 in a file of 51.
    std::vector<RefusalCase> cases = {
        {"three bytes", ByteWriter().U8(1).U8(0).U8(0).Bytes(), "ERR203", Icon::Warning, false},
        {"negative count", ByteWriter().I32(-1).Fill(100).Bytes(), "ERR203", Icon::Warning, false},
        {"count above 32,767", ByteWriter().I32(40000).Fill(100).Bytes(), "ERR203", Icon::Warning, false},
        {"records past the end", ByteWriter().I32(2).Fill(60).Bytes(), "ERR203", Icon::Warning, false},
        {"data past the end", Bkf({{"a", 48, 10}}, "abc").Bytes(), "ERR203", Icon::Warning, false},
        {"negative size", Bkf({{"a", 48, -2}}, "abc").Bytes(), "ERR203", Icon::Warning, false},
    };
    // Noise has to fail on its count, records or ranges, as there is no signature to turn it away.
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        cases.push_back({"noise", NoiseBytes(seed, 1024).Bytes(), "ERR203", Icon::Warning, false});
    ExpectRefusals("OpenBKF", "m.bkf", cases);
}

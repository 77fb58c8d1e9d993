/*
 * Builds small directory-and-data archives in memory, saves them in a temporary folder and opens
 * them through the procedure registered as OpenNascarDAT. One test reads a well-formed archive and
 * checks its entries and totals. The other hands over bytes that break the layout, and noise, and
 * expects ERR203 as a warning.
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

// The layout is a 16-bit count, one 27-byte record per item (2 + 4 + 4 + 13 + 4) and then the
// data. Offsets are written as given, so the caller counts them from the start of the file.
ByteWriter NascarDat(const std::vector<Item>& items, const std::string& data) {
    ByteWriter w;
    w.I16(static_cast<std::int16_t>(items.size()));
    for (const auto& it : items) w.I16(-3).I32(it.size).I32(-3).Fixed(it.name, 13).I32(it.offset);
    w.Text(data);
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) {
    return OpenFixture("OpenNascarDAT", dir, w, "n.dat");
}

}  // namespace

TEST(NascarDat, ReadsTheDirectoryInOrder) {
    TempFolder dir;
    // With three records the data starts at 2 + 81 = 83: ENGINE covers bytes 83 to 85 and the next
    // entry 86 to 87.
    const std::int32_t data = 2 + 3 * 27;
    auto out = OpenBytes(
        dir, NascarDat({{"  ENGINE", data, 3}, {"THIRTEEN_CHRS", data + 3, 2}, {"a.txt ", data, 0}}, "abcde"));
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "Nascar DAT");
    EXPECT_EQ(a.rootIconKey, "nascar");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "ENGINE");
    EXPECT_EQ(a.entries[0].Offset, data);
    EXPECT_EQ(a.entries[0].Size, 3);
    EXPECT_EQ(a.entries[1].Name, "THIRTEEN_CHRS");
    EXPECT_EQ(a.entries[2].Name, "a.txt");
    EXPECT_EQ(a.panelCount, 3);
    EXPECT_EQ(a.panelBytes, 5);
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenNascarDAT");

    auto empty = OpenBytes(dir, NascarDat({}, ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.archive().panelCount, 0);
}

// Nothing marks the format: a file is taken only when it reads as one.
TEST(NascarDat, RefusesWhatDoesNotFit) {
    ByteWriter negative;
    negative.I16(-1).Fill(40);
    // Two records need 54 bytes where 30 follow; the entry at 29 with 10 bytes would end at 39 in
    // a file of 32.
    std::vector<RefusalCase> cases = {
        {"one byte", ByteWriter().U8(0).Bytes(), "ERR203", Icon::Warning, false},
        {"negative count", negative.Bytes(), "ERR203", Icon::Warning, false},
        {"records past the end", ByteWriter().I16(2).Fill(30).Bytes(), "ERR203", Icon::Warning, false},
        {"data past the end", NascarDat({{"a", 29, 10}}, "abc").Bytes(), "ERR203", Icon::Warning, false},
        {"negative offset", NascarDat({{"a", -1, 1}}, "abc").Bytes(), "ERR203", Icon::Warning, false},
    };
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        cases.push_back({"noise", NoiseBytes(seed, 1024).Bytes(), "ERR203", Icon::Warning, false});
    ExpectRefusals("OpenNascarDAT", "n.dat", cases);
}

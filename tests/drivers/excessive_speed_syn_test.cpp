/*
 * Builds small SYN archives and checks what the "OpenSYN" driver lists or refuses. Syn writes a
 * 16-byte header, 32-byte records and then the data, and the driver reads the result back from a
 * temporary folder. Offsets in the records count from the start of the file, so a test has to work
 * out where its data begins from the number of records it passes.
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

struct Item {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

// Offsets and sizes are written as given, unchecked against data, so that the refusal cases can
// describe records that don't fit. One record puts the data at 16 + 32 = 48.
ByteWriter Syn(const std::vector<Item>& items, const std::string& data, const std::string& magic = "FNYS") {
    ByteWriter w;
    w.Text(magic).I32(static_cast<std::int32_t>(items.size())).Fill(8, 0xEE);
    for (const auto& it : items) w.Fixed(it.name, 24).I32(it.offset).I32(it.size);
    w.Text(data);
    return w;
}

}  // namespace

TEST(ExcessiveSpeedSyn, ListsRecordsAsStored) {
    TempFolder dir;
    // Fills the name field completely, leaving no room for a terminating zero.
    const std::string full(24, 'N');
    const std::int32_t data = 16 + 3 * 32;
    ByteWriter w = Syn({{"track.bin", data, 4}, {full, data + 4, 2}, {"empty", data + 6, 0}}, "abcdef");
    w.Save(dir / "a.syn");
    RecordingProgress progress;
    auto out = FindDriver("OpenSYN")(OpenRequest{dir / "a.syn", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "FNYS");
    EXPECT_EQ(a.rootIconKey, "nice2");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "track.bin");
    EXPECT_EQ(a.entries[0].Offset, data);
    EXPECT_EQ(a.entries[1].Name, full);
    EXPECT_EQ(a.entries[1].Size, 2);
    EXPECT_EQ(a.panelBytes, 6);
    // Guards the range below: begin() + 3 needs three drawn values.
    ASSERT_GE(progress.drawn.size(), 3u);
    EXPECT_EQ(std::vector<int>(progress.drawn.begin(), progress.drawn.begin() + 3), (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(a.driverInfo.Games, "Excessive Speed");
}

TEST(ExcessiveSpeedSyn, Refusals) {
    ByteWriter countPastEnd = Syn({}, "");
    countPastEnd.PatchU32(4, 5);
    // A file of eight bytes has the right magic but no whole header, so it counts as unrecognised.
    // Size 5 at 48 would end at 53 in a file of 51 bytes.
    const std::vector<RefusalCase> cases = {
        {"magic SYNF", Syn({}, "", "SYNF").Bytes(), "ERR321", Icon::Warning, false},
        {"short header", ByteWriter().Text("FNYS").I32(0).Bytes(), "ERR321", Icon::Warning, false},
        {"records past the end", countPastEnd.Bytes(), "ERR321", Icon::Warning, true},
        {"data past the end", Syn({{"a", 48, 5}}, "abc").Bytes(), "ERR321", Icon::Warning, true},
        {"negative size", Syn({{"a", 48, -1}}, "abc").Bytes(), "ERR321", Icon::Warning, true},
    };
    ExpectRefusals("OpenSYN", "b.syn", cases);
}

/*
 * Builds DDRV archives in memory, opens them through the OpenDDRV driver and checks the entries or
 * the refusal. The header points to the directory, so Ddrv can place that offset and the count
 * independently of the real contents, which is how the boundary cases arise.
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

struct Item {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

// Header, `data`, then the directory at the end unless `directory` places it.
ByteWriter Ddrv(const std::vector<Item>& items, const std::string& data, std::int32_t directory = -1,
                std::int16_t count = -1) {
    // The header takes 12 bytes, so item offsets, counted from the start of the file, begin at 12.
    // A directory record takes 12 + 4 + 4 + 128 + 16 = 164 bytes; the filler is non-zero so that a
    // misread field shows.
    ByteWriter w;
    const auto at = directory >= 0 ? directory : static_cast<std::int32_t>(12 + data.size());
    w.Text("DDRV").I32(at).I16(count >= 0 ? count : static_cast<std::int16_t>(items.size())).U16(0xCCCC);
    w.Text(data);
    for (const auto& it : items) w.Fill(12, 0x12).I32(it.offset).I32(it.size).Fixed(it.name, 128).Fill(16, 0x34);
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenDDRV", dir, w, "c.res"); }

}  // namespace

TEST(ChampionshipBassRes, ReadsTheDirectoryAtItsOffset) {
    TempFolder dir;
    // The name field has no terminator, so the reader must stop at its width; trimming both spaces
    // then leaves 126 letters.
    const std::string full = " " + std::string(126, 'L') + " ";  // 128 bytes, no NUL
    auto out = OpenBytes(dir, Ddrv({{"  lake/bass.pcx  ", 12, 4}, {full, 16, 2}, {"x", 12, 0}}, "abcdef"));
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "DDRV");
    EXPECT_EQ(a.rootIconKey, "none");
    EXPECT_TRUE(a.folders.empty());
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "lake/bass.pcx");
    EXPECT_EQ(a.entries[0].Offset, 12);
    EXPECT_EQ(a.entries[0].Size, 4);
    EXPECT_EQ(a.entries[1].Name, std::string(126, 'L'));
    EXPECT_EQ(a.panelCount, 3);
    EXPECT_EQ(a.panelBytes, 6);
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_ChampionshipBass");
}

TEST(ChampionshipBassRes, DirectoryOffsetAgainstTheLength) {
    TempFolder dir;
    struct Case {
        const char* what;
        ByteWriter bytes;
        bool opens;
    };
    // The file is 12 + 4 = 16 bytes long. With no entries to read, offset 16 is still accepted and
    // 17 is not; even 3, inside the header, opens.
    const std::vector<Case> cases = {
        {"offset equal to the length", Ddrv({}, "abcd", 16), true},
        {"offset past the length", Ddrv({}, "abcd", 17), false},
        {"offset below the length", Ddrv({}, "abcd", 3), true},
    };
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_EQ(out.ok(), c.opens) << c.what;
        if (c.opens)
            EXPECT_TRUE(out.archive().entries.empty()) << c.what;
        else
            EXPECT_EQ(out.refusal().message.key, "ERR332") << c.what;
    }
}

TEST(ChampionshipBassRes, Refusals) {
    // Negative arguments mean "use the default" in Ddrv, so negative offsets and counts are
    // patched in afterwards. The count is the low half of the word at 8: 0xCCCCFFFF sets it to -1
    // and keeps the filler above it.
    const std::vector<RefusalCase> cases = {
        {"lower-case magic", ByteWriter().Text("ddrv").I32(12).I32(0).Bytes(), "ERR332", Icon::Information, false},
        {"short header", ByteWriter().Text("DDRV").I32(8).Bytes(), "ERR332", Icon::Information, false},
        {"negative offset", Ddrv({}, "abcd", 0).PatchU32(4, 0xFFFFFFF0).Bytes(), "ERR332", Icon::Information, true},
        {"negative count", Ddrv({}, "abcd", 12, static_cast<std::int16_t>(0)).PatchU32(8, 0xCCCCFFFF).Bytes(), "ERR332",
         Icon::Information, true},
        {"entries past the end", Ddrv({}, "abcd", 16, 1).Bytes(), "ERR332", Icon::Information, true},
        {"data past the end", Ddrv({{"a", 12, 400}}, "abcd").Bytes(), "ERR332", Icon::Information, true},
    };
    ExpectRefusals("OpenDDRV", "c.res", cases);
}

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

struct XcrItem {
    std::string path;
    std::string data;
};

// The stored length is the built file's own unless `lengthDelta` moves it.
ByteWriter Xcr(const std::vector<XcrItem>& items, std::int32_t lengthDelta = 0) {
    ByteWriter w;
    w.Text("xcr File 1.00").Fill(7).I32(static_cast<std::int32_t>(items.size())).I32(0);
    auto offset = static_cast<std::int32_t>(28 + 532 * items.size());
    for (const auto& it : items) {
        w.Fixed("text field", 256).Fixed(it.path, 256).I32(offset).I32(static_cast<std::int32_t>(it.data.size()));
        w.Fill(12);
        offset += static_cast<std::int32_t>(it.data.size());
    }
    for (const auto& it : items) w.Text(it.data);
    w.PatchU32(24, static_cast<std::uint32_t>(static_cast<std::int32_t>(w.Size()) + lengthDelta));
    return w;
}

OpenOutcome OpenXcrBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenXCR", dir, w, "t.xcr"); }

}  // namespace

TEST(Xcr, DrivesAreDroppedFromThePaths) {
    TempFolder dir;
    const std::string longPath = "D:\\" + std::string(253, 'p');  // 256 bytes, no NUL
    auto out = OpenXcrBytes(dir, Xcr({{"C:\\units\\orc.bmp", "orc"},
                                      {"units\\elf.bmp", "e"},
                                      {"C:", "2"},
                                      {"x:\\", "r"},
                                      {longPath, "l"}}));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "XCR");
    EXPECT_EQ(a.rootIconKey, "warlordbc");
    EXPECT_EQ(a.separator, '\\');
    EXPECT_EQ(a.gameLabel, "Warlords Battlecry");
    const std::string names[] = {"", "C:", std::string(253, 'p'), "units\\elf.bmp", "units\\orc.bmp"};
    ASSERT_EQ(a.entries.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(a.entries[i].Name, names[i]) << i;
    EXPECT_EQ(a.entries[4].Offset, 28 + 5 * 532);
    EXPECT_EQ(a.entries[4].Size, 3);
    ASSERT_EQ(a.folders.size(), 1u);
    EXPECT_EQ(FolderKey(a, 0), "units");
}

TEST(Xcr, Refusals) {
    ByteWriter past = Xcr({{"a", "abc"}});
    past.PatchU32(28 + 516, 100);
    ByteWriter beyond = Xcr({});
    beyond.PatchU32(20, 2);
    ExpectRefusals("OpenXCR", "a.xcr", {
        {"one byte longer than stored", Xcr({{"a", "x"}}, -1).Bytes(), "ERR337", Icon::Information},
        {"one byte shorter than stored", Xcr({{"a", "x"}}, 1).Bytes(), "ERR337", Icon::Information},
        {"other signature", Xcr({}).PatchU32(0, 0x20524358).Bytes(), "ERR337", Icon::Information},
        {"short header", ByteWriter().Text("xcr File 1.00").Bytes(), "ERR337", Icon::Information},
        {"count beyond the file", beyond.Bytes(), "ERR337", Icon::Information},
        {"negative count", Xcr({}).PatchU32(20, 0xFFFFFFFF).Bytes(), "ERR337", Icon::Information},
        {"data past the end", past.Bytes(), "ERR337", Icon::Information},
    });
}

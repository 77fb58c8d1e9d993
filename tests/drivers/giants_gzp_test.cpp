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

struct Record {
    std::string name;
    std::uint16_t flags;
    std::int32_t stored;  // the data begin 16 bytes later
    std::int32_t size;
    std::int32_t kept = 0;
};

// Header, `data`, then the directory.
ByteWriter Gzp(const std::vector<Record>& records, const std::string& data) {
    ByteWriter w;
    w.U32(0x6608F101).I32(static_cast<std::int32_t>(24 + data.size())).Fill(16, 0x77);
    w.Text(data);
    w.I32(-1).I32(static_cast<std::int32_t>(records.size()));
    for (const auto& r : records) w.I32(r.kept).I32(r.size).I32(-2).I32(r.stored).U16(r.flags).ZText(r.name);
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenGZP", dir, w, "g.gzp"); }

}  // namespace

TEST(GiantsGzp, OddFlagsMarkPackedFiles) {
    TempFolder dir;
    const std::string data(40, 'D');
    struct Expect {
        std::string name;
        std::int32_t dataX;
        std::int32_t dataY;
    };
    auto out = OpenBytes(dir, Gzp({{"zplain.tga", 0, 8, 4, 55},
                                   {" packed.gzm ", 1, 8, 10, 66},
                                   {"flags2.txt", 2, 20, 3, 77},
                                   {"flags3.bin", 3, 0, 5, 88}},
                                  data));
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "GZP");
    EXPECT_EQ(a.rootIconKey, "giants");
    const std::vector<Expect> expected = {
        {"zplain.tga", 0, 0}, {"packed.gzm.packed", 1, 66}, {"flags2.txt", 0, 0}, {"flags3.bin.packed", 1, 88}};
    ASSERT_EQ(a.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(a.entries[i].Name, expected[i].name);
        EXPECT_EQ(a.entries[i].DataX, expected[i].dataX) << expected[i].name;
        EXPECT_EQ(a.entries[i].DataY, expected[i].dataY) << expected[i].name;
    }
    EXPECT_EQ(a.entries[0].Offset, 24);
    EXPECT_EQ(a.entries[1].Offset, 24);
    EXPECT_EQ(a.entries[1].Size, 10);
    EXPECT_EQ(a.entries[3].Offset, 16);
    EXPECT_EQ(a.panelBytes, 22);
    EXPECT_TRUE(a.folders.empty());
    EXPECT_EQ(a.driverInfo.Games, "Giants Citizen Kabuto");
}

TEST(GiantsGzp, EmptyDirectories) {
    TempFolder dir;
    auto none = OpenBytes(dir, Gzp({}, "abc"));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.archive().entries.empty());

    ByteWriter atEnd;
    atEnd.U32(0x6608F101).I32(24).Fill(16);
    auto end = OpenBytes(dir, atEnd);
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(end.archive().entries.empty());
}

TEST(GiantsGzp, Refusals) {
    ByteWriter pastEnd;
    pastEnd.U32(0x6608F101).I32(25).Fill(16);
    std::string cut = Gzp({{"name", 0, 0, 1}}, "x").Bytes();
    cut.pop_back();
    ByteWriter noNul;
    noNul.Text(cut);
    ByteWriter countPastEnd = Gzp({}, "x");
    countPastEnd.PatchU32(29, 3);
    const std::vector<RefusalCase> cases = {
        {"other magic", ByteWriter().U32(0x6608F102).I32(24).Fill(16).Bytes(), "ERR333", Icon::Information, false},
        {"short header", ByteWriter().U32(0x6608F101).I32(8).Bytes(), "ERR333", Icon::Information, false},
        {"directory past the end", pastEnd.Bytes(), "ERR333", Icon::Information, true},
        {"negative directory", Gzp({}, "x").PatchU32(4, 0xFFFFFFFF).Bytes(), "ERR333", Icon::Information, true},
        {"name without its NUL", noNul.Bytes(), "ERR333", Icon::Information, true},
        {"count past the end", countPastEnd.Bytes(), "ERR333", Icon::Information, true},
        {"negative count", Gzp({}, "x").PatchU32(29, 0xFFFFFFFE).Bytes(), "ERR333", Icon::Information, true},
        {"data past the end", Gzp({{"a", 0, 0, 100}}, "x").Bytes(), "ERR333", Icon::Information, true},
    };
    ExpectRefusals("OpenGZP", "g.gzp", cases);
}

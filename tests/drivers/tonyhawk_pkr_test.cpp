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

struct PkrFolder {
    std::string name;
    std::int32_t files;
};

struct PkrFile {
    std::string name;
    std::string data;
};

ByteWriter Pkr(const std::vector<PkrFolder>& folders, const std::vector<PkrFile>& files) {
    ByteWriter w;
    w.Text("PKR2").I32(1).I32(static_cast<std::int32_t>(folders.size())).I32(static_cast<std::int32_t>(files.size()));
    for (const auto& f : folders) w.Fixed(f.name, 32).I32(0).I32(f.files);
    auto offset = static_cast<std::int32_t>(w.Size() + 48 * files.size());
    for (const auto& f : files) {
        w.Fixed(f.name, 32).I32(0).I32(offset).I32(static_cast<std::int32_t>(f.data.size())).I32(0);
        offset += static_cast<std::int32_t>(f.data.size());
    }
    for (const auto& f : files) w.Text(f.data);
    return w;
}

OpenOutcome OpenPkrBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenPKR", dir, w, "t.pkr"); }

}  // namespace

TEST(Pkr, FilesJoinTheirFoldersInTurn) {
    TempFolder dir;
    const std::string full(32, 'F');  // a name without a zero byte is used whole
    auto out = OpenPkrBytes(dir, Pkr({{"empty/", 0}, {"skater/", 2}, {"none/", 0}, {"levels/sub/", 1}, {"flat", 1}},
                                     {{"b.bmp", "bb"}, {"a.psx", "a"}, {full, "f"}, {"x.nt", "xxx"}}));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "PKR2");
    EXPECT_EQ(a.rootIconKey, "tonyhawk");
    EXPECT_EQ(a.separator, '/');
    EXPECT_EQ(a.gameLabel, "Tony Hawk Pro Skater 2");
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].Name, "flatx.nt");  // no separator put in between
    EXPECT_EQ(a.entries[1].Name, "levels/sub/" + full);
    EXPECT_EQ(a.entries[2].Name, "skater/a.psx");
    EXPECT_EQ(a.entries[3].Name, "skater/b.bmp");
    EXPECT_EQ(a.entries[3].Size, 2);
    EXPECT_EQ(a.entries[3].Offset, 16 + 5 * 40 + 4 * 48);
    EXPECT_EQ(a.panelBytes, 7);
    ASSERT_EQ(a.folders.size(), 3u);
    EXPECT_EQ(FolderKey(a, 0), "levels");
    EXPECT_EQ(FolderKey(a, 1), "levels/sub");
    EXPECT_EQ(FolderKey(a, 2), "skater");
}

TEST(Pkr, Refusals) {
    ByteWriter past = Pkr({{"d/", 1}}, {{"a", "abc"}});
    past.PatchU32(16 + 40 + 40, 100);
    ExpectRefusals("OpenPKR", "a.pkr", {
        {"other magic", Pkr({}, {}).PatchU32(0, 0x33524B50).Bytes(), "ERR336", Icon::Information},
        {"short header", ByteWriter().Text("PKR2").I32(0).Bytes(), "ERR336", Icon::Information},
        {"folders beyond the file", ByteWriter().Text("PKR2").I32(0).I32(5).I32(0).Bytes(), "ERR336", Icon::Information},
        {"files beyond the file", ByteWriter().Text("PKR2").I32(0).I32(0).I32(5).Bytes(), "ERR336", Icon::Information},
        {"negative file count", ByteWriter().Text("PKR2").I32(0).I32(0).I32(-1).Bytes(), "ERR336", Icon::Information},
        {"negative folder files", Pkr({{"d/", -1}}, {}).Bytes(), "ERR336", Icon::Information},
        {"more files than the folders hold", Pkr({{"d/", 1}}, {{"a", "a"}, {"b", "b"}}).Bytes(), "ERR336", Icon::Information},
        {"data past the end", past.Bytes(), "ERR336", Icon::Information},
    });
}

#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

struct PodItem {
    std::string name;
    std::int32_t size;
    std::int32_t offset;
};

ByteWriter Pod(std::int32_t count, const std::string& title, const std::vector<PodItem>& items) {
    ByteWriter w;
    w.I32(count).Fixed(title, 80);
    for (const auto& it : items) w.Fixed(it.name, 32).I32(it.size).I32(it.offset);
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w, const std::string& file = "t.pod") {
    return OpenFixture("OpenPOD", dir, w, file);
}

}  // namespace

TEST(Pod, OpensSortedWithTitleAndTree) {
    TempFolder dir;
    const std::string longName(32, 'L');
    const std::int32_t data = 84 + 4 * 40;
    ByteWriter w = Pod(4, "Terminal Velocity: Pod One",
                       {{"zed.txt", 2, data}, {"art\\sub\\sky.raw", 3, data + 2}, {longName, 1, data + 5},
                        {"ART\\b.pal", 4, data + 6}});
    w.Text("zzSKYLPALP");
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "POD");
    EXPECT_EQ(a.rootIconKey, "none");
    EXPECT_EQ(a.rootText, "Terminal Velocity: Pod One");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_TerminalVelocity");
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].Name, "ART\\b.pal");
    EXPECT_EQ(a.entries[1].Name, "art\\sub\\sky.raw");
    EXPECT_EQ(a.entries[2].Name, longName);
    EXPECT_EQ(a.entries[3].Name, "zed.txt");
    EXPECT_EQ(a.entries[1].Offset, data + 2);
    EXPECT_EQ(a.entries[1].Size, 3);
    EXPECT_EQ(a.panelBytes, 10);
    ASSERT_EQ(a.folders.size(), 3u);  // ART, art, art\sub: folder keys are exact here
    EXPECT_EQ(FolderKey(a, 0), "ART");
    EXPECT_EQ(a.folders[0].Tag, 0u);
    EXPECT_EQ(FolderKey(a, 1), "art");
    EXPECT_EQ(FolderKey(a, 2), "art\\sub");
    EXPECT_EQ(a.folders[2].Tag, 1u);
}

TEST(Pod, TitleWithoutNulKeepsAllEightyCharacters) {
    TempFolder dir;
    const std::string title = std::string(70, 'T') + std::string(10, ' ');
    ByteWriter w = Pod(1, title, {{"a", 1, 124}});
    w.Text("a");
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.archive().rootText, title);
}

TEST(Pod, Refusals) {
    TempFolder dir;
    ByteWriter past = Pod(1, "t", {{"a", 10, 120}});
    past.Text("abcd");
    ExpectRefusals("OpenPOD", "a.pod",
                   {
                       {"count 0", Pod(0, "t", {}).Bytes(), "ERR305", Icon::Information},
                       {"count -1", Pod(-1, "t", {}).Bytes(), "ERR305", Icon::Information},
                       {"short header", ByteWriter().I32(1).Bytes(), "ERR305", Icon::Information},
                       {"count beyond the file", Pod(100000, "t", {{"a", 0, 0}}).Bytes(), "ERR305", Icon::Warning},
                       {"data past the end", past.Bytes(), "ERR305", Icon::Warning},
                       {"negative size", Pod(1, "t", {{"a", -1, 0}}).Bytes(), "ERR305", Icon::Warning},
                   });
    cvc::testkit::RecordingProgress progress;
    auto missing = FindDriver("OpenPOD")(OpenRequest{dir / "none.pod", &progress, nullptr});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.refusal().message.key, "ERR201");
}

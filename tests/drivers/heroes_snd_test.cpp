#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenSND", dir, w, "h3.snd"); }

}  // namespace

TEST(Snd, NamesOffsetsAndSizesInDirectoryOrder) {
    TempFolder dir;
    const std::int32_t data = 4 + 4 * 48;
    ByteWriter w;
    w.I32(4);
    w.Text(std::string("SOUND\0WAV\0junk", 14)).Fill(26).I32(data).I32(3);
    w.Text(std::string("NOEXT\0\0", 7)).Fill(33).I32(data + 3).I32(1);
    w.Text(std::string(40, 'N')).I32(data + 4).I32(0);
    w.Fixed("ALPHA", 40).I32(data).I32(4);
    w.Text("wav1");
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "H3SND");
    EXPECT_EQ(a.rootIconKey, "heroes3");
    EXPECT_EQ(a.separator, 0);
    EXPECT_TRUE(a.folders.empty());
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].Name, "SOUND.WAV");
    EXPECT_EQ(a.entries[0].Offset, data);
    EXPECT_EQ(a.entries[0].Size, 3);
    EXPECT_EQ(a.entries[1].Name, "NOEXT.");
    EXPECT_EQ(a.entries[2].Name, std::string(40, 'N') + ".");
    EXPECT_EQ(a.entries[3].Name, "ALPHA.");
    EXPECT_EQ(a.panelBytes, 8);
}

TEST(Snd, FortyThousandEntriesOpenInFull) {
    TempFolder dir;
    const std::int32_t n = 40000;
    const std::int32_t data = 4 + 48 * n;
    ByteWriter w;
    w.I32(n);
    for (std::int32_t i = 0; i < n; ++i) w.Fixed("S" + std::to_string(i) + std::string("\0WAV", 4), 40).I32(data + i).I32(1);
    w.Fill(static_cast<std::size_t>(n), 'x');
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.archive().entries.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(out.archive().entries.back().Name, "S39999.WAV");
    EXPECT_EQ(out.archive().panelCount, n);
}

TEST(Snd, Refusals) {
    TempFolder dir;
    auto one = [](std::int32_t offset, std::int32_t size) {
        ByteWriter w;
        w.I32(1).Fixed("A", 40).I32(offset).I32(size).Text("data");
        return w;
    };
    ASSERT_TRUE(OpenBytes(dir, one(52, 4)).ok());  // data right after the directory
    struct Case {
        const char* what;
        ByteWriter bytes;
        Icon icon;
    };
    std::vector<Case> cases = {
        {"count 0", ByteWriter().I32(0), Icon::Information},
        {"count 100001", ByteWriter().I32(100001), Icon::Information},
        {"empty file", ByteWriter(), Icon::Information},
        {"count beyond the file", ByteWriter().I32(100000).Fill(48), Icon::Warning},
        {"offset inside the directory", one(51, 4), Icon::Information},
        {"data past the end", one(52, 5), Icon::Information},
        {"negative size", one(52, -1), Icon::Information},
    };
    for (auto& c : cases) {
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR309") << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
    }
}

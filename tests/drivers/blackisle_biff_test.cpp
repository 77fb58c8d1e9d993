/*
 * Builds BIFF archives with consistent headers and opens them through the "OpenBIFF" driver. The
 * format stores no names, so the main test checks how each name, icon and description is derived
 * from a record's locator and type. The refusal cases are mostly written by hand, because Biff
 * fills in counts and offsets that agree with the data.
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

struct Resource {
    std::int32_t locator;
    std::int32_t type;
    std::string data;
};

// The version is four characters with its two trailing spaces; leaving them out would shift all
// later fields.
ByteWriter Biff(const std::vector<Resource>& items, std::string_view version = "V1  ") {
    ByteWriter w;
    w.Text("BIFF").Text(version).I32(static_cast<std::int32_t>(items.size())).I32(0).I32(0);
    // Data start after the 20-byte header and 16 bytes for each record; the nine items of the
    // first test put them at 20 + 144 = 164.
    std::int32_t offset = 20 + 16 * static_cast<std::int32_t>(items.size());
    for (const auto& it : items) {
        w.I32(it.locator).I32(offset).I32(static_cast<std::int32_t>(it.data.size())).I32(it.type);
        offset += static_cast<std::int32_t>(it.data.size());
    }
    for (const auto& it : items) w.Text(it.data);
    return w;
}

OpenOutcome OpenBif(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenBIFF", dir, w, "t.bif"); }

}  // namespace

TEST(Biff, NamesFromLocatorAndType) {
    TempFolder dir;
    struct Case {
        std::int32_t locator;
        std::int32_t type;
        const char* name;
        const char* icon;
        const char* key;
        const char* suffix;
    };
    // The name is the locator as eight hexadecimal digits, so 18 gives 00000012 and -1 gives
    // FFFFFFFF. The type picks extension, icon and description. One without an entry of its own
    // becomes raw and is shown in hexadecimal, 1003 as 3EB. All four bytes of the type count:
    // 0x10001 is not taken for type 1.
    const Case cases[] = {
        {18, 1, "00000012.bmp", "bmp", "FILBMP", ""},
        {1, 1003, "00000001.raw", "none", "BIFRAW", " (3EB)"},
        {2, 1010, "00000002.raw", "none", "BIFRAW", " (3F2)"},
        {3, 0x10001, "00000003.raw", "none", "BIFRAW", " (10001)"},  // bytes 14 and 15 not zero
        {0x7ABC, 4, "00007ABC.wavc", "wave", "BIFWAV", ""},
        {-1, 1007, "FFFFFFFF.sc", "text", "BIFSC", ""},
        {5, 2050, "00000005.ini", "text", "BIFINI", ""},
        {6, 1014, "00000006.stor", "bin", "BIFSTO", ""},
        {6, 1014, "00000006.stor", "bin", "BIFSTO", ""},  // same locator and type: two entries
    };
    std::vector<Resource> items;
    for (const auto& c : cases) items.push_back({c.locator, c.type, "data"});
    auto out = OpenBif(dir, Biff(items));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "BIFF");
    EXPECT_EQ(a.rootIconKey, "blackisle");
    EXPECT_EQ(a.gameLabel, "-");
    EXPECT_EQ(a.driverInfo.Version, "1.1 Alpha");
    ASSERT_EQ(a.entries.size(), std::size(cases));
    // Must hold before the rows are dereferenced. They run parallel to the entries, so index i
    // means the same resource in both.
    ASSERT_TRUE(a.driverRows);
    ASSERT_EQ(a.driverRows->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(a.entries[i].Name, cases[i].name) << i;  // file order kept
        EXPECT_EQ(a.entries[i].Offset, 20 + 16 * static_cast<std::int64_t>(std::size(cases)) + 4 * i) << i;
        EXPECT_EQ(a.entries[i].Size, 4) << i;
        EXPECT_EQ((*a.driverRows)[i].iconKey, cases[i].icon) << i;
        EXPECT_EQ((*a.driverRows)[i].descriptionKey, cases[i].key) << i;
        EXPECT_EQ((*a.driverRows)[i].descriptionSuffix, cases[i].suffix) << i;
    }
    EXPECT_EQ(a.panelCount, static_cast<std::int64_t>(std::size(cases)));
    // Every item holds the four bytes of "data", 36 in all; the two equal records are both
    // counted.
    EXPECT_EQ(a.panelBytes, 4 * static_cast<std::int64_t>(std::size(cases)));
}

TEST(Biff, Refusals) {
    ByteWriter past;
    // The one record is sound except for its size: the data start at 36 and 10 bytes are claimed,
    // but the file ends after 3, at 39.
    past.Text("BIFFV1  ").I32(1).I32(0).I32(0).I32(1).I32(36).I32(10).I32(1).Text("abc");
    // The count is checked against the file as well: nine records would need 144 bytes after the
    // header, where there are none.
    ExpectRefusals("OpenBIFF", "a.bif", {
        {"version 2", Biff({}, "V2  ").Bytes(), "ERR323", Icon::Information},
        {"lower-case signature", ByteWriter().Text("biffV1  ").I32(0).I32(0).I32(0).Bytes(), "ERR323", Icon::Information},
        {"short header", ByteWriter().Text("BIFFV1  ").Bytes(), "ERR323", Icon::Information},
        {"count beyond the file", ByteWriter().Text("BIFFV1  ").I32(9).I32(0).I32(0).Bytes(), "ERR323", Icon::Information},
        {"negative count", ByteWriter().Text("BIFFV1  ").I32(-2).I32(0).I32(0).Bytes(), "ERR323", Icon::Information},
        {"data past the end", past.Bytes(), "ERR323", Icon::Information},
    });
}

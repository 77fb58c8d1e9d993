/*
 * Checks the OpenBOX driver on archives that store a list of names, then a list of offsets, then
 * the data, with no sizes. The driver has to derive each size from the next offset, or from the
 * end of the file for the last entry. Fixtures come from one builder that turns offsets within the
 * data into positions in the file; damaged ones are mostly written field by field.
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

// Names as stored (length-prefixed, NULs allowed), then the offsets, then
// `data` bytes. Offsets are given relative to the start of the data.
ByteWriter Box(const std::vector<std::string>& names, const std::vector<std::int32_t>& dataOffsets,
               std::size_t dataBytes) {
    ByteWriter w;
    w.Text("LEMBOX").I32(static_cast<std::int32_t>(names.size())).I32(0x5A5A5A5A);
    for (const auto& n : names) w.I32(static_cast<std::int32_t>(n.size())).Text(n);
    w.I32(-99);
    // Worked out before any offset is written, so the room for the offsets is added by hand. For
    // one entry "a" that is 14 + 5 + 4 + 4 = 27; a data offset of 2 is stored as 29, and with 7
    // data bytes the file ends at 34, which makes the size 5.
    const auto dataStart = static_cast<std::int32_t>(w.Size() + 4 * dataOffsets.size());
    for (auto o : dataOffsets) w.I32(dataStart + o);
    w.Fill(dataBytes, 'd');
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenBOX", dir, w, "l.box"); }

}  // namespace

TEST(LemmingsBox, TopFolderNamesMoveToTheRoot) {
    TempFolder dir;
    const std::vector<std::string> names = {"zeta.txt", ".\\readme.txt", ".\\levels\\a.lvl", "levels\\.\\b.lvl",
                                            std::string("cut\0after", 9)};
    // The gaps between the offsets give sizes 1 to 5 in stored order, so a size tells which name
    // an entry had before sorting.
    auto out = OpenBytes(dir, Box(names, {0, 1, 3, 6, 10}, 15));
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "LEMBOX");
    EXPECT_EQ(a.rootIconKey, "lemmings");
    // Sorted with their ".\" first; the top-folder one loses it afterwards.
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& e : a.entries) got.emplace_back(e.Name, e.Size);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {".\\levels\\a.lvl", 3}, {"readme.txt", 2}, {"cut", 5}, {"levels\\.\\b.lvl", 4}, {"zeta.txt", 1}};
    // readme.txt stands before cut because it was sorted as ".\readme.txt". Only a file directly
    // in the top folder loses the prefix; the one in .\levels keeps it. Unlike in the DTA driver,
    // a name ends at its first NUL.
    EXPECT_EQ(got, expected);
    std::vector<std::tuple<std::string, std::string, std::string>> folders;
    for (std::size_t n = 0; n < a.folders.size(); ++n)
        folders.emplace_back(FolderKey(a, n), a.folders[n].Text, FolderKey(a, a.folders[n].Parent));
    const std::vector<std::tuple<std::string, std::string, std::string>> expectedFolders = {
        {".", ".", ""}, {".\\levels", "levels", "."}, {"levels", "levels", ""}, {"levels\\.", ".", "levels"}};
    // Each row is the full key, the folder's own text and the key of its parent, empty for the
    // root. A dot is a folder like the others: ".\levels" and "levels" stay apart, and "." remains
    // although its only direct file has moved out.
    EXPECT_EQ(folders, expectedFolders);
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_LemmingsRevolution");
}

TEST(LemmingsBox, SizesRunToTheNextOffset) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::int32_t> offsets;
        std::size_t data;
        std::vector<std::int64_t> sizes;  // in file order
    };
    // Two equal offsets are allowed and give the first of them size 0: offsets 0, 4, 4 in 9 bytes
    // make 4, 0 and 5.
    const std::vector<Case> cases = {
        {"one entry runs to the end", {"a"}, {2}, 7, {5}},
        {"three entries", {"a", "b", "c"}, {0, 4, 4}, 9, {4, 0, 5}},
        {"empty name", {"", "b"}, {0, 1}, 2, {1, 1}},
        {"no entries", {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, Box(c.names, c.offsets, c.data));
        ASSERT_TRUE(out.ok()) << c.what;
        std::vector<std::int64_t> sizes(c.names.size());
        // The entries are sorted, so sizes are put back into file order by name; the names within
        // a case have to differ.
        for (const auto& e : out.archive().entries)
            for (std::size_t i = 0; i < c.names.size(); ++i)
                if (e.Name == c.names[i]) sizes[i] = e.Size;
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

TEST(LemmingsBox, Refusals) {
    ByteWriter nameTooLong;
    // The name claims 1000 bytes where 23 are left.
    nameTooLong.Text("LEMBOX").I32(1).I32(0).I32(1000).Text("abc").Fill(20);
    ByteWriter offsetsMissing;
    // Two entries but one offset. That offset, 30, lies within the 32 bytes of the file, so the
    // absent second one is the only damage.
    offsetsMissing.Text("LEMBOX").I32(2).I32(0).I32(1).Text("a").I32(1).Text("b").I32(0).I32(30);
    // The last flag is false where the signature or the 14-byte header fails, and true for damage
    // found later. A count of 100 needs 400 bytes for the name lengths alone, and the file has 40.
    // Falling offsets 5 and 1 would give a size of -4.
    const std::vector<RefusalCase> cases = {
        {"lower-case signature", ByteWriter().Text("lembox").I32(0).I32(0).Bytes(), "ERR326", Icon::Information, false},
        {"short header", ByteWriter().Text("LEMBOX").I32(0).Bytes(), "ERR326", Icon::Information, false},
        {"negative count", ByteWriter().Text("LEMBOX").I32(-1).I32(0).I32(0).Bytes(), "ERR326", Icon::Information,
         true},
        {"count past the end", ByteWriter().Text("LEMBOX").I32(100).I32(0).Fill(40).Bytes(), "ERR326",
         Icon::Information, true},
        {"name past the end", nameTooLong.Bytes(), "ERR326", Icon::Information, true},
        {"offsets past the end", offsetsMissing.Bytes(), "ERR326", Icon::Information, true},
        {"falling offsets", Box({"a", "b"}, {5, 1}, 6).Bytes(), "ERR326", Icon::Information, true},
        {"offset past the end", Box({"a"}, {50}, 6).Bytes(), "ERR326", Icon::Information, true},
    };
    ExpectRefusals("OpenBOX", "l.box", cases);
}

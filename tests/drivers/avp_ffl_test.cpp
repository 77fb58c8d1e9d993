/*
 * Tests one driver, "OpenRFFL", on two layouts. Files named common.ffl, in either case and also
 * with something before it, are read as a chain of named RIFF sounds; the other names used here
 * are read as an RFFL directory followed by a data area. RFFL records carry no length, so the next
 * one is found by the offset it should hold, and several cases work on the edges of that search.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// The file name is a parameter because it decides which layout is expected. The progress object
// only has to live for the call.
OpenOutcome OpenAs(const TempFolder& dir, const ByteWriter& w, const std::string& file) {
    w.Save(dir / file);
    cvc::testkit::RecordingProgress progress;
    return FindDriver("OpenRFFL")(OpenRequest{dir / file, &progress, nullptr});
}

// The offset counts from the start of the data area, not of the file. The padding is the number of
// filler bytes after the name's closing zero, which the scan has to get past.
struct RfflItem {
    std::int32_t offset;
    std::int32_t size;
    std::string name;
    std::size_t padding;
};

// Header and directory; the data area follows.
ByteWriter Rffl(const std::vector<RfflItem>& items, std::int32_t count = -1) {
    ByteWriter dir;
    for (const auto& it : items) dir.I32(it.offset).I32(it.size).ZText(it.name).Fill(it.padding);
    ByteWriter w;
    w.Text("RFFL").I32(0).I32(count < 0 ? static_cast<std::int32_t>(items.size()) : count);
    w.I32(static_cast<std::int32_t>(dir.Size())).I32(0).Text(dir.Bytes());
    return w;
}

}  // namespace

// The offsets exercise the search: after offset 0, size 3 the next is expected near 4 and is 4;
// after 4, size 2 near 7 and is 10; after 10, size 1 near 12 and is 8, just within reach. So
// offsets may also go backwards.
TEST(Ffl, RfflDirectoryWithPaddingAndTree) {
    TempFolder dir;
    // Offsets near one past the previous end (within 4 either side) are how the
    // scan recognises the next record.
    ByteWriter w = Rffl({{0, 3, "a\\b\\c.wav", 3}, {4, 2, "a\\b\\d.wav", 0}, {10, 1, "root.txt", 2}, {8, 1, "a\\e.txt", 0}});
    // Taken before the data are added: the listed offsets are absolute, this size plus the
    // record's own offset.
    const std::int64_t dataStart = static_cast<std::int64_t>(w.Size());
    w.Fill(12, 'd');
    auto out = OpenAs(dir, w, "x.ffl");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "RFFL");
    EXPECT_EQ(a.rootIconKey, "avp");
    EXPECT_EQ(a.separator, '\\');
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].Name, "a\\b\\c.wav");  // directory order, not sorted
    EXPECT_EQ(a.entries[0].Offset, dataStart);
    EXPECT_EQ(a.entries[1].Offset, dataStart + 4);
    EXPECT_EQ(a.entries[2].Name, "root.txt");
    EXPECT_EQ(a.entries[3].Name, "a\\e.txt");
    EXPECT_EQ(a.entries[3].Offset, dataStart + 8);
    ASSERT_EQ(a.folders.size(), 2u);
    // The first name already needs both folders; the parent is created before its child.
    EXPECT_EQ(FolderKey(a, 0), "a");
    EXPECT_EQ(FolderKey(a, 1), "a\\b");
    EXPECT_EQ(FolderKey(a, a.folders[1].Parent), "a");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenRFFL");
}

TEST(Ffl, ScanAcceptsFourEitherSideButNotFive) {
    TempFolder dir;
    for (std::int32_t delta : {-4, 4, 5}) {
        // Entry 1 ends at 10, so the next offset is expected near 11; the
        // padding holds a word 5 away that must not be taken for it.
        ByteWriter w = Rffl({{0, 10, "one", 0}, {11 + delta, 1, "two", 0}});
        // Enough for the furthest record, which ends at 16 + 1 = 17, so a refusal can only come
        // from the scan and not from missing data.
        w.Fill(40, 'd');
        auto out = OpenAs(dir, w, "s.ffl");
        if (delta == 5) {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.refusal().message.key, "ERR315");
        } else {
            ASSERT_TRUE(out.ok()) << delta;
            EXPECT_EQ(out.archive().entries[1].Name, "two");
        }
    }
}

TEST(Ffl, SoundListChainsRiffFiles) {
    TempFolder dir;
    ByteWriter w;
    // The sound starts after the two-byte mark and the ten bytes of the name with its zero, at 12.
    // Its size is the RIFF length plus the 8 bytes of tag and length: 4 + 8 = 12. The next entry
    // begins at 24 and its sound at 24 + 2 + 9 = 35, with size 108.
    w.U16(1).ZText("alien.wav").Text("RIFF").I32(4).Text("WAVE");
    w.U16(7).ZText("pred.wav").Text("RIFF").I32(100).Fill(100, 'p');
    // 0xFFFF ends the list, and what follows it is not read. Other values, here 1 and 7, begin an
    // entry.
    w.U16(0xFFFF).Text("ignored");
    auto out = OpenAs(dir, w, "COMMON.FFL");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "CFFL");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenCFFL");
    EXPECT_TRUE(a.listsItself);
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].Name, "alien.wav");
    EXPECT_EQ(a.entries[0].Offset, 12);
    EXPECT_EQ(a.entries[0].Size, 12);
    EXPECT_EQ(a.entries[1].Offset, 35);
    EXPECT_EQ(a.entries[1].Size, 108);

    // Without the end mark the list stops at the end of the file.
    ByteWriter open;
    open.U16(1).ZText("a").Text("RIFF").I32(0);
    auto noMark = OpenAs(dir, open, "xcommon.ffl");
    ASSERT_TRUE(noMark.ok());
    EXPECT_EQ(noMark.archive().entries.size(), 1u);

    // The end mark alone is a valid list without entries, while a file of no bytes is refused in
    // the cases below.
    auto empty = OpenAs(dir, ByteWriter().U16(0xFFFF), "common.ffl");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.archive().entries.size(), 0u);
}

TEST(Ffl, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        ByteWriter bytes;
        const char* file;
        Icon icon;
    };
    // Two records are promised and one is written, so the search runs out of directory.
    ByteWriter noNext = Rffl({{0, 1, "a", 0}}, 2);
    ByteWriter past = Rffl({{0, 50, "a", 0}});
    past.Fill(10);
    std::vector<Case> cases = {
        {"wrong magic", ByteWriter().Text("RFFX").Fill(40), "a.ffl", Icon::Information},
        {"field 4 not 0", ByteWriter().Text("RFFL").I32(1).Fill(40), "a.ffl", Icon::Information},
        {"directory past the end", ByteWriter().Text("RFFL").I32(0).I32(1).I32(999).I32(0), "a.ffl", Icon::Warning},
        {"no next record in the directory", noNext, "a.ffl", Icon::Warning},
        {"data past the end", past, "a.ffl", Icon::Warning},
        {"sound cut short", ByteWriter().U16(1).ZText("a").Text("RIFF").I32(50).Fill(10), "common.ffl", Icon::Warning},
        {"sound name without end", ByteWriter().U16(1).Text("abc"), "common.ffl", Icon::Warning},
        {"empty sound list", ByteWriter(), "common.ffl", Icon::Warning},
    };
    for (auto& c : cases) {
        // Counted anew for each case, so a refusal that left its file open would show up against
        // the case that caused it.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenAs(dir, c.bytes, c.file);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR315") << c.what;
        // The key is the same throughout; the icon tells the cases apart. A file that is not
        // recognised gives Information, one that is recognised but broken gives Warning.
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
    }
}

/*
 * Checks how the "OpenVP" driver rebuilds a folder tree from a flat list of records. A record
 * without data opens a folder, ".." goes back up one level, and a record with data is a file in
 * the folder reached so far, so the order of the records decides each path. FreespaceVp builds the
 * archives, and most refusal cases patch a single field of a good one.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/tree_archive_fixtures.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::FreespaceVp;
using cvc::testkit::NamedBytes;
using cvc::testkit::TempFolder;

namespace {

std::vector<std::string> Names(const OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

// Goes two folders down for a.pcx and back to the root for b.tbl. Refusals relies on the 3 + 4 = 7
// bytes of data and on the record indexes 2 and 5, so a change here moves its patch positions.
const std::vector<NamedBytes> kWalk = {{"data", ""}, {"effects", ""}, {"a.pcx", "pcx"}, {"..", ""}, {"..", ""},
                                       {"b.tbl", "tbl!"}};

}  // namespace

TEST(FreespaceVp, FolderRecordsWalkTheTree) {
    TempFolder dir;
    const ByteWriter w = FreespaceVp(kWalk);
    w.Save(dir / "t.vp");
    cvc::testkit::RecordingProgress progress;
    auto out = FindDriver("OpenVP")(OpenRequest{dir / "t.vp", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    // The entries are sorted by full path, so b.tbl comes first although its record is the last.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"b.tbl", "data\\effects\\a.pcx"}));
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "data");
    EXPECT_EQ(FolderKey(a, 1), "data\\effects");
    EXPECT_EQ(a.folders[1].Text, "effects");
    EXPECT_EQ(FolderKey(a, a.folders[1].Parent), "data");
    // Tag counts in the sorted list, where a.pcx is entry 1.
    EXPECT_EQ(a.folders[1].Tag, 1u);
    EXPECT_EQ(a.FormatTag, "VPVP");
    EXPECT_EQ(a.rootIconKey, "freespace");
    EXPECT_EQ(a.gameLabel, "Descent/Conflict Freespace");
    EXPECT_EQ(a.panelCount, 2);
    EXPECT_EQ(a.panelBytes, 7);
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCr_Freespace");
    EXPECT_EQ(a.driverInfo.Comment, "Zephyrcore! PLUS");
    EXPECT_EQ(*a.ArchiveFile->ReadRange(a.entries[1].Offset, a.entries[1].Size), "pcx");
    // Six records on the scale 15: 5, 10 and 15 while reading.
    ASSERT_GE(progress.drawn.size(), 3u);
    EXPECT_EQ(std::vector<int>(progress.drawn.begin(), progress.drawn.begin() + 3), (std::vector<int>{5, 10, 15}));
    EXPECT_EQ(progress.drawn.back(), 100);
    EXPECT_EQ(progress.phases.front(), 'R');
    EXPECT_EQ(progress.phases.back(), '-');
}

TEST(FreespaceVp, WalkRules) {
    const std::string longName(32, 'N');
    const std::string level(31, 'd');
    std::vector<NamedBytes> deep;
    // Ten levels of 31 characters, each with a separator, make 320 characters before the final x.
    for (int i = 0; i < 10; ++i) deep.push_back({level, ""});
    deep.push_back({"x", "x"});
    std::string deepName;
    for (int i = 0; i < 10; ++i) deepName += level + '\\';
    struct Case {
        const char* what;
        std::vector<NamedBytes> records;
        std::vector<std::string> names;
    };
    // A zero size makes even empty.tbl a folder, so y lands inside it. In the climbing case the
    // dots and separators are dropped from the folder names, leaving up and x, and the surplus
    // ".." records stay at the root.
    const std::vector<Case> cases = {
        {"a \"..\" at the root stays there", {{"..", ""}, {"..", ""}, {"x.tbl", "x"}}, {"x.tbl"}},
        {"an empty file is a folder", {{"empty.tbl", ""}, {"y", "y"}, {"..", ""}, {"z", "z"}}, {"empty.tbl\\y", "z"}},
        {"folder names climb nowhere",
         {{"..\\..\\up", ""}, {"a", "a"}, {"..", ""}, {"..", ""}, {"..", ""}, {"..", ""}, {"./x/", ""}, {"b", "b"}},
         {"up\\a", "x\\b"}},
        {"a name of 32 characters stays whole", {{longName, "n"}}, {longName}},
        {"a deep path is kept whole", deep, {deepName + "x"}},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        auto out = OpenFixture("OpenVP", dir, FreespaceVp(c.records), "t.vp");
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(Names(out.archive()), c.names) << c.what;
    }
}

TEST(FreespaceVp, Refusals) {
    ByteWriter versionOne = FreespaceVp(kWalk, 1);
    ByteWriter otherMagic = FreespaceVp(kWalk);
    otherMagic.PatchU32(0, 0x51505650);  // "PVPQ"
    ByteWriter tooMany = FreespaceVp(kWalk);
    tooMany.PatchU32(12, 1000);
    ByteWriter negativeCount = FreespaceVp(kWalk);
    negativeCount.PatchU32(12, 0xFFFFFFFF);
    ByteWriter negativeOffset = FreespaceVp(kWalk);
    negativeOffset.PatchU32(8, 0xFFFFFFF0);
    // The records start after the 16-byte header and 7 bytes of data. Each takes 44 bytes, the
    // offset first and the size 4 bytes on, so the patches hit the offset of a.pcx at 111 and the
    // size of b.tbl at 247.
    const std::size_t records = 16 + 7;
    ByteWriter outside = FreespaceVp(kWalk);
    outside.PatchU32(records + 2 * 44, 5000);
    ByteWriter negativeSize = FreespaceVp(kWalk);
    negativeSize.PatchU32(records + 5 * 44 + 4, 0xFFFFFFFF);

    struct Case {
        const char* what;
        ByteWriter bytes;
        bool recognised;
    };
    // The right magic is not enough to be recognised: a header cut to eight bytes is not, while
    // version 1 with a whole header is, and both are refused.
    const std::vector<Case> cases = {
        {"version 1", versionOne, true},
        {"other magic", otherMagic, false},
        {"header cut short", ByteWriter().Text("VPVP").I32(2), false},
        {"more records than the file holds", tooMany, true},
        {"negative count", negativeCount, true},
        {"negative directory offset", negativeOffset, true},
        {"file outside the archive", outside, true},
        {"negative size", negativeSize, true},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        // Counted before the open, so a refusal that kept the file open would show as a higher
        // count.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenFixture("OpenVP", dir, c.bytes, "t.vp");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR302") << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Information) << c.what;
        EXPECT_EQ(out.refusal().recognised, c.recognised) << c.what;
    }
}

/*
 * Checks the OpenGOB driver on archives whose entries are stored under whole paths, from which the
 * folders of the tree are made. One set of three entries serves both tests: it is opened as it is,
 * then damaged by overwriting single fields in the finished bytes.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/tree_archive_fixtures.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::JonesGob;
using cvc::testkit::NamedBytes;
using cvc::testkit::TempFolder;

namespace {

// A name of 128 characters without a backslash: it has to come back whole and makes no folder.
const std::string kLongPath(128, 'q');
const std::vector<NamedBytes> kEntries = {{"mat\\dflt.mat", "mat"}, {"3do\\cog\\x.cog", "cog!"}, {kLongPath, "q"}};

}  // namespace

TEST(JonesGob, PathsMakeTheTree) {
    TempFolder dir;
    const ByteWriter w = JonesGob(kEntries);
    w.Save(dir / "t.gob");
    cvc::testkit::RecordingProgress progress;
    auto out = FindDriver("OpenGOB")(OpenRequest{dir / "t.gob", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    ASSERT_EQ(a.entries.size(), 3u);
    // Listed by name, not in stored order. Reading the bytes back shows that the offset and size
    // moved along with the name.
    EXPECT_EQ(a.entries[0].Name, "3do\\cog\\x.cog");
    EXPECT_EQ(a.entries[1].Name, "mat\\dflt.mat");
    EXPECT_EQ(a.entries[2].Name, kLongPath);
    EXPECT_EQ(*a.ArchiveFile->ReadRange(a.entries[0].Offset, a.entries[0].Size), "cog!");
    ASSERT_EQ(a.folders.size(), 3u);
    EXPECT_EQ(FolderKey(a, 0), "3do");
    EXPECT_EQ(FolderKey(a, 1), "3do\\cog");
    EXPECT_EQ(FolderKey(a, a.folders[1].Parent), "3do");
    EXPECT_EQ(FolderKey(a, 2), "mat");
    // The folder mat is third in the sorted list, yet its tag is 1; its entry is the first one
    // stored.
    EXPECT_EQ(a.folders[2].Tag, 1u);
    EXPECT_EQ(a.FormatTag, "GOB 2.0");
    EXPECT_EQ(a.rootIconKey, "indiana3d");
    EXPECT_EQ(a.gameLabel, "Indiana Jones and the Infernal Machine");
    // 3 + 4 + 1 bytes of data.
    EXPECT_EQ(a.panelBytes, 8);
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_IndianaJones3D");
    EXPECT_EQ(a.driverInfo.Games, "Indiana Jones and the Infernal Machine");
    ASSERT_GE(progress.drawn.size(), 3u);
    EXPECT_EQ(std::vector<int>(progress.drawn.begin(), progress.drawn.begin() + 3), (std::vector<int>{5, 10, 15}));
    EXPECT_EQ(progress.phases.substr(0, 2), "OR");

    auto empty = OpenFixture("OpenGOB", dir, JonesGob({}), "e.gob");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());
    EXPECT_TRUE(empty.archive().folders.empty());
    EXPECT_EQ(empty.archive().panelBytes, 0);
}

TEST(JonesGob, Refusals) {
    ByteWriter tooMany = JonesGob(kEntries);
    // The count is at byte 12. Fifty entries of 136 bytes would need 6800 bytes, far more than the
    // three stored.
    tooMany.PatchU32(12, 50);
    ByteWriter negativeCount = JonesGob(kEntries);
    negativeCount.PatchU32(12, 0xFFFFFFFF);
    ByteWriter outside = JonesGob(kEntries);
    // Byte 156: past the 16 bytes before the table and one entry of 136, then 4 bytes into the
    // second entry.
    outside.PatchU32(16 + 136 + 4, 1000);
    ByteWriter darkForces;
    // The signature ends in a line feed where this driver's has a space.
    darkForces.Text("GOB\n").I32(8).I32(0);

    ExpectRefusals("OpenGOB", "t.gob", {
        {"version 21", JonesGob(kEntries, 21).Bytes(), "ERR320", Icon::Warning},
        {"the other GOB", darkForces.Bytes(), "ERR320", Icon::Warning},
        {"header cut short", ByteWriter().Text("GOB ").I32(20).Bytes(), "ERR320", Icon::Warning},
        {"more entries than the file holds", tooMany.Bytes(), "ERR320", Icon::Warning},
        {"negative count", negativeCount.Bytes(), "ERR320", Icon::Warning},
        {"entry past the end", outside.Bytes(), "ERR320", Icon::Warning},
    });
}

/*
 * Opens GOB archives built by DarkGob through the OpenDGOB driver, once intact and then with
 * single header or directory fields patched. The patch positions follow from the three entries in
 * kEntries, so changing their data or order moves them.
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
using cvc::testkit::DarkGob;
using cvc::testkit::NamedBytes;
using cvc::testkit::TempFolder;

namespace {

// The names are out of alphabetical order, so sorting would show, and the last one fills 13
// characters. The data adds up to 3 + 2 + 2 = 7 bytes.
const std::vector<NamedBytes> kEntries = {{"zeta.lev", "lev"}, {"alpha.bm", "bm"}, {"THIRTEENCHARS", "13"}};

}  // namespace

TEST(DarkForcesGob, KeepsTheDirectoryOrder) {
    TempFolder dir;
    const ByteWriter w = DarkGob(kEntries);
    w.Save(dir / "t.gob");
    cvc::testkit::RecordingProgress progress;
    auto out = FindDriver("OpenDGOB")(OpenRequest{dir / "t.gob", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "zeta.lev");
    EXPECT_EQ(a.entries[1].Name, "alpha.bm");
    EXPECT_EQ(a.entries[2].Name, "THIRTEENCHARS");
    EXPECT_EQ(*a.ArchiveFile->ReadRange(a.entries[1].Offset, a.entries[1].Size), "bm");
    EXPECT_TRUE(a.folders.empty());
    EXPECT_EQ(a.separator, 0);
    EXPECT_EQ(a.FormatTag, "GOB 1.0");
    EXPECT_EQ(a.rootIconKey, "indiana3d");
    EXPECT_EQ(a.gameLabel, "Dark Forces");
    EXPECT_EQ(a.panelCount, 3);
    EXPECT_EQ(a.panelBytes, 7);
    EXPECT_EQ(a.driverInfo.ModuleName, "Z_DarkForces");
    EXPECT_EQ(a.driverInfo.Version, "3.1");
    // A flat reader draws on the scale 100.
    ASSERT_GE(progress.drawn.size(), 3u);
    // Only the first three values are compared, because further draws may follow the ones for the
    // records.
    EXPECT_EQ(std::vector<int>(progress.drawn.begin(), progress.drawn.begin() + 3), (std::vector<int>{33, 67, 100}));
}

TEST(DarkForcesGob, Refusals) {
    const ByteWriter good = DarkGob(kEntries);
    // The 8-byte header and the 7 data bytes put the directory at 15. It starts with a 4-byte
    // count, followed by records of 21 bytes.
    const std::size_t directory = 8 + 7;
    ByteWriter countMinusOne = good;
    countMinusOne.PatchU32(directory, 0xFFFFFFFF);
    ByteWriter count40000 = good;
    count40000.PatchU32(directory, 40000);
    ByteWriter directoryPastEnd = good;
    directoryPastEnd.PatchU32(4, static_cast<std::uint32_t>(good.Size()));
    ByteWriter countCut = good;
    // The directory starts two bytes before the end, too few for the 4-byte count.
    countCut.PatchU32(4, static_cast<std::uint32_t>(good.Size() - 2));
    ByteWriter directoryNegative = good;
    directoryNegative.PatchU32(4, 0xFFFFFFFC);
    ByteWriter outside = good;
    // Byte 15 + 4 + 21 + 4 = 44 is the second field of the second record; 100 lies beyond the 82
    // bytes of the file.
    outside.PatchU32(directory + 4 + 21 + 4, 100);
    ByteWriter jones;
    // This magic ends in a space where the accepted one ends in a line feed.
    jones.Text("GOB ").I32(20).I32(0).I32(0);

    ExpectRefusals("OpenDGOB", "t.gob", {
        {"count -1", countMinusOne.Bytes(), "ERR320", Icon::Warning},
        {"count 40,000", count40000.Bytes(), "ERR320", Icon::Warning},
        {"directory at the end", directoryPastEnd.Bytes(), "ERR320", Icon::Warning},
        {"count cut by the end", countCut.Bytes(), "ERR320", Icon::Warning},
        {"directory before the start", directoryNegative.Bytes(), "ERR320", Icon::Warning},
        {"entry past the end", outside.Bytes(), "ERR320", Icon::Warning},
        {"the other GOB", jones.Bytes(), "ERR320", Icon::Warning},
        {"header cut short", ByteWriter().Text("GOB\n").Bytes(), "ERR320", Icon::Warning},
    });
}

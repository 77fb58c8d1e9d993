// The archives of the tree, companion-file and Westwood drivers, opened
// through the File menu as a user opens them.
#include <filesystem>

#include <QAction>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "browser/recent_files.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "drivers/gjd_index.h"
#include "foundation/data_dirs.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/dta_builder.h"
#include "testkit/recording_prompter.h"
#include "testkit/rez_builder.h"
#include "testkit/trilobyte_builders.h"
#include "testkit/westwood_builders.h"

namespace cvc::browser {
namespace {

using foundation::SettingsPath;
using foundation::WriteUserKey;
using testkit::TempFolder;

// The prompter is declared before the window that points to it and so is destroyed after it.
struct OpenDrv14 : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override {
        WriteRecentSlots(RecentSlots{});
        WriteUserKey(SettingsPath("\\Options"), "ElseSift", "0");
        w.OverridePrompter(&prompter);
    }
    // The index files are the program's own and lie outside the test's folder, so they would
    // otherwise serve the next test as well.
    void TearDown() override { drivers::DeleteGJDIndexFiles(); }

    // Opens through File > Open; the archive's path, or empty when nothing opened.
    std::string OpenThroughMenu(const std::filesystem::path& path) {
        prompter.files.push_back(path);
        w.Action("Menu_Fichier_Ouvrir")->trigger();
        // Taken from the window after the attempt, so it can differ from the path asked for: an
        // index file may lead to its data file.
        return w.Archive() ? w.Archive()->ArchivePath : std::string();
    }
    int Rows() { return w.ContentModel()->rowCount(); }
    QString Row(int i) { return w.ContentModel()->index(i, 0).data().toString(); }
};

TEST_F(OpenDrv14, TreeAndFlatArchives) {
    const auto rez = dir / "game.rez";
    testkit::WriteFileBytes(rez, testkit::BuildRez({testkit::RezFile("readme", "txt", "R"),
                                                    testkit::RezFolder("art", {testkit::RezFile("sky", "jpg", "S")})}));
    // The expected path also guards the lines after it, which use the archive without testing the
    // pointer.
    ASSERT_EQ(OpenThroughMenu(rez), rez.string());
    EXPECT_EQ(w.Archive()->FormatTag, "REZ");
    EXPECT_EQ(Rows(), 1);  // the root folder: readme.txt
    // Name and type are stored apart, "readme" and "txt", and joined with a dot for the list.
    EXPECT_EQ(Row(0), "readme.txt");
    ASSERT_EQ(w.IndexTree()->topLevelItemCount(), 1);
    // The one child is the folder "art"; sky.jpg lies in it and is therefore not among the root's
    // rows.
    EXPECT_EQ(w.IndexTree()->topLevelItem(0)->childCount(), 1);

    // A ".PAK" that is not a Quake PAK goes to the Westwood reader by its first offset.
    const auto pak = dir / "dune.pak";
    std::string chain = testkit::WestwoodChain({{14, "A"}, {16, "B"}}, 0).Bytes();
    chain += "abc";
    testkit::WriteFileBytes(pak, chain);
    ASSERT_EQ(OpenThroughMenu(pak), pak.string());
    EXPECT_EQ(w.Archive()->FormatTag, "WWPAK");
    EXPECT_EQ(Rows(), 2);

    const auto bag = dir / "sounds.bag";
    testkit::ByteWriter b = testkit::Bag({{"intro", 80, 2, 22050, 37}});
    // The two bytes go after the index as the data of the entry, whose length is given as 2.
    b.Text("ab");
    b.Save(bag);
    ASSERT_EQ(OpenThroughMenu(bag), bag.string());
    EXPECT_EQ(w.Archive()->FormatTag, "GABA");
    ASSERT_EQ(Rows(), 1);
    // The index holds the bare name "intro"; the extension is added when the archive is read.
    EXPECT_EQ(Row(0), "intro.mp3");
}

TEST_F(OpenDrv14, ArchivesWithACompanionFile) {
    testkit::RfhIndex({{"sfx\\a.wav", 0, 2}, {"b.txt", 2, 1}}).Save(dir / "SOUND.RFH");
    testkit::WriteFileBytes(dir / "sound.RFD", "abc");
    // The index is chosen, but the archive's path is that of the data file. The two names differ
    // in case, SOUND and sound, so the companion is looked for without regard to case.
    EXPECT_EQ(OpenThroughMenu(dir / "SOUND.RFH"), (dir / "sound.RFD").string());
    EXPECT_EQ(w.Archive()->FormatTag, "RFH/RFD");
    // Only b.txt lies in the root; a.wav is in the folder "sfx".
    EXPECT_EQ(Rows(), 1);

    testkit::WriteFileBytes(dir / "maps.dta", "DTA_abcdef");
    // The 10 is the size of maps.dta. The entries follow its 4-byte signature: 4 + 3 = 7, and 7 +
    // 3 = 10 reaches the end.
    testkit::DtaIndex(10, {{"maps\\m1.bin", 4, 3}, {"x.ini", 7, 3}}).Save(dir / "MAPS.CNT");
    // This time the data file is the one chosen, and its index is found beside it.
    EXPECT_EQ(OpenThroughMenu(dir / "maps.dta"), (dir / "maps.dta").string());
    EXPECT_EQ(w.Archive()->FormatTag, "DTA/CNT");
    EXPECT_EQ(Rows(), 1);

    // Without a known extension, the signature dispatch finds both by their first bytes.
    testkit::WriteFileBytes(dir / "maps.bin", "DTA_abcdef");
    // One entry covers everything after the signature: 4 + 6 = 10.
    testkit::DtaIndex(10, {{"a.ini", 4, 6}}).Save(dir / "maps.cnt");
    EXPECT_EQ(OpenThroughMenu(dir / "maps.bin"), (dir / "maps.bin").string());
    EXPECT_EQ(w.Archive()->FormatTag, "DTA/CNT");
    testkit::WriteFileBytes(dir / "game.000", testkit::BuildRez({testkit::RezFile("a", "txt", "x")}));
    EXPECT_EQ(OpenThroughMenu(dir / "game.000"), (dir / "game.000").string());
    EXPECT_EQ(w.Archive()->FormatTag, "REZ");

    // The GJD file of an RL index is asked for when it is not beside it.
    const std::vector<testkit::RlRecord> records = {{"a.vdx", 0, 3}, {"b.roq", 3, 2}};
    testkit::RlIndex(records).Save(dir / "DR.RL");
    testkit::WriteFileBytes(dir / "elsewhere.bin", testkit::GjdFor(records));
    // Two answers are queued in the order of the questions: first the index for File > Open, then
    // the file asked for because nothing beside DR.RL fits. OpenThroughMenu queues one path only,
    // so the command is triggered directly.
    prompter.files.push_back(dir / "DR.RL");
    prompter.files.push_back(dir / "elsewhere.bin");
    w.Action("Menu_Fichier_Ouvrir")->trigger();
    ASSERT_NE(w.Archive(), nullptr);
    // The archive is the file that was picked, whatever its name and extension.
    EXPECT_EQ(w.Archive()->ArchivePath, (dir / "elsewhere.bin").string());
    EXPECT_EQ(w.Archive()->FormatTag, "RL/GJD");
    EXPECT_EQ(Rows(), 2);
}

TEST_F(OpenDrv14, GJDThroughTheProgramsIndexFiles) {
    // The file holds bare data without names or offsets. As long as the program has no index files
    // for it, opening ends in a box of its own.
    testkit::WriteFileBytes(dir / "B.GJD", "abcdefgh");
    prompter.asked.clear();
    EXPECT_EQ(OpenThroughMenu(dir / "B.GJD"), "");
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"ERR807"});

    // The last number of a record says which GJD file it belongs to: one.vdx is in number 1,
    // two.vdx in number 2.
    testkit::WriteFileBytes(dir / "dir.src", testkit::DirRl({{"one.vdx", 0, 3, 1}, {"two.vdx", 3, 4, 2}}).Bytes());
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::Directory, dir / "dir.src"));
    // A name list that cannot be read: the generic error box, with Abort alone.
    testkit::WriteFileBytes(dir / "names.src", "b.gjd\n");
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::NameList, dir / "names.src"));
    prompter.asked.clear();
    EXPECT_EQ(OpenThroughMenu(dir / "B.GJD"), "");
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR001"});
    EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::Abort);

    // Now b.gjd has the number 2, which leads to two.vdx alone, hence the single row. B.GJD
    // matches its line in spite of the different case, and the new list takes the place of the one
    // imported before.
    testkit::WriteFileBytes(dir / "names.src", "a.gjd 1\nb.gjd 2\n");
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::NameList, dir / "names.src"));
    EXPECT_EQ(OpenThroughMenu(dir / "B.GJD"), (dir / "B.GJD").string());
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), "two.vdx");
}

}  // namespace
}  // namespace cvc::browser

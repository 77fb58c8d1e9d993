/*
 * Opens archives that carry a folder tree and checks both the entry list and the tree built from
 * them. The fixture turns the signature dispatch on, so files under a foreign extension still
 * reach their reader. Open clears the recorded boxes before it triggers the action, which lets a
 * test open several files and judge each by its own boxes. The remaining tests cover listing a
 * folder on a click and refusing files with a wrong length or version.
 */
#include <filesystem>

#include <QAction>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/tree_archive_fixtures.h"

namespace cvc::browser {
namespace {

using foundation::SettingsPath;
using foundation::WriteUserKey;
using testkit::ByteWriter;
using testkit::NamedBytes;

// The S_START and S_END markers become a folder "S" in the tree and are not counted as entries.
std::vector<NamedBytes> Episode() {
    std::vector<NamedBytes> lumps = testkit::DoomMap("E1M1");
    lumps.push_back({"PLAYPAL", "pal"});
    lumps.push_back({"S_START", ""});
    lumps.push_back({"TROOA1", "troo"});
    lumps.push_back({"S_END", ""});
    return lumps;
}

// A name without data enters a folder and ".." leaves it: "a.pcx" lands in "data/effects", and
// after two steps up "b.tbl" lies in the root. That gives one root row and two folders.
const std::vector<NamedBytes> kVpWalk = {{"data", ""}, {"effects", ""}, {"a.pcx", "pcx"}, {"..", ""}, {"..", ""},
                                         {"b.tbl", "tbl"}};

struct OpenDrv27 : ::testing::Test {
    testkit::TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override {
        WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "1");
        WriteUserKey(SettingsPath("\\Options"), "ElseSift", "0");
        w.OverridePrompter(&prompter);
    }
    // File > Open on a byte-built archive.
    void Open(const std::string& file, const ByteWriter& bytes) {
        bytes.Save(dir / file);
        prompter.asked.clear();
        prompter.files.push_back(dir / file);
        w.Action("Menu_Fichier_Ouvrir")->trigger();
    }
    int Rows() { return w.ContentModel()->rowCount(); }
    // Items without a parent are skipped, which leaves out the root node and its file name. The
    // iterator walks depth first, so a subfolder comes right after its parent.
    QStringList Folders() {
        QStringList texts;
        for (QTreeWidgetItemIterator it(w.IndexTree()); *it; ++it)
            if ((*it)->parent()) texts << (*it)->text(0);
        return texts;
    }
};

TEST_F(OpenDrv27, EachReaderOpensThroughTheOpenCommand) {
    struct Case {
        const char* file;
        ByteWriter bytes;
        const char* tag;
        int rows;
        QStringList folders;
    };
    // The tree order is not the archive order: "jones.gob" stores "mat" first, yet "3do" and its
    // child "cog" are expected before it.
    const std::vector<Case> cases = {
        {"doom.wad", testkit::DoomWad(Episode()), "IWAD", 0, {"E1M1", "S"}},
        {"maps.lmp", testkit::DoomWad(Episode(), "PWAD"), "PWAD", 0, {"E1M1", "S"}},  // by its signature
        {"data.vp", testkit::FreespaceVp(kVpWalk), "VPVP", 1, {"data", "effects"}},
        {"data.bin", testkit::FreespaceVp(kVpWalk), "VPVP", 1, {"data", "effects"}},  // by its signature
        {"jones.gob", testkit::JonesGob({{"mat\\dflt.mat", "m"}, {"3do\\cog\\x.cog", "c"}, {"cd.uni", "u"}}),
         "GOB 2.0", 1, {"3do", "cog", "mat"}},
        {"dark.gob", testkit::DarkGob({{"zeta.lev", "z"}, {"alpha.bm", "a"}}), "GOB 1.0", 2, {}},
    };
    for (const auto& c : cases) {
        Open(c.file, c.bytes);
        ASSERT_NE(w.Archive(), nullptr) << c.file;
        EXPECT_TRUE(prompter.asked.empty()) << c.file;
        EXPECT_EQ(w.Archive()->FormatTag, c.tag) << c.file;
        EXPECT_EQ(w.Panel("format"), c.tag) << c.file;
        EXPECT_EQ(Rows(), c.rows) << c.file;
        EXPECT_EQ(Folders(), c.folders) << c.file;
    }
}

TEST_F(OpenDrv27, WadListsAFolderOnlyWhenItsNodeIsClicked) {
    Open("doom.wad", testkit::DoomWad(Episode()));
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(Rows(), 0);
    // The panels count the whole archive although no row is listed: ten map lumps, PLAYPAL and
    // TROOA1 make 12.
    EXPECT_EQ(w.Panel("nb"), "12 objet(s)");
    EXPECT_EQ(w.Panel("taille"), "27 octet(s)");
    QTreeWidgetItem* map = nullptr;
    for (QTreeWidgetItemIterator it(w.IndexTree()); *it; ++it)
        if ((*it)->text(0) == "E1M1") map = *it;
    ASSERT_NE(map, nullptr);
    w.IndexTree()->setCurrentItem(map);
    // Setting the current item does not emit itemClicked, so the signal is raised by hand.
    emit w.IndexTree()->itemClicked(map, 0);
    EXPECT_EQ(Rows(), 10);
}

TEST_F(OpenDrv27, AWadOfTheWrongLengthIsRefusedOnce) {
    ByteWriter longer = testkit::DoomWad(Episode());
    // One extra byte at the end is enough to break the length check.
    longer.Text("x");
    Open("doom.wad", longer);
    EXPECT_EQ(w.Archive(), nullptr);
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"ERR313"});
    EXPECT_FALSE(w.Action("Menu_Fichier_Fermer")->isEnabled());

    ByteWriter versionOne = testkit::FreespaceVp(kVpWalk, 1);
    Open("data.vp", versionOne);
    EXPECT_EQ(w.Archive(), nullptr);
    // Open cleared the earlier ERR313, so this list holds the second file's box alone.
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"ERR302"});
}

}  // namespace
}  // namespace cvc::browser

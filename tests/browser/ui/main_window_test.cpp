// The main window: its controls and empty state, its commands and locks, its start-up and command line, its list background.

#include <QAction>
#include <QFile>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/main_window_support.h"
#include "foundation/settings_store.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/recording_prompter.h"
#include "testkit/window_waits.h"

namespace cvc::browser {
namespace {

using namespace main_window_support;

// Runs on fresh settings, so the texts expected here are the ones the program falls back to when
// no language or option has been stored.
TEST_F(MainWindowTest, ShowsTheDesignedControlsAndTheEmptyState) {
    MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    ASSERT_TRUE(w.StartUp());
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.objectName(), "Main");
    EXPECT_EQ(MainWindow::Instance(), &w);
    // A first start must put no question to the user; any box would have been recorded here.
    EXPECT_TRUE(prompter.asked.empty());

    // The lists are compared whole, so the order of the menus and buttons is checked along with
    // their names.
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->objectName();
    EXPECT_EQ(menus, QStringList({"Menu_Fichier", "Menu_Edition", "Menu_Options", "Menu_Aide"}));

    QStringList buttons;
    // Separators are actions of the toolbar too, so they are left out before the names are
    // compared.
    for (QAction* a : w.Toolbar()->actions())
        if (!a->isSeparator()) buttons << a->objectName();
    EXPECT_EQ(buttons, QStringList({"ouvrir", "fermer", "refresh", "options", "voir", "edit", "extract", "convert",
                                    "stop", "list1", "list2", "list3", "list4"}));

    // Features reach their commands through these names, so a renamed or dropped one would leave a
    // feature without its action. Streaming the name into the check tells which one of the loop
    // failed.
    for (const char* name :
         {"Menu_Fichier_Ouvrir", "Menu_Fichier_Creer", "Menu_Fichier_Fermer", "Menu_Fichier_Rien1a",
          "Menu_Fichier_Ripper", "Menu_Fichier_Rien1b", "Menu_Fichier_Recent1", "Menu_Fichier_Recent9",
          "Menu_Fichier_Recent10", "Menu_Fichier_Rien2", "Menu_Fichier_Quitter", "Menu_Edition_Add", "Menu_Search",
          "Menu_Edition_Rien0", "Menu_Edition_Creer", "Menu_Edition_Creer_HTML", "Menu_Edition_Creer_Texte",
          "Menu_Options_Generales", "Menu_Options_Advanced", "Menu_Options_Associations", "Menu_Options_History",
          "Menu_Options_Formats", "Menu_Options_Preview", "Menu_Aide_CheckVersion", "Menu_Aide_Rien0",
          "Menu_Aide_About", "Pop_Edit", "Pop_Edit_Edit", "Pop_Edit_Extract", "Pop_Edit_Extract_Sans",
          "Pop_Edit_Extract_Rien0", "Pop_Edit_Extract_NoConvert", "Pop_Edit_Extract_BMP", "Pop_Edit_Extract_M8",
          "Pop_Edit_Extract_TGA", "Pop_Edit_Extract_TGA24", "Pop_Edit_Extract_WAL", "Pop_Edit_Voir", "Pop_Edit_Rien",
          "Pop_Edit_Rename", "Pop_Edit_Replace", "Pop_Edit_Remove", "Pop_EditM", "Pop_EditM_Extract",
          "Pop_EditM_Extract_Sans", "Pop_EditM_Extract_Rien0", "Pop_EditM_Extract_NoConvert", "Pop_EditM_Extract_BMP",
          "Pop_EditM_Extract_M8", "Pop_EditM_Extract_TGA", "Pop_EditM_Extract_TGA24", "Pop_EditM_Extract_WAL",
          "Pop_Infos", "Pop_Infos_Extract", "Pop_Infos_Infos", "Pop_ExtractDir", "Pop_ExtractDir_Extract",
          "Pop_Preview", "Pop_Preview_Palette", "Pop_Preview_Hide"})
        EXPECT_NE(w.Action(name), nullptr) << name;
    for (const char* name : {"LstIndex", "LstContent", "MoveBar", "MoveBarV", "frmPreview", "imgPreview", "Progress",
                             "Status", "Toolbar"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;

    // With no archive the panels hold zero counts and placeholders, not empty strings. The close
    // test expects the same count and format texts again.
    EXPECT_EQ(w.Panel("nb"), "0 objet(s)");
    EXPECT_EQ(w.Panel("taille"), "0 octet(s)");
    EXPECT_EQ(w.Panel("nfo"), "-");
    EXPECT_EQ(w.Panel("format"), "Aucun");
    EXPECT_EQ(w.windowTitle(), "Corvid Cratemax v4.22a");
    EXPECT_EQ(w.IndexTree()->topLevelItemCount(), 0);
    EXPECT_EQ(w.ContentModel()->rowCount(), 0);
    EXPECT_EQ(w.ContentModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Taille (Octets)");
    EXPECT_EQ(w.Action("Menu_Aide_About")->text(), "A Propos de Corvid Cratemax...");
    EXPECT_EQ(w.Action("Menu_Fichier_Creer")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    // Existing and being visible are separate matters: both actions were found by name above, yet
    // stay hidden while there is no recent file and no entry to convert.
    EXPECT_FALSE(w.Action("Menu_Fichier_Recent1")->isVisible());
    EXPECT_FALSE(w.Action("Pop_Edit_Extract_BMP")->isVisible());

    EXPECT_TRUE(QFile::exists(QStringLiteral(":/cvc/icons/cvcrate4.png")));  // the bundled program icon
}

// A name that OnTriggered cannot find is noted in UnknownActionNames instead of stopping the
// program, so a misspelt connection shows up only here. The list has to be empty straight after
// construction, once the features have made their connections.
TEST_F(MainWindowTest, EveryActionAFeatureConnectsToExists) {
    MainWindow w;
    EXPECT_TRUE(w.UnknownActionNames().isEmpty()) << w.UnknownActionNames().join(", ").toStdString();

    // An action of its own, so that no feature's handler runs as well.
    auto* probe = new QAction(&w);
    // The name is set before OnTriggered is called, because the name is all that call has to find
    // the action by.
    probe->setObjectName("Probe");
    int runs = 0;
    // No action bears the first name, since it lacks an "r", so it must land in the unknown list.
    // The second finds the probe and must not be listed.
    w.OnTriggered("Menu_Fichier_Ouvir", [&runs] { ++runs; });
    w.OnTriggered("Probe", [&runs] { ++runs; });
    EXPECT_EQ(w.UnknownActionNames(), QStringList{"Menu_Fichier_Ouvir"});
    probe->trigger();
    // Both handlers raise the same counter, so exactly 1 shows that the known name was connected
    // once and the unknown one to nothing.
    EXPECT_EQ(runs, 1);
}

// The states are mixed before locking, two off and one on, so an unlock that simply enabled
// everything would fail the comparison with the snapshot.
TEST_F(MainWindowTest, LockRestoresTheExactEarlierStatesAlsoWhenNested) {
    MainWindow w;
    w.Action("fermer")->setEnabled(false);
    w.Action("extract")->setEnabled(true);
    w.Action("Menu_Options")->setEnabled(false);
    const auto before = CommandStates(w);

    w.LockInterface();
    for (QAction* a : w.Toolbar()->actions()) {
        // Separators are passed over here, as only the commands have to be disabled by the lock.
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_FALSE(w.Action("Menu_Fichier")->isEnabled());
    EXPECT_FALSE(w.ContentList()->isEnabled());
    EXPECT_FALSE(w.IndexTree()->isEnabled());
    // Long work enables the stop button inside the lock; a nested lock must
    // not take that for the state to restore.
    w.Action("stop")->setEnabled(true);
    // Traced by depth: the first lock makes 1, this one 2, the next unlock 1 and the last 0. The
    // menu is therefore still disabled after the first unlock, and the states come back only at 0,
    // from what was saved at the first lock. The stop button enabled in between is thus undone as
    // well.
    w.LockInterface();
    w.UnlockInterface();
    EXPECT_FALSE(w.Action("Menu_Fichier")->isEnabled());
    w.UnlockInterface();
    EXPECT_EQ(CommandStates(w), before);
    EXPECT_TRUE(w.ContentList()->isEnabled());
    EXPECT_TRUE(w.IndexTree()->isEnabled());
    // The depth must not drop below zero here, or the next lock would start from a wrong count.
    w.UnlockInterface();  // an unmatched unlock changes nothing
    EXPECT_EQ(CommandStates(w), before);
}

// The same key is sent twice. The second press, after unlocking, proves that the key does reach
// the window, so the count of 0 before it is the work of the lock.
TEST_F(MainWindowTest, MenuShortcutsAreDeadWhileLocked) {
    MainWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    // Qt delivers shortcuts only to the active window, so the test stops here when the window does
    // not get the focus in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));
    int quits = 0;
    QObject::connect(w.Action("Menu_Fichier_Quitter"), &QAction::triggered, [&] { ++quits; });
    w.LockInterface();
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(w.isVisible());
    w.UnlockInterface();
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(MainWindowTest, ApplyThenCloseArchiveTwiceLeavesTheSameClosedState) {
    // Without this "0" the editing commands would stay disabled even for an editable archive, and
    // the checks on Menu_Edition_Add and Pop_Edit_Rename below would fail.
    WriteUserKey(Options(), "DisableCreate", "0");
    MainWindow w;
    // Taken before any archive was opened; closing has to lead back to exactly these states.
    const auto closed = CommandStates(w);

    w.ApplyArchive(SampleArchive());
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.windowTitle(), "Corvid Cratemax v4.22a - /games/id1/pak0.pak");
    EXPECT_EQ(w.Panel("nb"), "3 objet(s)");
    EXPECT_EQ(w.Panel("taille"), "1320 octet(s)");
    EXPECT_EQ(w.Panel("format"), "PACK");
    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "refresh", "Menu_Edition_Add", "Pop_Edit_Rename",
                             "Pop_Edit_Remove", "Menu_Edition_Creer"})
        EXPECT_TRUE(w.Action(name)->isEnabled()) << name;
    ASSERT_EQ(w.IndexTree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.IndexTree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "pak0.pak");
    // The three entries need a single folder node, as only the two maps lie in one; progs.dat
    // belongs to the root.
    ASSERT_EQ(root->childCount(), 1);
    // The root has the empty string as its key, while a folder has its path without a closing
    // separator.
    EXPECT_EQ(w.GetSelectedFolderKey(), "");
    w.IndexTree()->setCurrentItem(root->child(0));
    EXPECT_EQ(w.GetSelectedFolderKey(), "maps");

    Listing listing;
    // A row holds an entry's index and the position in its name where the shown part begins. The
    // first row is entry 2, progs.dat, shown from 0; the second is entry 0, where 5 skips "maps/"
    // and leaves "e1m1.bsp".
    listing.rows = {{2, 0}, {0, 5}};
    w.ShowListing(listing);
    ASSERT_EQ(w.ContentModel()->rowCount(), 2);
    EXPECT_EQ(w.ContentModel()->index(1, EntryListModel::Name).data().toString(), "e1m1.bsp");
    // Numbers are padded with blanks on the left to ten characters: seven before 300 here, six
    // before 1032 below.
    EXPECT_EQ(w.ContentModel()->index(0, EntryListModel::Size).data().toString(), "       300");
    EXPECT_EQ(w.ContentModel()->index(0, EntryListModel::Offset).data().toString(), "      1032");
    w.ContentList()->selectAll();
    // The selection comes back as indexes into the archive's entries, in row order, and not as row
    // numbers, which would have been 0 and 1.
    EXPECT_EQ(w.SelectedEntryIndexes(), (std::vector<std::size_t>{2, 0}));

    w.CloseArchive();
    const auto once = CommandStates(w);
    const QString caption = w.windowTitle();
    // Closing with nothing open must be harmless: the states and the caption stay as the first
    // close left them.
    w.CloseArchive();
    EXPECT_EQ(CommandStates(w), once);
    // Compares with the state before the archive was opened, which catches a command that opening
    // enables and closing forgets.
    EXPECT_EQ(once, closed);
    EXPECT_EQ(w.windowTitle(), caption);
    EXPECT_EQ(w.Archive(), nullptr);
    EXPECT_EQ(w.ContentModel()->rowCount(), 0);
    EXPECT_EQ(w.IndexTree()->topLevelItemCount(), 0);
    EXPECT_EQ(w.Panel("nb"), "0 objet(s)");
    EXPECT_EQ(w.Panel("format"), "Aucun");
    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "Pop_Edit_Rename", "Pop_Edit_Remove",
                             "Menu_Edition_Add", "extract", "edit", "convert", "refresh", "voir", "Menu_Edition_Creer"})
        EXPECT_FALSE(w.Action(name)->isEnabled()) << name;
    EXPECT_TRUE(w.Action("Pop_Edit_Extract_NoConvert")->isVisible());
    EXPECT_EQ(w.ContentList()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Two conditions are joined: the archive must be editable and DisableCreate must be exactly "0".
// An absent value or any other text counts as switched off, so creation has to be allowed
// expressly.
TEST_F(MainWindowTest, EditingCommandsNeedAnEditableArchiveAndCreationSwitchedOn) {
    struct Case {
        const char* disableCreate;  // nullptr: absent
        bool editable;
        bool enabled;
    };
    const Case cases[] = {{"0", true, true},     {"0", false, false}, {"1", true, false},
                          {nullptr, true, false}, {"NO", true, false}, {"junk", true, false}};
    for (const Case& c : cases) {
        // Needed in each round, or the nullptr case would still find the "1" written by the round
        // before it.
        FreshSettings();
        if (c.disableCreate) WriteUserKey(Options(), "DisableCreate", c.disableCreate);
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        // Creating a new archive depends on the setting alone, so it is enabled in the second case
        // although that archive is not editable. The pointer is tested first because a std::string
        // must not be built from nullptr.
        EXPECT_EQ(w.Action("Menu_Fichier_Creer")->isEnabled(), c.disableCreate && std::string(c.disableCreate) == "0");
        OpenArchive a = SampleArchive();
        a.editable = c.editable;
        w.ApplyArchive(std::move(a));
        EXPECT_EQ(w.Action("Menu_Edition_Add")->isEnabled(), c.enabled) << (c.disableCreate ? c.disableCreate : "-");
        // Renaming in the list follows the same rule as the add command, so the two cannot
        // disagree.
        EXPECT_EQ(w.ContentModel()->NamesEditable(), c.enabled);
    }
}

// Three stored values are tried: "1" is repaired, while " 1" with its leading blank and "0" are
// left alone. The mark is compared as exact text and not read as a number.
TEST_F(MainWindowTest, StartUpRepairsOnlyTheAssociationsMarkedOne) {
    WriteUserKey(Options(), "AssVerif", "1");
    const std::string association = SettingsPath("\\Association");
    WriteUserKey(association, "PAK", "1");
    WriteUserKey(association, "WAD", " 1");
    WriteUserKey(association, "ZIP", "0");
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    // The default "none" coming back means that no value was found, so start-up registered nothing
    // for this extension.
    EXPECT_EQ(foundation::ReadClassesKey(".wad", "", "none"), "none");
    EXPECT_EQ(foundation::ReadClassesKey(".zip", "", "none"), "none");
}

TEST_F(MainWindowTest, TheCommandLineArchiveIsOpenedOnceAfterStartUp) {
    MainWindow w;
    QStringList opened;
    // Replacing the handler keeps any archive from really being opened; the test only collects the
    // paths it is called with.
    w.openHandler = [&](const QString& path) { opened << path; };
    ASSERT_TRUE(w.StartUp(ParseCommandLine({"/LNG", "/data/pak0.pak"})));
    // StartUp only arms the timer. The path is handed over later, from the event loop.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, cvc::testkit::kWindowDeadlineMs));
    QApplication::processEvents();
    // Nothing is left to open it again.
    auto* command = w.findChild<QTimer*>(QStringLiteral("TimerCommand"));
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(command->isActive());
    EXPECT_EQ(opened, QStringList({"/data/pak0.pak"}));

    struct Case {
        QStringList args;
        bool chooser;
        QString path;
        bool usage;
    };
    // The switches are matched without regard to case, and blanks around an argument are trimmed.
    // The first argument that is not a switch becomes the path and a later one is ignored, so
    // "a.pak", "b.pak" gives a.pak. A path and a usage request can stand together. "-help" with
    // one dash is no switch and is taken as a path.
    const Case cases[] = {{{}, false, "", false},
                          {{"/lng"}, true, "", false},
                          {{"  /home/me/x.wad "}, false, "/home/me/x.wad", false},
                          {{"/Lng", "a.pak", "b.pak"}, true, "a.pak", false},
                          {{"/?"}, false, "", true},
                          {{"/h"}, false, "", true},
                          {{"a.pak", "/H"}, false, "a.pak", true},
                          {{"-h"}, false, "", true},
                          {{"--help"}, false, "", true},
                          {{"-help"}, false, "-help", false}};
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.forceLanguageChooser, c.chooser);
        EXPECT_EQ(line.archivePath, c.path);
        EXPECT_EQ(line.usage, c.usage) << c.args.join(' ').toStdString();
    }
    EXPECT_NE(ProgramUsage().find("--help"), std::string::npos);
}

TEST_F(MainWindowTest, ListBackgroundFollowsNoSkin) {
    for (const char* noSkin : {"0", "1"}) {
        FreshSettings();
        WriteUserKey(Options(), "NoSkin", noSkin);
        MainWindow w;
        ASSERT_TRUE(w.StartUp());
        // The picture is a texture in the base brush of the viewport's palette, so a null texture
        // means a plain background.
        const bool pictured = !w.ContentList()->viewport()->palette().base().texture().isNull();
        EXPECT_EQ(pictured, std::string(noSkin) == "0") << noSkin;
    }
}

}  // namespace
}  // namespace cvc::browser

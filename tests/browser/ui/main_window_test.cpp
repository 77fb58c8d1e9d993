#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "compilers/language_compiler.h"
#include "foundation/builtin_texts.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/header_drag.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using foundation::ReadUserKey;
using foundation::SettingsPath;
using foundation::WriteUserKey;

std::string Windows() { return SettingsPath("\\Windows"); }
std::string Options() { return SettingsPath("\\Options"); }

void FreshSettings() {
    std::error_code ec;
    std::filesystem::remove_all(foundation::SettingsFolder(), ec);
    foundation::ClearLanguageTables();
}

// Every command state of the window, by object name.
std::map<QString, std::pair<bool, bool>> CommandStates(const MainWindow& w) {
    std::map<QString, std::pair<bool, bool>> states;
    for (QAction* a : w.findChildren<QAction*>())
        if (!a->objectName().isEmpty()) states[a->objectName()] = {a->isEnabled(), a->isVisible()};
    return states;
}

OpenArchive SampleArchive() {
    OpenArchive a;
    a.ArchivePath = "/games/id1/pak0.pak";
    a.FormatTag = "PACK";
    a.rootText = "pak0.pak";
    a.rootIconKey = "quake";
    a.separator = '/';
    a.entries = {{"maps/e1m1.bsp", 1000, 12, 0, 0}, {"maps/e1m2.bsp", 20, 1012, 0, 0}, {"progs.dat", 300, 1032, 0, 0}};
    a.folders = {{"maps", 0}};
    a.panelCount = 3;
    a.panelBytes = 1320;
    a.editable = true;
    return a;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { FreshSettings(); }
    void TearDown() override { FreshSettings(); }
};

TEST_F(MainWindowTest, ShowsTheDesignedControlsAndTheEmptyState) {
    MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    ASSERT_TRUE(w.StartUp());
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.objectName(), "Main");
    EXPECT_EQ(MainWindow::Instance(), &w);
    EXPECT_TRUE(prompter.asked.empty());

    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->objectName();
    EXPECT_EQ(menus, QStringList({"Menu_Fichier", "Menu_Edition", "Menu_Options", "Menu_Aide"}));

    QStringList buttons;
    for (QAction* a : w.Toolbar()->actions())
        if (!a->isSeparator()) buttons << a->objectName();
    EXPECT_EQ(buttons, QStringList({"ouvrir", "fermer", "refresh", "options", "voir", "edit", "extract", "convert",
                                    "stop", "list1", "list2", "list3", "list4"}));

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
    EXPECT_FALSE(w.Action("Menu_Fichier_Recent1")->isVisible());
    EXPECT_FALSE(w.Action("Pop_Edit_Extract_BMP")->isVisible());

    EXPECT_TRUE(QFile::exists(QStringLiteral(":/cvc/icons/cvcrate4.png")));  // the bundled program icon
}

TEST_F(MainWindowTest, EveryActionAFeatureConnectsToExists) {
    MainWindow w;
    EXPECT_TRUE(w.UnknownActionNames().isEmpty()) << w.UnknownActionNames().join(", ").toStdString();

    // An action of its own, so that no feature's handler runs as well.
    auto* probe = new QAction(&w);
    probe->setObjectName("Probe");
    int runs = 0;
    w.OnTriggered("Menu_Fichier_Ouvir", [&runs] { ++runs; });
    w.OnTriggered("Probe", [&runs] { ++runs; });
    EXPECT_EQ(w.UnknownActionNames(), QStringList{"Menu_Fichier_Ouvir"});
    probe->trigger();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowTest, LockRestoresTheExactEarlierStatesAlsoWhenNested) {
    MainWindow w;
    w.Action("fermer")->setEnabled(false);
    w.Action("extract")->setEnabled(true);
    w.Action("Menu_Options")->setEnabled(false);
    const auto before = CommandStates(w);

    w.LockInterface();
    for (QAction* a : w.Toolbar()->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_FALSE(w.Action("Menu_Fichier")->isEnabled());
    EXPECT_FALSE(w.ContentList()->isEnabled());
    EXPECT_FALSE(w.IndexTree()->isEnabled());
    // Long work enables the stop button inside the lock; a nested lock must
    // not take that for the state to restore.
    w.Action("stop")->setEnabled(true);
    w.LockInterface();
    w.UnlockInterface();
    EXPECT_FALSE(w.Action("Menu_Fichier")->isEnabled());
    w.UnlockInterface();
    EXPECT_EQ(CommandStates(w), before);
    EXPECT_TRUE(w.ContentList()->isEnabled());
    EXPECT_TRUE(w.IndexTree()->isEnabled());
    w.UnlockInterface();  // an unmatched unlock changes nothing
    EXPECT_EQ(CommandStates(w), before);
}

TEST_F(MainWindowTest, MenuShortcutsAreDeadWhileLocked) {
    MainWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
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
    WriteUserKey(Options(), "DisableCreate", "0");
    MainWindow w;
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
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(w.GetSelectedFolderKey(), "");
    w.IndexTree()->setCurrentItem(root->child(0));
    EXPECT_EQ(w.GetSelectedFolderKey(), "maps");

    Listing listing;
    listing.rows = {{2, 0}, {0, 5}};
    w.ShowListing(listing);
    ASSERT_EQ(w.ContentModel()->rowCount(), 2);
    EXPECT_EQ(w.ContentModel()->index(1, EntryListModel::Name).data().toString(), "e1m1.bsp");
    EXPECT_EQ(w.ContentModel()->index(0, EntryListModel::Size).data().toString(), "       300");
    EXPECT_EQ(w.ContentModel()->index(0, EntryListModel::Offset).data().toString(), "      1032");
    w.ContentList()->selectAll();
    EXPECT_EQ(w.SelectedEntryIndexes(), (std::vector<std::size_t>{2, 0}));

    w.CloseArchive();
    const auto once = CommandStates(w);
    const QString caption = w.windowTitle();
    w.CloseArchive();
    EXPECT_EQ(CommandStates(w), once);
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

TEST_F(MainWindowTest, EditingCommandsNeedAnEditableArchiveAndCreationSwitchedOn) {
    struct Case {
        const char* disableCreate;  // nullptr: absent
        bool editable;
        bool enabled;
    };
    const Case cases[] = {{"0", true, true},     {"0", false, false}, {"1", true, false},
                          {nullptr, true, false}, {"NO", true, false}, {"junk", true, false}};
    for (const Case& c : cases) {
        FreshSettings();
        if (c.disableCreate) WriteUserKey(Options(), "DisableCreate", c.disableCreate);
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        EXPECT_EQ(w.Action("Menu_Fichier_Creer")->isEnabled(), c.disableCreate && std::string(c.disableCreate) == "0");
        OpenArchive a = SampleArchive();
        a.editable = c.editable;
        w.ApplyArchive(std::move(a));
        EXPECT_EQ(w.Action("Menu_Edition_Add")->isEnabled(), c.enabled) << (c.disableCreate ? c.disableCreate : "-");
        EXPECT_EQ(w.ContentModel()->NamesEditable(), c.enabled);
    }
}

TEST_F(MainWindowTest, ReopeningRestoresSizePlaceSplittersAndColumns) {
    QRect saved;
    QPoint place;
    int bar = 0, barV = 0;
    {
        MainWindow w;
        ASSERT_TRUE(w.StartUp());
        w.show();
        w.setGeometry(40, 50, 640, 480);
        QApplication::processEvents();
        w.ArrangeMain(3000, 4500);
        // The user's own width is the one kept.
        testkit::DragSectionEdge(w.ContentList()->header(), 1, 120 - w.ContentList()->columnWidth(1));
        ASSERT_EQ(w.ContentList()->columnWidth(1), 120);
        w.ContentList()->setColumnHidden(3, true);
        QApplication::processEvents();
        saved = w.geometry();
        place = w.pos();
        bar = w.SplitterX();
        barV = w.SplitterY();
        EXPECT_EQ(bar, 3000);
        EXPECT_EQ(barV, 4500);
        w.close();
    }
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "0");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_W", ""), "9600");  // twips
    EXPECT_EQ(ReadUserKey(Windows(), "Main_LstContent_P2_W", ""), "1800");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_LstContent_P4_W", ""), "0");

    MainWindow again;
    ASSERT_TRUE(again.StartUp());
    again.show();
    // The saved place is applied again once the window is up.
    auto* applied = again.findChild<QTimer*>(QStringLiteral("TimerPos"));
    ASSERT_NE(applied, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied->isActive(); }, 60000));
    EXPECT_EQ(again.size(), saved.size());
    EXPECT_EQ(again.pos(), place);
    EXPECT_EQ(again.SplitterX(), bar);
    EXPECT_EQ(again.SplitterY(), barV);
    EXPECT_EQ(again.ContentList()->columnWidth(1), 120);
    EXPECT_TRUE(again.ContentList()->isColumnHidden(3));
}

TEST_F(MainWindowTest, MaximisedReopensMaximisedAndKeepsTheNormalPlace) {
    WriteUserKey(Windows(), "Main_X", "600");
    WriteUserKey(Windows(), "Main_Y", "750");
    WriteUserKey(Windows(), "Main_S", "2");
    {
        MainWindow w;
        ASSERT_TRUE(w.StartUp());
        w.show();
        QApplication::processEvents();
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
        w.close();
    }
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "2");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_X", ""), "600");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_Y", ""), "750");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_W", "none"), "none");  // maximised sizes are not the window's own
}

TEST_F(MainWindowTest, APlaceOffEveryScreenIsPulledBack) {
    WriteUserKey(Windows(), "Main_X", "150000");
    WriteUserKey(Windows(), "Main_Y", "-90000");
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.show();
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w.frameGeometry().topLeft())) << w.pos().x() << "," << w.pos().y();
}

TEST_F(MainWindowTest, SplitterWishesAreClampedToTheWindow) {
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.show();
    w.resize(600, 450);
    QApplication::processEvents();
    w.ArrangeMain(100, 100);
    EXPECT_EQ(w.SplitterX(), 1500);
    EXPECT_EQ(w.SplitterY(), 1500);
    w.ArrangeMain(99999, 99999);
    EXPECT_EQ(w.SplitterX(), 600 * 15 - 1500);
    EXPECT_NEAR(w.SplitterY(), 450 * 15 - 1250, 15);  // whole pixels

    // Without the preview the tree runs down to the list's bottom and the
    // horizontal splitter keeps its place for when the preview comes back.
    w.ArrangeMain(3000, 3000);
    w.SetPreviewEnabled(false);
    EXPECT_FALSE(w.PreviewFrame()->isVisible());
    EXPECT_EQ(w.SplitterY(), 3000);
    w.SetPreviewEnabled(true);
    EXPECT_TRUE(w.PreviewFrame()->isVisible());
    EXPECT_EQ(w.SplitterY(), 3000);
}

TEST_F(MainWindowTest, ShutDownAndQuitSaveStateAndRemoveTemporaryFiles) {
    const std::filesystem::path temp = foundation::TempDirPath();
    const std::filesystem::path listed = temp / "readme.txt";
    std::ofstream(listed) << "x";
    std::ofstream(temp / "CVC4-1A2B.tmp") << "x";
    const std::filesystem::path outside = std::filesystem::path(std::getenv("TMPDIR")) / "listed-outside.txt";
    std::ofstream(outside) << "x";
    {
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        w.show();
        w.ApplyArchive(SampleArchive());
        w.AppendToDel(QString::fromStdString(listed.string()));
        w.AppendToDel(QString::fromStdString(outside.string()));
        w.AppendToDel(QStringLiteral("/nonexistent/gone.txt"));  // already gone: skipped quietly
        w.Action("Menu_Fichier_Quitter")->trigger();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Archive(), nullptr);
        EXPECT_TRUE(prompter.asked.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "0");
    EXPECT_NE(ReadUserKey(Windows(), "Main_Bar", ""), "");
}

TEST_F(MainWindowTest, SwitchingLanguageRetranslatesEverythingAtOnce) {
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.ApplyArchive(SampleArchive());
    w.ContentModel()->ColumnClick(EntryListModel::Size);

    // An English table: each text is its key's own English word.
    const std::vector<std::pair<std::string, std::string>> english = {
        {"MNU1", "&File"},          {"MNU1S1", "&Open..."},   {"MNU1S3", "&Quit"},     {"MNU3S1", "About  "},
        {"MNU2S6", "Preview"},      {"POP1S5", "Re&name"},    {"PREV90", "Hide"},      {"LSTCP1", "File"},
        {"LSTCP2", "Size (Bytes)"}, {"LSTCP4", "Type"},       {"TBAR1T", "Open a file"}, {"TBAR8T", "Stop"},
        {"STAT10", "item(s)"},      {"STAT20", "byte(s)"},    {"STAT30", "None"},
        {"POP1C0", "No conversion"}, {"POP1C1", "No conversion available..."},
        {"TBA906", "Replace the file"}, {"TBA907", "Change the palette"},
    };
    foundation::LanguageTables tables;
    for (const auto& [key, text] : english) {
        tables.LanguageIndex.push_back({key, static_cast<std::int64_t>(tables.LNGString.size()) + 1,
                                        static_cast<std::int64_t>(text.size())});
        tables.LNGString += text;
    }
    foundation::InstallLanguageTables(tables);
    w.RetranslateUi();

    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
    EXPECT_EQ(w.Menu("Menu_Fichier")->title(), "&File");
    EXPECT_EQ(w.Action("Menu_Fichier_Ouvrir")->text(), "&Open...");
    EXPECT_EQ(w.Action("Menu_Aide_About")->text(), "About Corvid Cratemax...");
    EXPECT_EQ(w.Action("Menu_Options_Preview")->text(), "Preview");
    EXPECT_EQ(w.Action("Pop_Edit_Rename")->text(), "Re&name");
    EXPECT_EQ(w.Action("Pop_Preview_Hide")->text(), "Hide");
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        EXPECT_EQ(w.Action(QLatin1String(menu) + "Sans")->text(), "No conversion") << menu;
        EXPECT_EQ(w.Action(QLatin1String(menu) + "NoConvert")->text(), "No conversion available...") << menu;
    }
    EXPECT_EQ(w.Action("Pop_Edit_Replace")->text(), "Replace the file");
    EXPECT_EQ(w.Action("Pop_Preview_Palette")->text(), "Change the palette");
    EXPECT_EQ(w.Action("Menu_Search")->text(), "--Undefined--");  // a key the file lacks
    EXPECT_EQ(w.Action("ouvrir")->toolTip(), "Open a file");
    EXPECT_EQ(w.Action("stop")->toolTip(), "Stop");
    const auto header = [&](int c) { return w.ContentModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(header(0), "File");
    EXPECT_EQ(header(1), "+Size (Bytes)");  // the sort mark stays
    EXPECT_EQ(header(3), "Type");
    EXPECT_EQ(w.Panel("nb"), "3 item(s)");
    EXPECT_EQ(w.Panel("taille"), "1320 byte(s)");

    w.CloseArchive();
    w.RetranslateUi();
    EXPECT_EQ(w.Panel("nb"), "0 item(s)");
    EXPECT_EQ(w.Panel("format"), "None");
    foundation::ClearLanguageTables();
    w.RetranslateUi();
    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&Fichier");
    EXPECT_EQ(header(1), "+Taille (Octets)");
}

TEST_F(MainWindowTest, AStoredLanguageWithoutAUsableKeyBaseAsksAndCancelEndsTheStart) {
    testkit::TempFolder shipped;
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    struct Case {
        const char* keyBase;  // contents of common.lkb, or nullptr for none
        const char* says;
    };
    const Case cases[] = {{nullptr, "Important file not found (DATA/common.lkb)."},
                          {"LKDB garbage", "have errors (DATA/common.lkb)."}};
    for (const Case& c : cases) {
        FreshSettings();
        std::filesystem::remove(shipped / "common.lkb");
        if (c.keyBase) std::ofstream(shipped / "common.lkb") << c.keyBase;
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "english.lng");
        {
            MainWindow w;
            testkit::RecordingPrompter prompter;
            prompter.answers = {foundation::Answer::Cancel};
            w.OverridePrompter(&prompter);
            EXPECT_FALSE(w.StartUp());
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_NE(prompter.asked[0].message.text.find(c.says), std::string::npos) << prompter.asked[0].message.text;
            EXPECT_EQ(ReadUserKey(SettingsPath("\\StartUp"), "Language", ""), "english.lng");
        }
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        EXPECT_TRUE(w.StartUp());  // OK: back to the built-in texts
        EXPECT_EQ(ReadUserKey(SettingsPath("\\StartUp"), "Language", ""), "*");
        EXPECT_EQ(prompter.asked.size(), 1u);

        // The built-in texts need no key base: no box at all.
        MainWindow quiet;
        testkit::RecordingPrompter none;
        quiet.OverridePrompter(&none);
        EXPECT_TRUE(quiet.StartUp());
        EXPECT_TRUE(none.asked.empty());
    }
    unsetenv("CVC_DATA_DIR");
}

// The shipped key base and English file, when the build has made them.
std::filesystem::path BuiltData() {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    return bin ? std::filesystem::path(bin) / "data" : std::filesystem::path();
}

TEST_F(MainWindowTest, StartUpLoadsTheStoredLanguageAndAsksAboutAFileMadeForAnotherProgram) {
    const std::filesystem::path built = BuiltData();
    if (built.empty() || !std::filesystem::exists(built / "english.lng") || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::filesystem::copy_file(built / "english.lng", shipped / "english.lng");
    std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
    // Same file, told it was made for another program ("CY").
    std::string bytes = testkit::ReadFileBytes(built / "english.lng");
    const auto id = bytes.find("CX");
    ASSERT_NE(id, std::string::npos);
    bytes[id + 1] = 'Y';
    testkit::WriteFileBytes(shipped / "other.lng", bytes);
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    WriteUserKey(SettingsPath("\\StartUp"), "Language", "english.lng");
    {
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
        EXPECT_NE(w.Panel("nb"), "0 objet(s)");
    }

    struct Case {
        foundation::Answer answer;
        const char* then;
        bool english;
    };
    const Case cases[] = {{foundation::Answer::Yes, "switch back to french when going to options", true},
                          {foundation::Answer::No, "You can change the language", false}};
    for (const Case& c : cases) {
        foundation::ClearLanguageTables();
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "other.lng");
        MainWindow w;
        testkit::RecordingPrompter prompter;
        prompter.answers = {c.answer};
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        ASSERT_EQ(prompter.asked.size(), 2u);
        EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::YesNo);
        EXPECT_NE(prompter.asked[0].message.text.find("(other.lng) was not made for this version"), std::string::npos);
        EXPECT_EQ(prompter.asked[0].message.title, "Corvid Cratemax v4.22a - CVLF Error");
        EXPECT_NE(prompter.asked[1].message.text.find(c.then), std::string::npos);
        EXPECT_EQ(w.Action("Menu_Fichier")->text() == "&File", c.english);
    }
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// A translation made before keys were added: the shipped English source as it
// stood then, with the first key list and 44 of the keys added since.
TEST_F(MainWindowTest, StartUpTakesALanguageFileMadeForAnEarlierKeyList) {
    const std::filesystem::path built = BuiltData();
    const char* source = std::getenv("CVC_SOURCE_DIR");
    if (built.empty() || !source || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
    std::istringstream current(testkit::ReadFileBytes(std::filesystem::path(source) / "data" / "lang" / "english.ls"));
    std::string earlier, line, lastAdded;
    int added = 0;
    for (bool body = false; std::getline(current, line);) {
        const std::string key = line.substr(0, line.find('='));
        if (line.rfind("outfile=", 0) == 0) line = "outfile=" + (shipped / "earlier.lng").string();
        body = body || line == "{BODY}";
        if (body && key != line && !foundation::InFirstKeyList(key)) {
            if (added == 44) continue;
            ++added;
            lastAdded = key;
        }
        earlier += line + "\n";
    }
    testkit::WriteFileBytes(shipped / "earlier.ls", earlier);
    compilers::TranscriptSink sink;
    ASSERT_EQ(compilers::CompileLanguageSource(shipped / "earlier.ls", sink).outcome, compilers::CompileOutcome::Written)
        << sink.log;
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    WriteUserKey(SettingsPath("\\StartUp"), "Language", "earlier.lng");
    MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    ASSERT_TRUE(w.StartUp());
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(foundation::LanguageCount(), foundation::FirstKeyListSize() + 44);
    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
    EXPECT_NE(foundation::GetLanguageText(lastAdded), foundation::GetBuiltinText(lastAdded));
    EXPECT_EQ(foundation::GetLanguageText("SFT308"), foundation::GetBuiltinText("SFT308"));
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// The start-up's language boxes are written in English, whatever language the
// program speaks then: their buttons say so too.
TEST_F(MainWindowTest, StartUpLanguageBoxesHaveEnglishButtons) {
    const std::filesystem::path built = BuiltData();
    if (built.empty() || !std::filesystem::exists(built / "english.lng") || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::string bytes = testkit::ReadFileBytes(built / "english.lng");
    bytes[bytes.find("CX") + 1] = 'Y';
    testkit::WriteFileBytes(shipped / "other.lng", bytes);
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    // Each box's buttons, then the most cautious of them is clicked.
    std::vector<std::string> seen;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QStringList texts;
        for (QAbstractButton* b : box->buttons()) texts << b->text().remove(QLatin1Char('&'));
        texts.sort();
        seen.push_back(texts.join(QLatin1Char('|')).toStdString());
        QAbstractButton* careful = box->button(QMessageBox::No);
        if (!careful) careful = box->button(QMessageBox::Ok);
        careful->click();
    });
    answer.start(10);

    const struct {
        bool keyBase;
        std::vector<std::string> buttons;
    } cases[] = {
        {true, {"No|Yes", "OK"}},  // the file is not made for this version; then what follows
        {false, {"Cancel|OK"}},    // the key base is missing
    };
    for (const auto& c : cases) {
        FreshSettings();
        foundation::ClearLanguageTables();
        std::filesystem::remove(shipped / "common.lkb");
        if (c.keyBase) std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "other.lng");
        seen.clear();
        MainWindow w;
        EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&Fichier");
        w.StartUp();
        EXPECT_EQ(seen, c.buttons);
    }
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// A prompter whose boxes run the event loop while they are up, as modal
// boxes do; it keeps each box's text as it was when the box came.
struct ModalPrompter : testkit::RecordingPrompter {
    std::vector<std::string> texts;
    foundation::Answer Ask(const foundation::Message& message, foundation::Buttons buttons) override {
        texts.push_back(foundation::MessageText(message));
        const foundation::Answer answer = RecordingPrompter::Ask(message, buttons);
        QApplication::processEvents();
        return answer;
    }
};

// A settings file that cannot be written is said in the language the user
// gets, also when it fails during the start-up before the stored language
// is loaded, while a box of the start-up runs the event loop: the box comes
// once the start-up is over.
TEST_F(MainWindowTest, SettingsFailuresAreSaidInTheUsersLanguage) {
    const std::filesystem::path built = BuiltData();
    const bool english = !built.empty() && std::filesystem::exists(built / "english.lng") &&
                         std::filesystem::exists(built / "common.lkb");
    testkit::TempFolder shipped;
    if (english) {
        std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
        // The English file, told it was made for another program: the start-up
        // asks whether to take it all the same before it loads it.
        std::string bytes = testkit::ReadFileBytes(built / "english.lng");
        bytes[bytes.find("CX") + 1] = 'Y';
        testkit::WriteFileBytes(shipped / "other.lng", bytes);
    }
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    ShowSettingsFailuresInBoxes();

    const struct {
        const char* name;
        const char* language;
        const char* text;
    } cases[] = {
        {"french", "*", "Les paramètres ne peuvent pas être enregistrés"},
        {"english", "other.lng", "The settings cannot be saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!english && c.language != std::string("*")) continue;
        // A settings folder of its own: each distinct failure is said once a run.
        setenv("XDG_CONFIG_HOME", (std::filesystem::path(config) / c.name).c_str(), 1);
        foundation::ClearLanguageTables();
        WriteUserKey(SettingsPath("\\StartUp"), "Language", c.language);
        foundation::settings::ShowSplash.Write("0");
        // The start-up writes the associations marked 1 before the language.
        WriteUserKey(Options(), "AssVerif", "1");
        WriteUserKey(SettingsPath("\\Association"), "PAK", "1");
        const auto classes = foundation::SettingsFolder() / "classes.hive";
        std::filesystem::create_directories(classes);  // cannot be read, so never written

        MainWindow w;
        ModalPrompter prompter;
        prompter.answers = {foundation::Answer::Yes};  // take the English file
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        QApplication::processEvents();
        std::vector<std::string> said;
        for (std::size_t i = 0; i < prompter.asked.size(); ++i)
            if (prompter.asked[i].message.key == "ERRSSV") said.push_back(prompter.texts[i]);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind(c.text, 0), 0u) << said[0];
        EXPECT_NE(said[0].find(classes.string()), std::string::npos) << said[0];
    }
    foundation::SetSettingsFailureReporter({});
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

TEST_F(MainWindowTest, StartUpRepairsOnlyTheAssociationsMarkedOne) {
    WriteUserKey(Options(), "AssVerif", "1");
    const std::string association = SettingsPath("\\Association");
    WriteUserKey(association, "PAK", "1");
    WriteUserKey(association, "WAD", " 1");
    WriteUserKey(association, "ZIP", "0");
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    EXPECT_EQ(foundation::ReadClassesKey(".wad", "", "none"), "none");
    EXPECT_EQ(foundation::ReadClassesKey(".zip", "", "none"), "none");
}

TEST_F(MainWindowTest, TheCommandLineArchiveIsOpenedOnceAfterStartUp) {
    MainWindow w;
    QStringList opened;
    w.openHandler = [&](const QString& path) { opened << path; };
    ASSERT_TRUE(w.StartUp(ParseCommandLine({"/LNG", "/data/pak0.pak"})));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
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
        const bool pictured = !w.ContentList()->viewport()->palette().base().texture().isNull();
        EXPECT_EQ(pictured, std::string(noSkin) == "0") << noSkin;
    }
}

TEST(ImageListsTest, EveryKeyHasItsOwnPicture) {
    EXPECT_EQ(IndexImageKeys().size(), 55);
    EXPECT_EQ(ToolbarImageKeys().size(), 14);
    EXPECT_EQ(FileTypeImageKeys(false).size(), 27);
    EXPECT_FALSE(FileTypeImageKeys(true).contains("d3dll"));
    for (const QString& key : IndexImageKeys()) EXPECT_FALSE(IndexIcon(key).pixmap(16).isNull()) << key.toStdString();
    for (const QString& key : ToolbarImageKeys()) EXPECT_FALSE(ToolbarIcon(key).isNull()) << key.toStdString();
    for (const QString& key : FileTypeImageKeys(false)) EXPECT_FALSE(FileTypeIcon(key, false).isNull());
    // Formats get told apart by their pictures.
    EXPECT_NE(IndexIcon("quake").pixmap(16).toImage(), IndexIcon("zip").pixmap(16).toImage());
    EXPECT_FALSE(ThemePicture("default").isNull());
    EXPECT_NE(ThemePicture("default").toImage(), ThemePicture("noel").toImage());
}

TEST(EntryListModelTest, ColumnClicksSortByTextAndMarkTheHeader) {
    EntryListModel model;
    OpenArchive archive;
    archive.FormatTag = "PACK";
    archive.entries = {{"b.txt", 100, 0, 0, 0}, {"a.txt", 9, 100, 0, 0}, {"C.txt", 20, 109, 0, 0}};
    Listing listing;
    listing.rows = {{0}, {1}, {2}};
    model.SetRows(listing, &archive);
    auto order = [&] {
        std::vector<std::size_t> o;
        for (int r = 0; r < model.rowCount(); ++r) o.push_back(model.EntryIndexAt(r));
        return o;
    };
    auto header = [&](int c) { return model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 1, 2}));  // as listed until a column is clicked

    model.ColumnClick(EntryListModel::Size);
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 2, 0}));  // padded sizes sort as numbers
    EXPECT_EQ(header(1), "+Taille (Octets)");
    model.ColumnClick(EntryListModel::Size);
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(header(1), "-Taille (Octets)");

    model.ColumnClick(EntryListModel::Name);
    EXPECT_EQ(header(1), "Taille (Octets)");
    EXPECT_EQ(header(0), "Fichier");  // marked by a picture, not by text
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 2}));

    // The sort survives a refill.
    model.SetRows(listing, &archive);
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 2}));
}

// Cells are made from the archive when asked for: a folder row shows the
// name after its folder, a driver's row the whole name and the driver's own
// type; with no archive a row shows nothing.
TEST(EntryListModelTest, CellsComeFromTheArchive) {
    OpenArchive archive;
    archive.FormatTag = "PACK";
    archive.entries = {{"maps/e1m1.bsp", 1000, 12, 0, 0}, {"progs.dat", 300, 1012, 0, 0}};
    archive.driverRows = std::vector<drivers::DriverRow>{{1, "bmp", "", " (own)"}};
    Listing listing;
    listing.rows = {{0, 5}, {1, 0, 0}};
    EntryListModel model;
    model.SetRows(listing, &archive);
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.index(row, column).data(role).toString().toStdString();
    };
    const struct {
        int row;
        std::string name, size, offset, description, icon;
    } cases[] = {
        {0, "e1m1.bsp", "      1000", "        12", "Niveau (ou Objet 3D)", "bsp"},
        {1, "progs.dat", "       300", "      1012", " (own)", "bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell(c.row, EntryListModel::Name), c.name) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Size), c.size) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Offset), c.offset) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Description), c.description) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Name, EntryListModel::kIconKeyRole), c.icon) << c.row;
        EXPECT_EQ(model.RowAt(c.row).text, c.name) << c.row;
    }

    model.SetRows(listing, nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(0, EntryListModel::Name), "");
    EXPECT_EQ(model.EntryIndexAt(1), 1u);
}

TEST(EntryListModelTest, NameEditsAskForARenameOnlyWhenEditable) {
    EntryListModel model;
    OpenArchive archive;
    archive.entries.resize(5);
    archive.entries[4].Name = "e1m1.bsp";
    Listing listing;
    listing.rows = {{4}};
    model.SetRows(listing, &archive);
    QSignalSpy spy(&model, &EntryListModel::renameRequested);
    const QModelIndex name = model.index(0, EntryListModel::Name);
    EXPECT_FALSE(model.flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(name, "x.bsp", Qt::EditRole));
    EXPECT_EQ(spy.count(), 0);

    model.SetNamesEditable(true);
    EXPECT_TRUE(model.flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, EntryListModel::Size)) & Qt::ItemIsEditable);
    model.setData(name, "x.bsp", Qt::EditRole);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].value<std::size_t>(), 4u);
    EXPECT_EQ(spy[0][2].toString(), "x.bsp");
    EXPECT_EQ(name.data().toString(), "e1m1.bsp");  // the rename command reopens the archive
}

}  // namespace
}  // namespace cvc::browser

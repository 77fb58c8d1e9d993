/*
 * Opens real archives, written into a temporary folder, through the File menu, the recent items,
 * the command line handler and direct calls, and checks the window, the questions asked and the
 * stored settings afterwards. The fixture empties the recent slots, sets the options and puts a
 * recording prompter in place of the dialogs. A test answers the open dialog by queueing a path in
 * prompter.files before it triggers the command; with nothing queued the dialog counts as
 * cancelled. Boxes pile up in prompter.asked, so a test clears that list or counts on from what is
 * already there.
 */
#include <filesystem>

#include <unistd.h>

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QListView>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "browser/open_filters.h"
#include "browser/recent_files.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/ui/progress_bar.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/window_waits.h"
#include "testkit/zip_fixture.h"

namespace cvc::browser {
namespace {

using foundation::ReadUserKey;
using foundation::SettingsPath;
using foundation::WriteUserKey;
using testkit::ByteWriter;
using testkit::TempFolder;

// A Quake PAK: two root entries and one in a folder.
std::string WritePak(const std::filesystem::path& path) {
    ByteWriter w;
    const char* names[] = {"readme.txt", "maps/e1m1.bsp", "progs.dat"};
    // The header takes 4 + 4 + 4 = 12 bytes and the data 9, so the directory begins at 21. It is 3
    // * 64 bytes long, which makes the file 12 + 9 + 192 = 213 bytes.
    w.Text("PACK").U32(12 + 9).U32(3 * 64);
    w.Text("abcdefghi");
    // Each record is 56 + 4 + 4 = 64 bytes: name, offset, length. The offsets come out as 12, 15
    // and 18, three bytes apart, just filling the data block.
    for (int i = 0; i < 3; ++i) w.Fixed(names[i], 56).U32(12 + 3 * i).U32(3);
    w.Save(path);
    return path.string();
}

// Fills from the front and leaves the later slots empty, so a comparison with the result also
// shows that nothing else was remembered.
RecentSlots Slots(std::vector<std::string> filled) {
    RecentSlots s;
    for (std::size_t i = 0; i < filled.size(); ++i) s[i] = filled[i];
    return s;
}

// The window keeps a pointer to the prompter, so the prompter is declared before it and is
// destroyed after it. The window is also built before SetUp runs: settings written there come too
// late for anything read during construction, and a test that changes NumRecent calls
// ApplyRecentMenu itself.
struct Fixture : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;
    std::string pak;

    void SetUp() override {
        // The slots are kept in the stored settings and not in the window, so those of an earlier
        // test would otherwise still be there.
        WriteRecentSlots(RecentSlots{});
        WriteUserKey(SettingsPath("\\Options"), "NumRecent", "3");
        WriteUserKey(SettingsPath("\\Options"), "ElseSift", "0");
        w.OverridePrompter(&prompter);
        pak = WritePak(dir / "pak0.pak");
    }
    int Rows() { return w.ContentModel()->rowCount(); }
};

using OpenCommands = Fixture;

TEST_F(OpenCommands, FileOpenOpensListsAndRemembers) {
    // This queued path is the answer to the next open dialog and is used up by it.
    prompter.files.push_back(std::filesystem::path(pak));
    w.Action("Menu_Fichier_Ouvrir")->trigger();

    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.Archive()->FormatTag, "PACK");
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Corvid Cratemax v4.22a - " + pak));
    EXPECT_EQ(Rows(), 2);  // the root through "/"
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
    // The panels count the listed folder only: readme.txt and progs.dat with 3 bytes each. The map
    // in its folder is left out.
    EXPECT_EQ(w.Panel("taille"), "6 octet(s)");
    EXPECT_EQ(w.Panel("nfo"), "-");
    EXPECT_TRUE(w.Action("Menu_Fichier_Fermer")->isEnabled());
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Paths"), "LastOpenFile", ""), pak);
    EXPECT_EQ(ReadRecentSlots(), Slots({pak}));
    EXPECT_TRUE(w.Action("Menu_Fichier_Recent1")->isVisible());
    EXPECT_EQ(w.Action("Menu_Fichier_Recent1")->text(), QString::fromStdString("&1. " + pak));
    // NumRecent allows three items, but only filled slots are shown.
    EXPECT_FALSE(w.Action("Menu_Fichier_Recent2")->isVisible());

    // A cancelled dialog leaves the archive open and the list as it was.
    w.Action("Menu_Fichier_Ouvrir")->trigger();
    EXPECT_NE(w.Archive(), nullptr);
    EXPECT_EQ(ReadRecentSlots(), Slots({pak}));

    w.Action("Menu_Fichier_Fermer")->trigger();
    EXPECT_EQ(w.Archive(), nullptr);
}

TEST_F(OpenCommands, RecentItemsReorderAndOpen) {
    WriteUserKey(SettingsPath("\\Options"), "NumRecent", "5");
    // The third slot has blanks in front of its path. It must open all the same, and the slot
    // keeps its text as stored.
    WriteRecentSlots(Slots({"A", "B", "  " + pak, "D", "E"}));
    ApplyRecentMenu(w);
    EXPECT_TRUE(w.Action("Menu_Fichier_Recent5")->isVisible());
    EXPECT_FALSE(w.Action("Menu_Fichier_Recent6")->isVisible());

    w.Action("Menu_Fichier_Recent3")->trigger();
    ASSERT_NE(w.Archive(), nullptr);
    // The chosen slot moves to the front, those that stood before it move down by one, and D and E
    // behind it keep their places.
    EXPECT_EQ(ReadRecentSlots(), Slots({"  " + pak, "A", "B", "D", "E"}));
    EXPECT_EQ(w.Action("Menu_Fichier_Recent2")->text(), "&2. A");

    // A recent file that has gone: the ERR201 box, and it stays in front.
    prompter.asked.clear();
    w.Action("Menu_Fichier_Recent2")->trigger();
    // The archive opened by the step before is gone as well: a failed open leaves the window empty
    // and does not bring the earlier one back.
    EXPECT_EQ(w.Archive(), nullptr);
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"ERR201"});
    EXPECT_EQ(ReadRecentSlots()[0], "A");

    WriteUserKey(SettingsPath("\\Options"), "NumRecent", "0");
    ApplyRecentMenu(w);
    EXPECT_FALSE(w.Action("Menu_Fichier_Recent1")->isVisible());
    // With no recent items the separator that belongs to them goes too, so the menu does not show
    // an empty section.
    EXPECT_FALSE(w.Action("Menu_Fichier_Rien2")->isVisible());
}

TEST_F(OpenCommands, CommandLine) {
    // The handler must be there without StartUp having been called, as all the steps below go
    // through it.
    ASSERT_TRUE(w.openHandler);
    // A missing file and a folder: the box names what was given.
    w.openHandler(QString::fromStdString("  " + (dir / "missing.pak").string() + " "));
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR201"});
    // The message holds the path without the blanks that were passed around it.
    EXPECT_EQ(prompter.asked[0].message.path, (dir / "missing.pak").string());
    w.openHandler(QString::fromStdString(dir.Path().string()));
    // The list is not cleared between the steps, so the count goes 1, 2, 3, one box for each path
    // refused so far.
    ASSERT_EQ(prompter.Keys().size(), 2u);
    EXPECT_EQ(prompter.asked[1].message.path, dir.Path().string());
    // A path that fails here is not remembered, unlike a failing recent item, which already had a
    // slot and only moved to the front.
    EXPECT_EQ(ReadRecentSlots(), RecentSlots{});

    w.openHandler(QString::fromStdString("\"" + pak + "\""));  // quotes stay: no such file
    EXPECT_EQ(prompter.Keys().size(), 3u);

    // A file that opens as no archive takes no place among the recent files.
    const std::string text = (dir / "notes.pak").string();
    // The extension is a known one, but the content is not an archive, so the name alone must not
    // be enough to earn a slot.
    testkit::WriteFileBytes(text, "just some text, renamed");
    w.openHandler(QString::fromStdString(text));
    EXPECT_EQ(w.Archive(), nullptr);
    EXPECT_EQ(ReadRecentSlots(), RecentSlots{});

    w.openHandler(QString::fromStdString(" " + pak + " "));
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Corvid Cratemax v4.22a - " + pak));
    EXPECT_EQ(ReadRecentSlots()[0], pak);
    EXPECT_EQ(Rows(), 2);
}

TEST_F(OpenCommands, StartedWithAPathOpensItOnceTheWindowShows) {
    // The first member is the request for the language chooser, left off here so that start-up
    // goes on without one.
    ASSERT_TRUE(w.StartUp(CommandLine{false, QString::fromStdString(pak)}));
    w.show();
    EXPECT_EQ(w.Archive(), nullptr);  // not before the one-shot timer
    EXPECT_TRUE(QTest::qWaitFor([this] { return w.Archive() != nullptr; }, cvc::testkit::kWindowDeadlineMs));
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Corvid Cratemax v4.22a - " + pak));
    EXPECT_EQ(ReadRecentSlots()[0], pak);
    // The menu text is checked besides the stored slot, because opening has to refresh the menu as
    // well.
    EXPECT_EQ(w.Action("Menu_Fichier_Recent1")->text(), QString::fromStdString("&1. " + pak));
    EXPECT_EQ(Rows(), 2);
}

TEST_F(OpenCommands, ToolbarRefreshAndViews) {
    OpenArchivePath(w, pak);
    ASSERT_NE(w.Archive(), nullptr);
    // An empty listing clears the rows but leaves the archive open, so the two rows that come back
    // can only be the work of refresh.
    w.ShowListing(Listing{});
    EXPECT_EQ(Rows(), 0);
    w.Action("refresh")->trigger();
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(w.Action("refresh")->isEnabled());

    w.Action("list1")->trigger();
    // The casts bring both sides to the same base pointer type, so what is compared is which of
    // the two views is in use.
    EXPECT_EQ(w.ContentView(), static_cast<QAbstractItemView*>(w.IconList()));
    EXPECT_TRUE(w.Action("list1")->isChecked());
    // The view buttons exclude one another: checking one must release the other.
    EXPECT_FALSE(w.Action("list4")->isChecked());
    w.Action("list4")->trigger();
    EXPECT_EQ(w.ContentView(), static_cast<QAbstractItemView*>(w.ContentList()));
    EXPECT_FALSE(w.ContentList()->isColumnHidden(3));
    EXPECT_FALSE(w.ContentList()->isHeaderHidden());

    w.Action("fermer")->trigger();
    EXPECT_EQ(w.Archive(), nullptr);
    // The archive is closed by now, so refresh must neither list anything nor enable a command
    // again.
    w.Action("refresh")->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(w.Action("extract")->isEnabled());
    EXPECT_EQ(w.Panel("nb"), "0 objet(s)");
}

TEST_F(OpenCommands, FileNoDriverTakesIsLeftToTheFallbacks) {
    TempFolder other;
    ByteWriter junk;
    junk.Text("no known signature at all");
    junk.Save(other / "data.grp");
    WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "1");
    // Nothing may be left behind by the attempt: no archive, no rows, zero counts and a close
    // command that stays disabled.
    OpenArchivePath(w, (other / "data.grp").string());
    EXPECT_EQ(w.Archive(), nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(w.Panel("nb"), "0 objet(s)");
    EXPECT_FALSE(w.Action("Menu_Fichier_Fermer")->isEnabled());
}

// Every file that does not open says why, through File > Open and through
// the command line alike; the system's or library's words stand on their
// own line below ours.
TEST_F(OpenCommands, AFileThatDoesNotOpenSaysWhy) {
    WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "1");
    testkit::WriteFileBytes(dir / "notes.pak", "just some text, renamed");
    // The two links point at each other, so the system gives up resolving them. The file cannot be
    // opened although its name exists.
    std::filesystem::create_symlink(dir / "loop.b", dir / "loop.a");
    std::filesystem::create_symlink(dir / "loop.a", dir / "loop.b");
    testkit::WriteZip(dir / "whole.pk3", {{"scripts/a.shader", std::string(4000, 's')}, {"maps/q3dm1.bsp", "IBSP"}});
    const std::string zip = testkit::ReadFileBytes(dir / "whole.pk3");
    // A zip keeps its central directory at the end, so the first half of the file has lost it
    // while still beginning like a zip.
    testkit::WriteFileBytes(dir / "cut.pk3", zip.substr(0, zip.size() / 2));
    testkit::WriteFileBytes(dir / "locked.pak", "PACK");
    std::filesystem::permissions(dir / "locked.pak", std::filesystem::perms::none);
    // Mode bits do not stop root, so the file is tried out instead of relying on the permissions
    // just set; that case is skipped when it can be read.
    const bool privileged = ::access((dir / "locked.pak").c_str(), R_OK) == 0;  // root reads anything

    struct Case {
        const char* file;
        const char* key;
        const char* reason;  // empty: none
    } cases[] = {
        {"notes.pak", "ERRNAR", ""},
        {"loop.a", "ERRUNR", "symbolic links"},
        {"cut.pk3", "ERR303", "zip"},
        {"locked.pak", "ERRUNR", "Permission denied"},
    };
    for (const Case& c : cases) {
        if (privileged && std::string(c.file) == "locked.pak") continue;
        const std::string path = (dir / c.file).string();
        for (bool commandLine : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (commandLine ? " (command line)" : " (File > Open)"));
            // Cleared in each round, as the check below expects exactly one box and reads the
            // first.
            prompter.asked.clear();
            if (commandLine) {
                w.openHandler(QString::fromStdString(path));
            } else {
                prompter.files.push_back(std::filesystem::path(path));
                w.Action("Menu_Fichier_Ouvrir")->trigger();
            }
            EXPECT_EQ(w.Archive(), nullptr);
            ASSERT_EQ(prompter.Keys(), std::vector<std::string>{c.key});
            const foundation::Message& m = prompter.asked[0].message;
            EXPECT_EQ(m.path, path);
            const std::string text = foundation::MessageText(m);
            // The introduction carries its own line breaks, so finding it also proves that the
            // reason begins on a new line.
            const std::string intro = "\r\n" + foundation::GetLanguageText("ERRWHY") + "\r\n";
            // Looks at the first character: an empty reason means that the message must do without
            // the introduction altogether.
            if (*c.reason) {
                ASSERT_NE(text.find(intro), std::string::npos) << text;
                // The search begins at the introduction, so a matching word in our own sentence or
                // in the path does not count. Case is ignored because the words come from the
                // system or a library.
                EXPECT_NE(QString::fromStdString(text.substr(text.find(intro)))
                              .indexOf(QString::fromLatin1(c.reason), 0, Qt::CaseInsensitive),
                          -1)
                    << text;
            } else {
                EXPECT_EQ(text.find(intro), std::string::npos) << text;
            }
        }
    }
    // Eight attempts at most, two for each file, and not one may have taken a slot.
    EXPECT_EQ(ReadRecentSlots(), RecentSlots{});
}

TEST_F(OpenCommands, PakUnderAnUnknownExtensionShowsItsRootThroughTheSignatures) {
    WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "1");
    // The bytes are the same as in pak0.pak; only the extension differs, so the format has to be
    // found by the content.
    const std::string renamed = WritePak(dir / "pak0.xyz");
    OpenArchivePath(w, renamed);
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.Archive()->FormatTag, "PACK");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
}

// Shows `open` and reports the data line of the information window it
// brought up (empty when none came), closing that window.
QString InfosShownBy(const std::function<void()>& open) {
    QString seen;
    // The timer is started before open() is called. If the window runs an event loop of its own,
    // the timer fires inside that loop and closes it, which lets open() return; otherwise the call
    // to processEvents below gives it its turn.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "Infos" && top->isVisible()) {
                seen = top->findChild<QLabel*>("LblData")->text();
                top->close();
            }
    });
    open();
    // Also needed when no window came: the timer holds a reference to the local variable and must
    // have fired before the function returns.
    QApplication::processEvents();
    return seen;
}

TEST_F(OpenCommands, StatusProgressAndInformationClicks) {
    w.show();
    QLabel* panel = w.statusBar()->findChild<QLabel*>("nb");
    // With no archive a click on the panel brings up nothing, so the text stays empty.
    EXPECT_EQ(InfosShownBy([&] { QTest::mouseClick(panel, Qt::LeftButton); }), "");

    OpenArchivePath(w, pak);
    // This window counts the whole archive: all 3 entries and the 213 bytes of the file, where the
    // panel itself shows 2 objects and 6 bytes for the root folder.
    EXPECT_EQ(InfosShownBy([&] { QTest::mouseClick(panel, Qt::LeftButton); }), "3 objet(s) pour 213 octet(s)");
    EXPECT_EQ(InfosShownBy([&] { w.Action("Pop_Infos_Infos")->trigger(); }), "3 objet(s) pour 213 octet(s)");

    w.SetProgress(30);
    QTest::mouseClick(w.ProgressWidget(), Qt::LeftButton);
    // A click on the bar completes it, whatever it stood at; here it goes from 30 to 100.
    EXPECT_EQ(w.ProgressWidget()->Percent(), 100);
}

// Host file names are UTF-8 already and stored titles are converted once,
// where the driver reads them.
TEST_F(OpenCommands, RootTitlesAreConvertedOnce) {
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // "e" of "es" would become part of \xA9.
    const std::string accented = WritePak(dir / "donn\xC3\xA9" "es.pak");
    OpenArchivePath(w, accented);
    ASSERT_NE(w.Archive(), nullptr);
    ASSERT_EQ(w.IndexTree()->topLevelItemCount(), 1);
    EXPECT_EQ(w.IndexTree()->topLevelItem(0)->text(0), QString::fromUtf8("donn\xC3\xA9" "es.pak"));

    ByteWriter pod;
    // The entry's offset is the end of the directory: 4 for the count + 80 for the title + 32 for
    // the name + 4 + 4 = 124. The title holds one byte, E9, for the accented letter.
    pod.I32(1).Fixed("Donn\xE9" "es du jeu", 80).Fixed("a.txt", 32).I32(2).I32(124).Text("ab");
    pod.Save(dir / "t.pod");
    OpenArchivePath(w, (dir / "t.pod").string());
    ASSERT_NE(w.Archive(), nullptr);
    // E9 becomes the two bytes C3 A9. A second conversion would turn each of those into a
    // character of its own.
    EXPECT_EQ(w.IndexTree()->topLevelItem(0)->text(0), QString::fromUtf8("Donn\xC3\xA9" "es du jeu"));
}

// Every entry a driver lists can be reached through the tree: in a flat
// archive a name holding "\" lies in the root, and an unsorted directory is
// walked to its end for each folder.
TEST_F(OpenCommands, EveryListedEntryIsReachable) {
    ByteWriter sounds;
    for (const char* name : {"scream.wav", "door", "alien\\hiss.wav"})
        sounds.U16(1).ZText(name).Text("RIFF").I32(4).Text("WAVE");
    // This value stands where the next record's mark would be and ends the list.
    sounds.U16(0xFFFF);
    sounds.Save(dir / "common.ffl");
    OpenArchivePath(w, (dir / "common.ffl").string());
    ASSERT_NE(w.Archive(), nullptr);
    // All three are in the root, the one with the backslash included; read as a folder, it would
    // leave only two rows here.
    EXPECT_EQ(Rows(), 3);
    w.Action("refresh")->trigger();
    EXPECT_EQ(Rows(), 3);

    ByteWriter directory;
    // The folders come in the order a, b, a. A walk that stopped at the first entry of another
    // folder would list one row for "a" instead of two.
    directory.I32(0).I32(1).ZText("a\\x.txt").I32(2).I32(1).ZText("b\\y.txt").I32(4).I32(1).ZText("a\\z.txt");
    ByteWriter rffl;
    // The header gives the number of records, 3, and the size of the directory, which is why the
    // directory is built first.
    rffl.Text("RFFL").I32(0).I32(3).I32(static_cast<std::int32_t>(directory.Size())).I32(0);
    rffl.Text(directory.Bytes()).Text("vwxyz");
    rffl.Save(dir / "x.ffl");
    OpenArchivePath(w, (dir / "x.ffl").string());
    ASSERT_NE(w.Archive(), nullptr);
    SelectAndListFolder(w, "a");
    EXPECT_EQ(w.GetSelectedFolderKey(), "a");
    EXPECT_EQ(Rows(), 2);
}

// The open dialog's filters as Qt's own dialog reads them: the patterns it
// applies when each filter is chosen.
TEST_F(OpenCommands, OpenDialogFiltersReachQtWithTheirPatterns) {
    QFileDialog dialog;
    // Only Qt's own dialog has the file system model that the patterns are read from; a native one
    // would leave the lookup below with nullptr.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = foundation::QtPrompter::FilterText(OpenDialogFilters()).split(QStringLiteral(";;"));
    // The count fixes the last index used below: 94 filters end at 93.
    ASSERT_EQ(filters.size(), 94);
    dialog.setNameFilters(filters);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    auto patternsOf = [&](int index) {
        // Choosing a filter makes the dialog hand its patterns to the model, where they can be
        // read back. They are lowered before comparing, so the spelling in the filter does not
        // matter.
        dialog.selectNameFilter(filters[index]);
        QStringList patterns = model->nameFilters();
        for (QString& p : patterns) p = p.toLower();
        return patterns;
    };
    EXPECT_EQ(patternsOf(0), QStringList{QStringLiteral("*.*")});
    const QStringList first = patternsOf(1);
    EXPECT_TRUE(first.contains(QStringLiteral("*.mn3")));
    EXPECT_TRUE(first.contains(QStringLiteral("*.nob")));
    const QStringList second = patternsOf(2);
    EXPECT_EQ(second.first(), QStringLiteral("*.sni"));
    EXPECT_EQ(second.last(), QStringLiteral("*.zip"));
    const int descent3 = static_cast<int>(filters.indexOf(QRegularExpression(QStringLiteral("^Descent 3 HOG2.*"))));
    // A label that is not found gives -1, which must not be used as an index in the next lines.
    ASSERT_GE(descent3, 0);
    EXPECT_TRUE(filters[descent3].startsWith(QStringLiteral("Descent 3 HOG2 (*.MN3, *.HOG)")));
    // The label has a bracket of its own with two patterns and a comma, yet only *.mn3 takes
    // effect, so the bracket in the label is not the one that is read.
    EXPECT_EQ(patternsOf(descent3), QStringList{QStringLiteral("*.mn3")});
    const int revenant = static_cast<int>(filters.indexOf(QRegularExpression(QStringLiteral("^Revenant.*"))));
    EXPECT_EQ(patternsOf(revenant), (QStringList{QStringLiteral("*.rvi"), QStringLiteral("*.rvr"), QStringLiteral("*.rvm")}));
    // A label that ends with its own pattern is passed as it stands.
    EXPECT_EQ(filters.last(), QStringLiteral("Worms Armageddon DIR (*.DIR)"));
    EXPECT_EQ(patternsOf(93), QStringList{QStringLiteral("*.dir")});
}

TEST_F(OpenCommands, ARelativeCommandLinePathIsKeptAbsolute) {
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // first check, as a failing ASSERT leaves the test at once.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // Built from the current folder as the system reports it, which can differ from dir.Path()
    // when the temporary folder is reached through a link.
    const std::string absolute = (std::filesystem::current_path() / "pak0.pak").string();
    w.openHandler(QStringLiteral(" ./pak0.pak "));
    std::filesystem::current_path(before);
    ASSERT_NE(w.Archive(), nullptr);
    // The blanks and the "./" are gone, and the path still holds after the current folder has
    // changed back. The recent slot and the caption must carry the same absolute form.
    EXPECT_EQ(w.Archive()->ArchivePath, absolute);
    EXPECT_EQ(ReadRecentSlots()[0], absolute);
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Corvid Cratemax v4.22a - " + absolute));
}

}  // namespace
}  // namespace cvc::browser

// Extracting entries, folders and archives: progress, stopping, nothing selected and write failures.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "drivers/zip_archive.h"
#include "foundation/texts.h"
#include "testkit/window_waits.h"
#include "testkit/zip_fixture.h"

#include "entry_commands_support.h"

using namespace entry_commands_test;

TEST_F(EntryWindow, ExtractWholeArchiveAndSelection) {
    OpenPak({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP"}, {"maps/sub/x.bsp", "X"}, {"readme", "R"}});
    TempFolder target;
    prompter.files.push_back(target.Path());
    w->Action("Pop_Infos_Extract")->trigger();
    EXPECT_EQ(ReadFileBytes(target / "maps/sub/x.bsp"), "X");
    EXPECT_EQ(ReadFileBytes(target / "readme.raw"), "R");
    EXPECT_EQ(ReadFileBytes(target / "pak0.txt"), "hello");
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back().message.text.rfind(cvc::foundation::GetLanguageText("EXT001"), 0), 0u);
    // It says where the files went.
    EXPECT_NE(prompter.asked.back().message.text.find(target.Path().string()), std::string::npos)
        << prompter.asked.back().message.text;
    EXPECT_FALSE(w->IsLocked());
    EXPECT_FALSE(Enabled("stop"));
    EXPECT_TRUE(w->ContentList()->isEnabled());

    // A tree folder, with its sub-folders, below the chosen folder.
    SelectAndListFolder(*w, "maps");
    TempFolder folder;
    prompter.files.push_back(folder.Path());
    w->Action("Pop_ExtractDir_Extract")->trigger();
    EXPECT_EQ(ReadFileBytes(folder / "e1m1.bsp"), "BSP");
    EXPECT_EQ(ReadFileBytes(folder / "sub/x.bsp"), "X");
    EXPECT_FALSE(fs::exists(folder / "pak0.txt"));
    SelectAndListFolder(*w, "");

    // The selection, into a folder; a cancelled chooser writes nothing.
    Select({RowOf("pak0.txt"), RowOf("readme")}, false);
    TempFolder sel;
    std::size_t asked = prompter.asked.size();
    w->Action("Pop_EditM_Extract_Sans")->trigger();  // cancelled
    EXPECT_TRUE(fs::is_empty(sel.Path()));
    prompter.files.push_back(sel.Path());
    w->Action("Pop_EditM_Extract_Sans")->trigger();
    EXPECT_EQ(ReadFileBytes(sel / "pak0.txt"), "hello");
    EXPECT_EQ(ReadFileBytes(sel / "readme.raw"), "R");
    EXPECT_EQ(prompter.asked.size(), asked);  // all written: no box
}

// While a ZIP archive is extracted the panels name the entry on its way,
// with its size and the time left, and get their texts back at the end.
TEST_F(EntryWindow, ZipExtractionShowsTheEntryAndTheTimeLeft) {
    cvc::testkit::WriteZip(dir / "game.pk3", {{"maps/q3dm1.bsp", "IBSP"},
                                             {"scripts/secret.shader", "hidden", ZIP_EM_AES_256, "s3cret"},
                                             {"readme.txt", "R"}});
    // The password box comes up while that entry is being written.
    struct PanelReader : RecordingPrompter {
        MainWindow* w = nullptr;
        QString nb, taille;
        std::optional<std::string> AskPassword(const std::string& prompt, const std::string& entry,
                                               bool again) override {
            nb = w->Panel("nb");
            taille = w->Panel("taille");
            return RecordingPrompter::AskPassword(prompt, entry, again);
        }
    } reader;
    reader.w = w.get();
    w->OverridePrompter(&reader);
    for (const char* command : {"Pop_Infos_Extract", "Pop_ExtractDir_Extract"}) {
        SCOPED_TRACE(command);
        // Opened afresh, so that the password is asked again.
        cvc::foundation::NullProgress quiet;
        auto zip = cvc::drivers::OpenZIP({dir / "game.pk3", &quiet, nullptr});
        ASSERT_TRUE(zip.ok());
        ApplyHandMade(std::move(zip.archive()));
        const QString nb = w->Panel("nb");
        const QString taille = w->Panel("taille");
        if (std::string(command) == "Pop_ExtractDir_Extract")
            for (std::size_t n = 0; n < w->Archive()->folders.size(); ++n)
                if (w->Archive()->folders[n].Text == "scripts")
                    SelectAndListFolder(*w, cvc::drivers::FolderKey(*w->Archive(), n));
        TempFolder target;
        reader.files = {target.Path()};
        reader.passwords = {std::string("s3cret")};
        reader.nb.clear();
        w->Action(command)->trigger();
        EXPECT_EQ(reader.nb.toStdString(), cvc::foundation::GetLanguageText("EXT003") + " secret.shader");
        EXPECT_TRUE(reader.taille.startsWith(QString::fromStdString(
            "6 " + cvc::foundation::GetLanguageText("STAT20") + " (" + cvc::foundation::GetLanguageText("EXT004") + " 00:00:")))
            << reader.taille.toStdString();
        EXPECT_FALSE(ReadFileBytes(target.Path() / (std::string(command) == "Pop_Infos_Extract"
                                                        ? "scripts/secret.shader"
                                                        : "secret.shader"))
                         .empty());
        SelectAndListFolder(*w, "");
        EXPECT_EQ(w->Panel("nb"), nb);
        EXPECT_EQ(w->Panel("taille"), taille);
    }
    w->OverridePrompter(&prompter);
}

TEST_F(EntryWindow, ClosingTheWindowStopsAnExtraction) {
    OpenPak({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    TempFolder target;
    prompter.files.push_back(target.Path());
    // The close arrives while the first entry is on its way.
    QCoreApplication::postEvent(w.get(), new QCloseEvent);
    w->Action("Pop_Infos_Extract")->trigger();
    EXPECT_EQ(ReadFileBytes(target / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(target / "b.txt"));
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back().message.text.rfind(cvc::foundation::GetLanguageText("EXT005"), 0), 0u);
    EXPECT_EQ(w->ProgressWidget()->Percent(), 33);  // one of three, not filled
    EXPECT_FALSE(w->IsLocked());
    EXPECT_TRUE(w->isVisible());
    QApplication::processEvents();  // the close follows once the work has ended
    EXPECT_FALSE(w->isVisible());
}

// Escape stops each long extraction as the stop button does: the entry on
// its way is finished, the others are not written, the summary says the run
// was stopped and the bar stays where the run got to. With nothing running
// the key stops nothing and still cancels a label edit.
TEST_F(EntryWindow, EscapeStopsEachExtraction) {
    OpenPak({{"maps/a.bsp", "A"}, {"maps/b.bsp", "B"}, {"maps/c.bsp", "C"}, {"maps/d.bsp", "D"}});
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
    // Where the user's keys go: the focus, or the window when the lock took it.
    auto escape = [this] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w.get(), Qt::Key_Escape);
    };
    struct Case {
        const char* command;
        const char* listed;  // the tree folder selected
        bool selectAll;      // the list's rows selected
        const char* place;   // the written files' folder below the target
    } cases[] = {{"Pop_Infos_Extract", "", false, "maps"},
                 {"Pop_ExtractDir_Extract", "maps", false, ""},
                 {"Pop_EditM_Extract_Sans", "maps", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SelectAndListFolder(*w, c.listed);
        if (c.selectAll) Select({0, 1, 2, 3}, false);
        w->ContentList()->setFocus();
        TempFolder target;
        prompter.files.push_back(target.Path());
        prompter.asked.clear();
        // The key comes while the first entry is on its way.
        QTimer::singleShot(0, escape);
        w->Action(c.command)->trigger();
        EXPECT_EQ(cvc::testkit::NamesIn(target / c.place), std::vector<std::string>{"a.bsp"});
        EXPECT_EQ(ReadFileBytes(target / c.place / "a.bsp"), "A");
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].message.text.rfind(cvc::foundation::GetLanguageText("EXT005"), 0), 0u)
            << prompter.asked[0].message.text;
        EXPECT_EQ(w->ProgressWidget()->Percent(), 25);
        EXPECT_FALSE(w->IsLocked());
        EXPECT_FALSE(Enabled("stop"));
    }

    escape();
    EXPECT_FALSE(w->Progress().StopRequested());
    SelectAndListFolder(*w, "maps");
    Select({RowOf("b.bsp")});
    QTreeView* list = w->ContentList();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "renamed.bsp");
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.bsp", "b.bsp", "c.bsp", "d.bsp"}));
    EXPECT_EQ(ReadFileBytes(pak).find("renamed"), std::string::npos);
}


// With no entry selected (a click on the list's blank area, or the focus
// frame on a row that is not selected) the single-entry command, from the
// toolbar, the entry menu or called as such, shows no save dialog and writes
// nothing: it says that no entry is selected.
TEST_F(EntryWindow, ExtractingWithNoEntrySelectedWritesNothing) {
    OpenPak({{"pak0.txt", "hello"}, {"readme", "R"}});
    const fs::path existing = dir / "own.raw";
    cvc::testkit::WriteFileBytes(existing, "the user's own file");
    Select({RowOf("pak0.txt")});  // a click on an entry turns the toolbar's Extract on
    ASSERT_TRUE(Enabled("extract"));
    auto* selection = w->ContentList()->selectionModel();
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"toolbar", [&] { w->Action("extract")->trigger(); }},
        {"entry menu", [&] { w->Action("Pop_Edit_Extract_Sans")->trigger(); }},
        {"command", [&] { ExtractSelectedEntry(*w); }},
    };
    for (const auto& [how, run] : commands) {
        for (bool focusFrame : {false, true}) {
            SCOPED_TRACE(std::string(how) + (focusFrame ? ", focus frame on a row" : ", blank area"));
            selection->clearSelection();
            selection->setCurrentIndex(focusFrame ? w->ContentModel()->index(RowOf("readme"), 0) : QModelIndex(),
                                       QItemSelectionModel::NoUpdate);
            prompter.files = {existing};
            prompter.asked.clear();
            run();
            EXPECT_EQ(prompter.files.size(), 1u) << "a save dialog was shown";
            EXPECT_EQ(ReadFileBytes(existing), "the user's own file");
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_EQ(prompter.asked[0].message.key, "EXTNOE");
            EXPECT_EQ(prompter.asked[0].message.icon, cvc::foundation::Icon::Information);
        }
    }
    prompter.files.clear();
}

TEST_F(EntryWindow, AnExtractionThatCannotWriteSaysWhereAndWhy) {
    OpenPak({{"pak0.txt", "hello"}});
    Select({RowOf("pak0.txt")});
    // A file stands where the target's folder should be.
    cvc::testkit::WriteFileBytes(dir / "blocker", "x");
    const fs::path target = dir / "blocker" / "pak0.txt";
    prompter.files.push_back(target);
    w->Action("Pop_Edit_Extract_Sans")->trigger();
    ASSERT_EQ(prompter.asked.size(), 1u);
    const auto& m = prompter.asked[0].message;
    EXPECT_EQ(m.title, "Corvid Cratemax v4.22 - Extraction");
    EXPECT_EQ(m.path, target.string());
    const std::string text = cvc::foundation::MessageText(m);
    EXPECT_EQ(text.rfind("L'extraction a échoué.", 0), 0u) << text;
    // The system's words stand on a line of their own, below ours.
    const std::string intro = "\r\n\r\n" + cvc::foundation::GetLanguageText("ERRWHY") + "\r\n";
    ASSERT_NE(text.find(intro), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory", text.find(intro)), std::string::npos) << text;
    EXPECT_EQ(text.find("Main:"), std::string::npos) << text;  // no procedure name
}

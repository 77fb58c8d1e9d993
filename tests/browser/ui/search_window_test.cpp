/*
 * Checks the search window against the main window's list: a search replaces the listed rows, and
 * the tests compare those rows, the status text and the panels. Archives are either built in
 * memory as bare entries or written as real ZIP files and opened. The search text and the case
 * option live in the stored settings, which a new search window reads when it is built, so the
 * fixture resets them before each test. Where the window is opened modally, the checks run from a
 * timer armed beforehand.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "browser/ui/search_window.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/mounts.h"
#include "testkit/window_waits.h"
#include "testkit/zip_fixture.h"

namespace cvc::browser {
namespace {

using foundation::ReadUserKey;
using foundation::SettingsPath;
using foundation::WriteUserKey;

// Entries only, with no file behind them, which is enough for a search by name. The sizes 5, 7 and
// 1 feed the total in the size panel. The tag is a parameter because it decides whether the folder
// part of a name is searched.
OpenArchive Textures(const std::string& tag) {
    OpenArchive a;
    a.ArchivePath = "/games/tex.pak";
    a.FormatTag = tag;
    a.separator = '/';
    a.entries = {{"textures/WALL02.WAL", 5, 12}, {"textures/wall01.wal", 7, 17}, {"wall.txt", 1, 24}};
    return a;
}

struct SearchWindow : ::testing::Test {
    MainWindow w;
    void SetUp() override {
        // A search stores its text and case option, so without this reset one test's search would
        // fill the next test's window.
        WriteUserKey(SettingsPath("\\Options"), "Srch_String", "");
        WriteUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", "0");
        WriteUserKey(SettingsPath("\\Options"), "NoSearchSound", "1");
    }
    QString Status(Rechercher& r) { return r.findChild<QLabel*>("StatusPanel1")->text(); }
    // Names in the order of the list; a caller that does not care about the order sorts them.
    QStringList Listed() {
        QStringList names;
        for (int row = 0; row < w.ContentModel()->rowCount(); ++row)
            names << QString::fromStdString(w.ContentModel()->RowAt(row).text);
        return names;
    }
};

TEST_F(SearchWindow, FindsByFileNameWithAndWithoutCase) {
    w.ApplyArchive(Textures("PACK"));
    Rechercher r(w);
    EXPECT_EQ(r.windowTitle(), "Rechercher");
    auto* text = r.findChild<QLineEdit*>("TxtSearch");
    auto* go = r.findChild<QPushButton*>("CmdSearch");
    auto* exact = r.findChild<QCheckBox*>("OptCaseSensitive");
    ASSERT_TRUE(text && go && exact);
    EXPECT_EQ(go->text(), "Go!");
    EXPECT_FALSE(go->isEnabled());
    // Blanks alone count as no text, so the button stays disabled.
    text->setText("   ");
    EXPECT_FALSE(go->isEnabled());

    text->setText("WALL0");
    EXPECT_TRUE(go->isEnabled());
    go->click();
    // "WALL0" matches WALL02.WAL and wall01.wal with case ignored, and wall.txt has no "0" after
    // "wall". Their sizes give 5 + 7 = 12 for the size panel.
    EXPECT_EQ(w.ContentModel()->rowCount(), 2);
    EXPECT_EQ(Status(r), "2 objet(s) trouvé(s)!");
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
    EXPECT_EQ(w.Panel("taille"), "12 octet(s)");

    exact->setChecked(true);
    // Ticking the box is followed by a new search; wall01.wal then drops out, as its letters are
    // small.
    go->click();
    EXPECT_EQ(w.ContentModel()->rowCount(), 1);
    EXPECT_EQ(w.ContentModel()->RowAt(0).text, "WALL02.WAL");

    text->setText("nothing");
    go->click();
    EXPECT_EQ(Status(r), "Aucun objet(s) trouvé(s)!");
    // A search without result empties the list rather than leaving the previous rows there.
    EXPECT_EQ(w.ContentModel()->rowCount(), 0);
}

TEST_F(SearchWindow, TextAndCaseOptionPersist) {
    w.ApplyArchive(Textures("KSGRP"));
    {
        Rechercher r(w);
        r.findChild<QLineEdit*>("TxtSearch")->setText("textures");
        r.findChild<QCheckBox*>("OptCaseSensitive")->setChecked(true);
        // Names with "/" are searched whole outside PACK and ZIP.
        r.Search();
        // "textures" occurs in the folder part of two entries and in no file name, so two rows
        // show that whole names were compared.
        EXPECT_EQ(w.ContentModel()->rowCount(), 2);
    }
    // Read once the first window is gone, so the values come from the settings and not from a live
    // control.
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_String", ""), "textures");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", ""), "1");
    Rechercher again(w);
    EXPECT_EQ(again.findChild<QLineEdit*>("TxtSearch")->text(), "textures");
    EXPECT_TRUE(again.findChild<QCheckBox*>("OptCaseSensitive")->isChecked());
    EXPECT_TRUE(again.findChild<QPushButton*>("CmdSearch")->isEnabled());

    // A hand-edited case option counts by its rounded number.
    for (auto [stored, checked] : {std::pair{"0.5", false}, std::pair{"2", true}, std::pair{"1e400", false}}) {
        // "0.5" counts as 0 and leaves the box clear, "2" is not zero and ticks it, and "1e400" is
        // beyond the range of a double and leaves it clear. A new window is needed for each value,
        // since the option is read on opening.
        WriteUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", stored);
        Rechercher r(w);
        EXPECT_EQ(r.findChild<QCheckBox*>("OptCaseSensitive")->isChecked(), checked) << stored;
    }
}

// The window opens again with the last search selected and the focus in it:
// what the user types replaces it rather than being added to it.
TEST_F(SearchWindow, ReopensWithTheLastSearchSelected) {
    w.ApplyArchive(Textures("PACK"));
    w.show();
    WriteUserKey(SettingsPath("\\Options"), "Srch_String", "textures");
    QString selected, typed;
    // Armed first because ShowRechercher returns only after the window closes. The lambda
    // therefore has to close the window on its failure path too, or the test would hang.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<Rechercher*>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the search window did not open";
            return;
        }
        if (!QTest::qWaitForWindowActive(window, cvc::testkit::kWindowDeadlineMs)) {
            ADD_FAILURE() << "the search window did not become the active one";
            window->close();
            return;
        }
        auto* text = window->findChild<QLineEdit*>("TxtSearch");
        // Taken before typing, which replaces the selection.
        selected = text->selectedText();
        // keyClicks would deliver the keys to the field even without the focus, so the focus is
        // checked first; if it is elsewhere, the text stays "textures" and the test fails.
        if (QApplication::focusWidget() == text) QTest::keyClicks(text, "wall0");
        typed = text->text();
        window->close();
    });
    ShowRechercher(w);
    EXPECT_EQ(selected, "textures");
    EXPECT_EQ(typed, "wall0");
    // The search button is never clicked here, yet the typed text is stored.
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_String", ""), "wall0");
}

// Names of other scripts than the code page's, from a ZIP whose names carry
// the UTF-8 flag beside one in the code page, are found by what the list
// shows, with and without case.
TEST_F(SearchWindow, FindsUtf8AndCodePageNamesOfAZipAsListed) {
    testkit::TempFolder dir;
    const auto zip = dir / "names.zip";
    const std::vector<std::string> utf8 = {"docs/日本語.txt", "docs/Ελληνικά.txt", "Łódź.txt", "docs/Café.txt",
                                           "Привет.txt"};
    // The byte E9 is é in the code page; this name is not marked as UTF-8 below.
    std::vector<testkit::ZipItem> items = {{"caf\xE9.txt", "1"}};
    for (const auto& name : utf8) items.push_back({name, "22"});
    testkit::WriteZip(zip, items);
    for (const auto& name : utf8) testkit::MarkUtf8(zip, name);
    OpenArchivePath(w, zip.string());
    ASSERT_NE(w.Archive(), nullptr);
    ASSERT_EQ(w.Archive()->FormatTag, "ZIP");

    Rechercher r(w);
    auto* text = r.findChild<QLineEdit*>("TxtSearch");
    auto* exact = r.findChild<QCheckBox*>("OptCaseSensitive");
    // A space separates alternatives: "Ł é" finds Łódź.txt by its first part and both spellings of
    // café by its second. Expected names carry no "docs/", because the list shows file names.
    struct Case {
        const char* typed;
        bool caseSensitive;
        QStringList found;
    };
    for (const Case& c : std::vector<Case>{
             {"日本語", false, {"日本語.txt"}},
             {"ελληνικά", false, {"Ελληνικά.txt"}},
             {"ελληνικά", true, {}},
             {"ΕΛΛΗΝΙΚΆ", false, {"Ελληνικά.txt"}},
             {"привет", false, {"Привет.txt"}},
             // A letter outside the code page neither stands for every
             // other one nor misses its capital.
             {"ł", false, {"Łódź.txt"}},
             {"?", false, {}},
             {"CAFÉ", false, {"Café.txt", "café.txt"}},
             {"café", true, {"café.txt"}},
             {"Ł é", true, {"Café.txt", "café.txt", "Łódź.txt"}},
         }) {
        text->setText(QString::fromUtf8(c.typed));
        exact->setChecked(c.caseSensitive);
        r.Search();
        QStringList found = Listed();
        // Both sides are sorted, so the order of the rows is not part of the check.
        found.sort();
        QStringList expected = c.found;
        expected.sort();
        const std::string what = std::string(c.typed) + (c.caseSensitive ? " (case)" : "");
        EXPECT_EQ(found.join(" | ").toStdString(), expected.join(" | ").toStdString()) << what;
        EXPECT_EQ(Status(r).toStdString(), c.found.isEmpty() ? std::string("Aucun objet(s) trouvé(s)!")
                                                             : std::to_string(c.found.size()) + " objet(s) trouvé(s)!")
            << what;
    }
}

// Info-ZIP's zip on Linux writes UTF-8 names without the flag (made on Unix,
// with a Unicode path field): found as listed too.
TEST_F(SearchWindow, FindsTheNamesOfAZipMadeByZip) {
    if (!testkit::Found("zip")) GTEST_SKIP() << "zip is missing";
    testkit::TempFolder dir;
    std::filesystem::create_directories(dir / "in");
    // lodz.txt is the near miss: it must not be found by a letter with an accent.
    testkit::WriteFileBytes(dir / "in" / "Łódź.txt", "1");
    testkit::WriteFileBytes(dir / "in" / "lodz.txt", "2");
    testkit::WriteFileBytes(dir / "in" / "Привет.txt", "3");
    // Changing into the folder first keeps its path out of the stored names, and the archive is
    // written one level up, outside the folder being packed.
    const std::string command = "cd '" + (dir / "in").string() + "' && zip -q ../made.zip *.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    OpenArchivePath(w, (dir / "made.zip").string());
    ASSERT_NE(w.Archive(), nullptr);

    Rechercher r(w);
    // The capital is typed while the name has the small letter, so the match needs case folding
    // outside the code page.
    r.findChild<QLineEdit*>("TxtSearch")->setText(QString::fromUtf8("Ź"));
    r.Search();
    EXPECT_EQ(Listed(), QStringList{QString::fromUtf8("Łódź.txt")});
}

}  // namespace
}  // namespace cvc::browser

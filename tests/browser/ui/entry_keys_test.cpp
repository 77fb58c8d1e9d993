// The list's keys and their menus, and which entry they act on after an edit.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "testkit/current_row.h"
#include "testkit/window_waits.h"

#include "entry_commands_support.h"

using namespace entry_commands_test;

// The keys of an editable archive's list, pressed as the user presses them.
TEST_F(EntryWindow, KeysOfTheListAndTheirMenus) {
    OpenPak({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP"}, {"maps/x.bsp", "X"}});
    struct SaveCounter : RecordingPrompter {
        int saves = 0;
        std::optional<fs::path> SaveFile(const cvc::foundation::FileDialogRequest& r) override {
            ++saves;
            return RecordingPrompter::SaveFile(r);
        }
    } counting;
    w->OverridePrompter(&counting);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
    QTreeView* list = w->ContentList();
    auto focusOn = [&](const std::string& name) {
        Select({RowOf(name)});
        list->setFocus();
        QApplication::processEvents();
    };

    // F2, a new name, Return: the entry is renamed and nothing else runs,
    // also while another window is the active one (a message box just closed
    // without the window manager giving the focus back).
    SelectAndListFolder(*w, "maps");
    QWidget other;
    const struct {
        bool otherActive;
        const char* from;
        const char* to;
    } renames[] = {{false, "x.bsp", "y.bsp"}, {true, "y.bsp", "x.bsp"}};
    for (const auto& r : renames) {
        QWidget* active = r.otherActive ? &other : static_cast<QWidget*>(w.get());
        active->show();
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active, cvc::testkit::kWindowDeadlineMs));
        focusOn(r.from);
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(w->focusWidget());
        ASSERT_NE(editor, nullptr) << r.to;
        editor->selectAll();
        QTest::keyClicks(editor, r.to);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", r.to})) << r.to;
        EXPECT_EQ(counting.saves, 0) << r.to;
        EXPECT_TRUE(counting.asked.empty()) << r.to;
    }
    other.hide();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));

    // Delete asks first; No keeps the entry, Yes removes it.
    focusOn("x.bsp");
    counting.answers = {Answer::No};
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(counting.Keys(), std::vector<std::string>{"DEL001"});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", "x.bsp"}));
    focusOn("x.bsp");
    counting.answers = {Answer::Yes};
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Listed(), std::vector<std::string>{"e1m1.bsp"});

    // Backspace lists the folder above; at the root it stays there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(w->GetSelectedFolderKey(), "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"pak0.txt"}));
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(w->GetSelectedFolderKey(), "");

    // The menus show the keys; Ctrl+F opens the search as Ctrl+S does.
    const std::pair<const char*, QKeySequence> shown[] = {{"Pop_Edit_Rename", QKeySequence(Qt::Key_F2)},
                                                          {"Pop_Edit_Remove", QKeySequence(Qt::Key_Delete)},
                                                          {"Menu_Search", QKeySequence(Qt::CTRL | Qt::Key_S)}};
    for (const auto& [name, key] : shown) {
        EXPECT_EQ(w->Action(name)->shortcut(), key) << name;
        EXPECT_TRUE(w->Action(name)->isShortcutVisibleInContextMenu()) << name;
    }
    for (QKeyCombination keys : {Qt::CTRL | Qt::Key_F, Qt::CTRL | Qt::Key_S}) {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
        list->setFocus();
        bool searched = false;
        QTimer::singleShot(0, [&searched] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "Rechercher" && top->isVisible()) {
                    searched = true;
                    top->close();
                }
        });
        QTest::keyClick(list, keys.key(), keys.keyboardModifiers());
        EXPECT_TRUE(searched) << QKeySequence(keys).toString().toStdString();
    }
    w->OverridePrompter(&prompter);
}

// After a rename or a removal the list's keys act at once, with no arrow key
// first: the renamed entry (or, when the name is refused, the entry under
// its old name) is current and selected alone; after a removal the entry
// that followed the first removed one is, the one before it when the last
// went, and none when nothing is left.
TEST_F(EntryWindow, AfterAnEditTheListsKeysActOnTheEditedEntry) {
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
    QTreeView* list = w->ContentList();
    // The current row's text when it is the one row selected.
    auto current = [&] { return cvc::testkit::CurrentRowText(*w, list); };
    auto renameByKeys = [&](const char* typed) {
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor) return false;
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        return true;
    };
    auto removeByKey = [&] {
        prompter.answers = {Answer::Yes};
        QTest::keyClick(list, Qt::Key_Delete);
    };

    OpenPak({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
    Select({RowOf("b.txt")});
    list->setFocus();
    ASSERT_TRUE(renameByKeys("bee.txt"));
    EXPECT_EQ(current(), "bee.txt");
    ASSERT_TRUE(renameByKeys("a.txt"));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"PAK955"});
    EXPECT_EQ(current(), "bee.txt");
    ASSERT_TRUE(renameByKeys("b.txt"));
    EXPECT_EQ(current(), "b.txt");

    const std::pair<std::vector<std::string>, const char*> removals[] = {
        {{"a.txt", "c.txt", "d.txt"}, "c.txt"},  // the next one
        {{"a.txt", "d.txt"}, "d.txt"},
        {{"a.txt"}, "a.txt"},  // the last went: the one before
        {{}, "(none)"},
    };
    for (const auto& [left, after] : removals) {
        SCOPED_TRACE(after);
        removeByKey();
        EXPECT_EQ(Listed(), left);
        EXPECT_EQ(current(), after);
    }

    // Several removed at once: the entry that followed the first of them.
    struct Case {
        std::vector<std::string> removed;
        const char* after;
    } cases[] = {
        {{"b.txt", "c.txt"}, "d.txt"},
        {{"a.txt", "c.txt"}, "b.txt"},
        {{"c.txt", "d.txt"}, "b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        OpenPak({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
        Select({RowOf(c.removed[0]), RowOf(c.removed[1])});
        list->setFocus();
        removeByKey();
        EXPECT_EQ(Listed().size(), 2u);
        EXPECT_EQ(current(), c.after);
    }

    // F2 renames the focused row, selected or not.
    auto* selection = list->selectionModel();
    selection->clearSelection();
    selection->setCurrentIndex(w->ContentModel()->index(RowOf("a.txt"), 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "a.txt");
    QTest::keyClick(editor, Qt::Key_Escape);
}

// A rename starts with the name before its extension selected, in both faces
// of the list, so that a name typed at once keeps the entry's type.
TEST_F(EntryWindow, ARenameSelectsTheNameBeforeItsExtension) {
    // The whole names that a driver's own rows show hold folders too.
    const std::pair<const char*, const char*> stems[] = {
        {"gfx/c.jpg", "gfx/c"}, {"gfx\\c.jpg", "gfx\\c"}, {"gfx.d/readme", "gfx.d/readme"},
        {"gfx/.hidden", "gfx/.hidden"}, {"a.b.c", "a.b"}, {"name.", "name"}, {"", ""}};
    for (const auto& [name, stem] : stems)
        EXPECT_EQ(QString(name).left(RenameSelectionLength(name)).toStdString(), stem) << name;

    struct Case {
        const char* name;
        const char* selected;
        const char* typed;
        const char* renamed;
    };
    const Case cases[] = {
        {"c.jpg", "c", "cover", "cover.jpg"},
        {"data.tar.gz", "data.tar", "d", "d.gz"},
        {".hidden", ".hidden", ".seen", ".seen"},
        {"README", "README", "NOTES", "NOTES"},
    };
    for (const char* mode : {"list4", "list2"}) {
        SCOPED_TRACE(mode);
        OpenPak({{"c.jpg", "c"}, {"data.tar.gz", "t"}, {".hidden", "h"}, {"README", "r"}});
        w->Action(mode)->trigger();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
        QAbstractItemView* view = w->ContentView();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Select({RowOf(c.name)});
            view->setFocus();
            QTest::keyClick(view, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->text().toStdString(), c.name);
            EXPECT_EQ(editor->selectedText().toStdString(), c.selected);
            QTest::keyClicks(editor, c.typed);
            QTest::keyClick(editor, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto listed = Listed();
                    return std::find(listed.begin(), listed.end(), c.renamed) != listed.end();
                },
                cvc::testkit::kWindowDeadlineMs));
        }
    }
}

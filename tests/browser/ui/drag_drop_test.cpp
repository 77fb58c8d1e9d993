/*
 * Exercises dragging entries out of the main window's list and dropping files into it, against a
 * three-entry PAK written to a temporary folder. A test marks rows and asks DragOutData for the
 * files to hand over, passes local file URLs to DropFiles, or sends Qt drop events to the list's
 * viewport. Results are read back from the PAK's bytes, the archive in memory, the list model and
 * the messages a recording prompter caught. The DisableCreate user key is shared state: the
 * fixture allows creation before building the window and forbids it again afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTreeView>
#include <optional>

#include "browser/entry_editing.h"
#include "testkit/pak_fixture.h"
#include "browser/ui/drag_drop.h"
#include "foundation/texts.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"

using namespace cvc::browser;
using cvc::testkit::PakBytes;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

// Each test gets its own window on a fresh PAK with the root listed: readme and other.txt are
// rows, while maps/e1m1.bsp appears only once maps is listed.
class DragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "0");
        w = std::make_unique<MainWindow>();
        w->OverridePrompter(&prompter);
        cvc::testkit::WriteFileBytes(pak, PakBytes({{"readme", "R"}, {"maps/e1m1.bsp", "BSP"}, {"other.txt", "O"}}));
        auto a = ReopenPak(pak.string(), w->Progress(), nullptr);
        // A fatal failure here makes GoogleTest skip the test body, yet TearDown still runs and
        // puts the key back.
        ASSERT_TRUE(a.ok());
        w->ApplyArchive(std::move(a.value()));
        SelectAndListFolder(*w, "");
    }
    void TearDown() override {
        // The window goes while the prompter it points to and the folder holding its archive still
        // exist.
        w.reset();
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    }
    // Marks rows by their shown text, in row order whatever the order of the names. A name without
    // a row is passed over silently, and an empty list just clears the selection. The current row
    // is not moved and no click is emitted.
    void Select(std::initializer_list<std::string> names) {
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r)
            for (const auto& n : names)
                if (w->ContentModel()->RowAt(r).text == n)
                    sel->select(w->ContentModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    TempFolder dir;
    fs::path pak = dir / "pak0.pak";
    cvc::testkit::RecordingPrompter prompter;
    std::unique_ptr<MainWindow> w;
};

}  // namespace

TEST_F(DragDrop, DragOutOffersFilesWrittenBeforehand) {
    Select({"readme"});
    std::unique_ptr<QMimeData> one(DragOutData(*w));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->hasFormat("text/uri-list"));
    ASSERT_EQ(one->urls().size(), 1);
    const fs::path file = one->urls().front().toLocalFile().toStdString();
    EXPECT_EQ(file, cvc::foundation::TempDirPath() / "readme");  // one entry keeps its own name
    EXPECT_EQ(ReadFileBytes(file), "R");

    Select({"readme", "other.txt"});
    std::unique_ptr<QMimeData> two(DragOutData(*w));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->urls().size(), 2);
    // The files come in list order, not in the order named above. With several files the one
    // without an extension gets .raw, unlike the single drag.
    EXPECT_EQ(fs::path(two->urls()[0].toLocalFile().toStdString()).filename(), "other.txt");
    EXPECT_EQ(fs::path(two->urls()[1].toLocalFile().toStdString()).filename(), "readme.raw");

    Select({});
    // Nothing selected gives a null pointer rather than empty mime data, so a caller has to test
    // for it.
    EXPECT_EQ(DragOutData(*w), nullptr);
}

TEST_F(DragDrop, DroppedFilesJoinTheSelectedFolder) {
    cvc::testkit::WriteFileBytes(dir / "A.txt", "aaa");
    cvc::testkit::WriteFileBytes(dir / "my b.txt", "bb");
    SelectAndListFolder(*w, "maps");
    ASSERT_TRUE(DropFiles(*w, {QUrl::fromLocalFile(QString::fromStdString((dir / "A.txt").string())),
                               QUrl::fromLocalFile(QString::fromStdString((dir / "my b.txt").string()))}));
    EXPECT_EQ(w->GetSelectedFolderKey(), "maps");
    std::vector<std::string> names;
    for (const auto& e : w->Archive()->entries) names.push_back(e.Name);
    // Names change on the way in: the selected folder goes in front, capitals become small and a
    // space becomes an underscore, so "my b.txt" is stored as maps/my_b.txt. The entries stand in
    // name order.
    EXPECT_EQ(names, (std::vector<std::string>{"maps/a.txt", "maps/e1m1.bsp", "maps/my_b.txt", "other.txt", "readme"}));
    EXPECT_EQ(w->ContentModel()->rowCount(), 3);

    // Creation switched off: a drop is not taken and the file stays as it is.
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    const std::string before = ReadFileBytes(pak);
    // The window was built while creation was allowed, so this refusal shows that the key is
    // looked at again later.
    EXPECT_FALSE(DropFiles(*w, {QUrl::fromLocalFile(QString::fromStdString((dir / "A.txt").string()))}));
    EXPECT_EQ(ReadFileBytes(pak), before);
}

// After a drop the first file dropped is the list's current row, selected
// alone, whichever row its name sorts to.
TEST_F(DragDrop, TheFirstDroppedFileIsTheCurrentRow) {
    cvc::testkit::WriteFileBytes(dir / "A.txt", "aaa");
    cvc::testkit::WriteFileBytes(dir / "my b.txt", "bb");
    // "my b.txt" is dropped first although a.txt sorts ahead of it, so choosing the topmost new
    // row would fail here.
    ASSERT_TRUE(DropFiles(*w, {QUrl::fromLocalFile(QString::fromStdString((dir / "my b.txt").string())),
                               QUrl::fromLocalFile(QString::fromStdString((dir / "A.txt").string()))}));
    const QModelIndex current = w->ContentList()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(w->ContentModel()->RowAt(current.row()).text, "my_b.txt");
    const QModelIndexList selected = w->ContentList()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), current.row());
}

// Files that add nothing are named in one box, and the drag source is told
// that nothing was copied.
TEST_F(DragDrop, RefusedFilesAreReportedAndTheSourceToldTheTruth) {
    // Three different reasons to refuse: readme is already an entry, 60 letters exceed the 55 a
    // PAK name can have, and a folder is not a file.
    cvc::testkit::WriteFileBytes(dir / "readme", "again");
    const std::string longName(60, 'n');
    cvc::testkit::WriteFileBytes(dir / longName, "long");
    fs::create_directory(dir / "folder");
    auto url = [&](const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString((dir / name).string())); };
    const std::string before = ReadFileBytes(pak);

    // A drop as the platform delivers it: the drag enters the list, then drops.
    auto dropOnList = [&](QMimeData& data, QDropEvent& drop) {
        // The events only borrow the mime data, so the caller's object must outlive both calls.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->ContentList()->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        // sendEvent delivers before it returns and leaves the event to its owner, so the caller
        // can read the list's answer from drop.
        QApplication::sendEvent(w->ContentList()->viewport(), &drop);
    };
    QMimeData refused;
    refused.setUrls({url("readme"), url(longName), url("folder")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    dropOnList(refused, drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    EXPECT_EQ(ReadFileBytes(pak), before);
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"DRP001"});
    const std::string box = cvc::foundation::MessageItems(prompter.asked[0].message);
    for (const std::string& name : {std::string("readme"), longName, std::string("folder")})
        EXPECT_NE(box.find((dir / name).string() + ":"), std::string::npos) << name;

    cvc::testkit::WriteFileBytes(dir / "fresh.txt", "new");
    // The recorder keeps adding messages, so the earlier DRP001 must go before the next count.
    prompter.asked.clear();
    QMimeData mixed;
    mixed.setUrls({url("fresh.txt"), url("folder")});
    QDropEvent partly(QPointF(5, 5), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    dropOnList(mixed, partly);
    // One file taken is enough for the drop to count as a copy; the folder left out is still
    // reported.
    EXPECT_TRUE(partly.isAccepted());
    EXPECT_EQ(partly.dropAction(), Qt::CopyAction);
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"DRP001"});
    // The three original entries plus fresh.txt.
    EXPECT_EQ(w->Archive()->entries.size(), 4u);
}

// Files dropped whose names the archive holds already: the box gives the
// headline the add window gives and names the entries, in the user's
// language; a drop that also left a file out for another reason lists each
// file with its reason, the taken entry named there too.
TEST_F(DragDrop, TakenNamesAreSaidAsTheAddWindowSaysThem) {
    // A separate folder lets the files bear names the archive already has; the folder itself later
    // serves as the item that cannot be added.
    fs::create_directory(dir / "in");
    cvc::testkit::WriteFileBytes(dir / "in" / "E1M1.BSP", "again");
    cvc::testkit::WriteFileBytes(dir / "in" / "readme", "again");
    auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString((dir / "in" / name).string()));
    };
    // E1M1.BSP collides only while maps is selected, since its stored name would be maps/e1m1.bsp.
    SelectAndListFolder(*w, "maps");
    const std::string before = ReadFileBytes(pak);
    // Each turn must end as it began, with E1M1.BSP in place and maps selected, or the second
    // language would meet other collisions.
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "in English" : "in French");
        std::optional<cvc::testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        // Fetched after the language is chosen, so the expected words are in this turn's language.
        const std::string one = cvc::foundation::GetLanguageText("ADD911");
        const std::string several = cvc::foundation::GetLanguageText("ADD912");
        prompter.asked.clear();
        EXPECT_FALSE(DropFiles(*w, {url("E1M1.BSP")}));
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ADD911"});
        // Title and line break go in front so that the search below can tie the headline to the
        // start of a line.
        std::string shown = cvc::foundation::MessageTitle(prompter.asked[0].message) + "\n" +
                            cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_NE(shown.find("\n" + one + "\r\n\r\nmaps/e1m1.bsp"), std::string::npos) << shown;
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;

        // Both below the root: both names taken, both named.
        SelectAndListFolder(*w, "");
        prompter.asked.clear();
        // At the root e1m1.bsp would be a new name and be added; as other.txt the file meets a
        // taken one.
        fs::rename(dir / "in" / "E1M1.BSP", dir / "in" / "other.txt");
        EXPECT_FALSE(DropFiles(*w, {url("readme"), url("other.txt")}));
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ADD912"});
        shown = cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_EQ(shown, several);
        // Named in the order dropped, not in the archive's order.
        EXPECT_EQ(cvc::foundation::MessageItems(prompter.asked[0].message), "readme\r\nother.txt");
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;

        // With a folder among them: each file with its reason.
        prompter.asked.clear();
        EXPECT_FALSE(DropFiles(*w, {url("readme"), QUrl::fromLocalFile(QString::fromStdString((dir / "in").string()))}));
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"DRP001"});
        const std::string items = cvc::foundation::MessageItems(prompter.asked[0].message);
        EXPECT_NE(items.find((dir / "in" / "readme").string() + ": " + one + " (readme)"), std::string::npos) << items;
        EXPECT_EQ(cvc::testkit::ForeignTexts(items), std::vector<std::string>{}) << items;

        // Undoes the rename for the next turn.
        fs::rename(dir / "in" / "other.txt", dir / "in" / "E1M1.BSP");
        SelectAndListFolder(*w, "maps");
    }
    // No drop above was taken, so one comparison after both languages covers them all.
    EXPECT_EQ(ReadFileBytes(pak), before);
}

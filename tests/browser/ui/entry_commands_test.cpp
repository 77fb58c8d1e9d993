#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <optional>

#include "browser/entry_editing.h"
#include "drivers/pak_editing.h"
#include "browser/listing.h"
#include "testkit/current_row.h"
#include "testkit/pak_fixture.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "drivers/zip_archive.h"
#include "foundation/common.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"
#include "testkit/zip_fixture.h"

using namespace cvc::browser;
using cvc::foundation::Answer;
using cvc::testkit::PakBytes;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

// Receives what the window hands to the desktop's opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

class EntryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "0");
        w = std::make_unique<MainWindow>();
        w->OverridePrompter(&prompter);
        w->resize(800, 600);
        w->show();
        // Whatever applications this machine's desktop has, the view command
        // goes to the desktop's opener, which the tests catch.
        desktop = Desktop();
        Desktop().hasApplication = [](const QString&) { return std::optional<bool>(); };
    }
    void TearDown() override {
        Desktop() = desktop;
        w.reset();
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    }
    void OpenPak(const std::vector<cvc::testkit::PakItem>& items) {
        cvc::testkit::WriteFileBytes(pak, PakBytes(items));
        auto a = ReopenPak(pak.string(), w->Progress(), nullptr);
        ASSERT_TRUE(a.ok());
        w->ApplyArchive(std::move(a.value()));
        SelectAndListFolder(*w, "");
    }
    void ApplyHandMade(OpenArchive a) {
        w->ApplyArchive(std::move(a));
        SelectAndListFolder(*w, "");
    }
    int RowOf(const std::string& text) {
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r)
            if (w->ContentModel()->RowAt(r).text == text) return r;
        ADD_FAILURE() << text;
        return -1;
    }
    void Select(std::initializer_list<int> rows, bool click = true) {
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(w->ContentModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QModelIndex first = w->ContentModel()->index(*rows.begin(), 0);
        sel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        if (click) emit w->ContentList()->clicked(first);
    }
    bool Shown(const char* name) { return w->Action(name)->isVisible(); }
    bool Enabled(const char* name) { return w->Action(name)->isEnabled(); }
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r) out.push_back(w->ContentModel()->RowAt(r).text);
        return out;
    }

    TempFolder dir;
    fs::path pak = dir / "pak0.pak";
    RecordingPrompter prompter;
    std::unique_ptr<MainWindow> w;
    DesktopOpener desktop;
};

OpenArchive Wad(const fs::path& path, const std::vector<std::pair<std::string, std::int32_t>>& lumps) {
    cvc::testkit::WriteFileBytes(path, std::string(64, 'w'));
    OpenArchive a;
    a.ArchivePath = path.string();
    auto f = cvc::foundation::BinaryFile::Open(path, cvc::foundation::BinaryFile::Mode::Read);
    a.ArchiveFile = std::make_shared<cvc::foundation::BinaryFile>(std::move(*f));
    a.FormatTag = "WAD2";
    a.rootText = "gfx.wad";
    for (const auto& [name, type] : lumps) a.entries.push_back({name, 4, 0, type, 0});
    return a;
}

}  // namespace

TEST_F(EntryWindow, LumpClickSetsConversionItemsAndButtons) {
    ApplyHandMade(Wad(dir / "gfx.wad", {{"a", 68}, {"b", 66}, {"c", 64}}));
    struct Case {
        const char* row;
        bool bmp, m8, wal, tga, tga24, notice;
    } cases[] = {{"a", true, true, true, true, true, false},
                 {"b", true, false, false, true, true, false},
                 {"c", false, false, false, false, false, true}};
    for (const auto& c : cases) {
        Select({RowOf(c.row)});
        EXPECT_EQ(Shown("Pop_Edit_Extract_BMP"), c.bmp) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_M8"), c.m8) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_WAL"), c.wal) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_TGA"), c.tga) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_TGA24"), c.tga24) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_NoConvert"), c.notice) << c.row;
        EXPECT_TRUE(Enabled("extract"));
        EXPECT_FALSE(Enabled("edit"));
        EXPECT_FALSE(Enabled("voir"));
    }
}

// A click sets the buttons by what the format's entries are: lumps of a WAD
// are converted, never viewed or edited; other entries are viewed and
// edited, not converted; ART tiles leave the buttons as they were.
TEST_F(EntryWindow, ClickSetsViewEditAndConvertByFormat) {
    struct Case {
        const char* tag;
        std::optional<bool> opened;   // "edit" and "voir"; nothing: as they were
        std::optional<bool> convert;  // nothing: as it was
    } cases[] = {{"WAD2", false, std::nullopt},
                 {"WAD3", false, std::nullopt},
                 {"ART", std::nullopt, std::nullopt},
                 {"PACK", true, false},
                 {"ZIP", true, false}};
    for (const auto& c : cases) {
        for (bool before : {true, false}) {
            OpenArchive a = Wad(dir / "x.dat", {{"a", 68}});
            a.FormatTag = c.tag;
            ApplyHandMade(std::move(a));
            for (const char* name : {"edit", "voir", "convert"}) w->Action(name)->setEnabled(before);
            Select({RowOf("a")});
            EXPECT_EQ(Enabled("edit"), c.opened.value_or(before)) << c.tag << " " << before;
            EXPECT_EQ(Enabled("voir"), c.opened.value_or(before)) << c.tag << " " << before;
            EXPECT_EQ(Enabled("convert"), c.convert.value_or(before)) << c.tag << " " << before;
        }
    }
}

// A texture WAD that holds its palette lump beside its pictures (as Quake's
// gfx.wad does): the selected rows decide the conversions of the selection's
// menu, each offering what every selected lump allows.
TEST_F(EntryWindow, RightClickOverASelectionOffersWhatEverySelectedLumpAllows) {
    ApplyHandMade(Wad(dir / "gfx.wad", {{"palette", 64}, {"pic1", 66}, {"pic2", 66}, {"tex1", 67}, {"tex2", 68}}));
    struct Case {
        std::vector<const char*> selected;
        bool bmp, m8, wal, tga, tga24, notice;
    } cases[] = {{{"tex1", "tex2"}, true, true, true, true, true, false},
                 {{"pic1", "pic2"}, true, false, false, true, true, false},
                 {{"pic1", "tex1", "tex2"}, true, false, false, true, true, false},
                 {{"palette", "pic1"}, false, false, false, false, false, true}};
    QMenu* menu = w->Menu("Pop_EditM");
    for (const auto& c : cases) {
        std::string trace;
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (const char* row : c.selected) {
            trace += std::string(row) + " ";
            sel->select(w->ContentModel()->index(RowOf(row), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        SCOPED_TRACE(trace);
        emit w->ContentList()->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(menu->isVisible());
        menu->close();
        EXPECT_EQ(Shown("Pop_EditM_Extract_BMP"), c.bmp);
        EXPECT_EQ(Shown("Pop_EditM_Extract_M8"), c.m8);
        EXPECT_EQ(Shown("Pop_EditM_Extract_WAL"), c.wal);
        EXPECT_EQ(Shown("Pop_EditM_Extract_TGA"), c.tga);
        EXPECT_EQ(Shown("Pop_EditM_Extract_TGA24"), c.tga24);
        EXPECT_EQ(Shown("Pop_EditM_Extract_NoConvert"), c.notice);
    }

    // One selected: the one-entry menu, its "open" item the default when asked for.
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "OpenFileDefault", "1");
    Select({RowOf("pic1")}, false);
    emit w->ContentList()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(w->Menu("Pop_Edit")->isVisible());
    EXPECT_EQ(w->Menu("Pop_Edit")->defaultAction(), w->Action("Pop_Edit_Voir"));
    w->Menu("Pop_Edit")->close();
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "OpenFileDefault", "0");
}

TEST_F(EntryWindow, NodeClickListsTheFolder) {
    OpenPak({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP"}, {"models/sub/x.mdl", "M"}});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"pak0.txt"}));
    QTreeWidgetItem* models = nullptr;
    for (QTreeWidgetItemIterator it(w->IndexTree()); *it; ++it)
        if ((*it)->text(0) == "models") models = *it;
    ASSERT_NE(models, nullptr);
    w->IndexTree()->setCurrentItem(models);
    emit w->IndexTree()->itemClicked(models, 0);
    // A folder holding only a sub-folder lists nothing and takes the entry commands away.
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(Enabled("extract"));
    EXPECT_FALSE(Enabled("edit"));
    EXPECT_TRUE(Enabled("refresh"));
    SelectAndListFolder(*w, "maps");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp"}));
    EXPECT_EQ(w->GetSelectedFolderKey(), "maps");

    // The tree's menus: a folder offers its extraction, the root the whole archive.
    emit w->IndexTree()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(w->Menu("Pop_ExtractDir")->isVisible());
    w->Menu("Pop_ExtractDir")->close();
    SelectAndListFolder(*w, "");
    emit w->IndexTree()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(w->Menu("Pop_Infos")->isVisible());
    EXPECT_EQ(w->Menu("Pop_Infos")->defaultAction(), w->Action("Pop_Infos_Infos"));
    w->Menu("Pop_Infos")->close();
}

TEST_F(EntryWindow, RemoveAndRenameRewriteAndReopen) {
    OpenPak({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP"}, {"maps/x.bsp", "X"}});
    SelectAndListFolder(*w, "maps");
    const std::string before = ReadFileBytes(pak);
    Select({RowOf("x.bsp")});
    prompter.answers.push_back(Answer::No);
    w->Action("Pop_Edit_Remove")->trigger();
    EXPECT_EQ(ReadFileBytes(pak), before);

    Select({RowOf("x.bsp")});
    prompter.answers.push_back(Answer::Yes);
    w->Action("Pop_Edit_Remove")->trigger();
    EXPECT_EQ(w->GetSelectedFolderKey(), "maps");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp"}));
    EXPECT_EQ(w->Archive()->entries.size(), 2u);

    // The label edit: the model hands the typed text over, the archive is
    // rewritten after the edit has ended and the folder listed again.
    w->ContentModel()->setData(w->ContentModel()->index(RowOf("e1m1.bsp"), 0), "e1m2 new.bsp", Qt::EditRole);
    QApplication::processEvents();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m2_new.bsp"}));
    EXPECT_EQ(w->GetSelectedFolderKey(), "maps");
    EXPECT_NE(ReadFileBytes(pak).find("maps/e1m2_new.bsp"), std::string::npos);
}

// A rename to a name another entry has: the box says so in its headline and
// names the entry, in the user's language, with no routine's name; the
// archive and the list stay as they were.
TEST_F(EntryWindow, RenameToATakenNameSaysSo) {
    OpenPak({{"maps/e1m1.bsp", "BSP"}, {"maps/x.bsp", "X"}});
    SelectAndListFolder(*w, "maps");
    const std::string before = ReadFileBytes(pak);
    for (const bool inEnglish : {false, true}) {
        std::optional<cvc::testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        const std::string headline = cvc::foundation::GetLanguageText("PAK955");
        prompter.asked.clear();
        w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), "e1m1.bsp", Qt::EditRole);
        QApplication::processEvents();
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"PAK955"});
        const std::string shown = cvc::foundation::MessageTitle(prompter.asked[0].message) + "\n" +
                                  cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_NE(shown.find("\n" + headline + "\r\n\r\nmaps/e1m1.bsp"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("AfterLabelEdit"), std::string::npos) << shown;
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(ReadFileBytes(pak), before);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", "x.bsp"}));
    }
    // Another case is another name.
    prompter.asked.clear();
    w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), "E1M1.BSP", Qt::EditRole);
    QApplication::processEvents();
    EXPECT_TRUE(prompter.asked.empty());
    auto listed = Listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"E1M1.BSP", "e1m1.bsp"}));
}

// A rename to a name over the limit, the folder in front counted: the box
// gives the length reason and the name, in the user's language, with no
// routine's name; the archive and the list stay as they were. One byte less
// fits.
TEST_F(EntryWindow, RenameToATooLongNameSaysSo) {
    OpenPak({{"maps/e1m1.bsp", "BSP"}, {"maps/x.bsp", "X"}});
    SelectAndListFolder(*w, "maps");
    const std::string before = ReadFileBytes(pak);
    const std::string tooLong = std::string(47, 'n') + ".bsp";  // "maps/" in front: 56 bytes
    const std::pair<bool, std::string> languages[] = {
        {false, "Son nom fait plus de 55 caractères."},
        {true, "Its name is longer than 55 characters."},
    };
    for (const auto& [inEnglish, reason] : languages) {
        std::optional<cvc::testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        prompter.asked.clear();
        w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), QString::fromStdString(tooLong),
                                   Qt::EditRole);
        QApplication::processEvents();
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"CREQPK"});
        const std::string shown = cvc::foundation::MessageTitle(prompter.asked[0].message) + "\n" +
                                  cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_NE(shown.find("\n" + reason + "\r\n\r\nmaps/" + tooLong), std::string::npos) << shown;
        EXPECT_EQ(shown.find("AfterLabelEdit"), std::string::npos) << shown;
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(ReadFileBytes(pak), before);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", "x.bsp"}));
    }
    prompter.asked.clear();
    const std::string fits = std::string(46, 'n') + ".bsp";
    w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), QString::fromStdString(fits), Qt::EditRole);
    QApplication::processEvents();
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_NE(ReadFileBytes(pak).find("maps/" + fits), std::string::npos);
}

// A rename to a name with characters the archive's code page cannot store:
// the box names the characters and the new name, in the user's language, and
// the archive stays as it was. A name the code page can store is stored in
// it and listed as typed.
TEST_F(EntryWindow, RenameToANameTheArchiveCannotStoreSaysSo) {
    OpenPak({{"maps/e1m1.bsp", "BSP"}, {"maps/x.bsp", "X"}});
    SelectAndListFolder(*w, "maps");
    const std::string before = ReadFileBytes(pak);
    const std::pair<bool, std::string> languages[] = {
        {false, "Son nom contient des caractères qu'une archive PAK ne peut pas garder (elle écrit les noms dans la page "
                "de codes Windows-1252) : ж (U+0436), у (U+0443), к (U+043A)"},
        {true, "Its name holds characters that a PAK archive cannot keep (it writes names in the Windows-1252 code "
               "page): ж (U+0436), у (U+0443), к (U+043A)"},
    };
    for (const auto& [inEnglish, reason] : languages) {
        std::optional<cvc::testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        prompter.asked.clear();
        w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), QString::fromUtf8("жук.txt"),
                                   Qt::EditRole);
        QApplication::processEvents();
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"PAK956"});
        const std::string shown = cvc::foundation::MessageTitle(prompter.asked[0].message) + "\n" +
                                  cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_NE(shown.find("\n" + reason + "\r\n\r\nmaps/жук.txt"), std::string::npos) << shown;
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(ReadFileBytes(pak), before);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", "x.bsp"}));
    }
    prompter.asked.clear();
    w->ContentModel()->setData(w->ContentModel()->index(RowOf("x.bsp"), 0), QString::fromUtf8("Ärger.txt"), Qt::EditRole);
    QApplication::processEvents();
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_NE(ReadFileBytes(pak).find("maps/\xC4rger.txt"), std::string::npos);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp", "Ärger.txt"}));
}

// Removing or renaming an entry of an archive the user may not write: the
// box says what was not done, names the archive and gives the system's
// reason, in the user's language and with no routine's name; the archive
// stays as it was.
TEST_F(EntryWindow, EditsOfAnArchiveTheUserMayNotWriteSayWhy) {
    OpenPak({{"a.txt", "a"}, {"b.txt", "b"}});
    fs::permissions(pak, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ReadFileBytes(pak);
    struct Case {
        bool inEnglish;
        const char* key;
        std::string headline;
    } cases[] = {
        {false, "DEL950", "Rien n'a été supprimé de l'archive."},
        {false, "REN950", "L'entrée n'a pas été renommée."},
        {true, "DEL950", "Nothing was removed from the archive."},
        {true, "REN950", "The entry was not renamed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.inEnglish ? " in English" : " in French"));
        std::optional<cvc::testkit::EnglishLanguage> english;
        if (c.inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        prompter.asked.clear();
        if (std::string(c.key) == "DEL950") {
            Select({RowOf("b.txt")});
            prompter.answers.push_back(Answer::Yes);
            w->Action("Pop_Edit_Remove")->trigger();
        } else {
            w->ContentModel()->setData(w->ContentModel()->index(RowOf("b.txt"), 0), "c.txt", Qt::EditRole);
            QApplication::processEvents();
        }
        ASSERT_FALSE(prompter.asked.empty());
        const auto& box = prompter.asked.back().message;
        EXPECT_EQ(box.key, c.key);
        const std::string shown = cvc::foundation::MessageTitle(box) + "\n" + cvc::foundation::MessageText(box);
        EXPECT_NE(shown.find("\n" + c.headline + "\r\n\r\n" + pak.string() + "\r\n\r\n" +
                             cvc::foundation::GetLanguageText("ERRWHY") + "\r\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("Main:"), std::string::npos) << shown;
        EXPECT_EQ(cvc::testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(ReadFileBytes(pak), before);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// Delete with several entries selected: one question naming them, and all go.
TEST_F(EntryWindow, RemoveTakesEverySelectedEntry) {
    OpenPak({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    Select({RowOf("c.txt"), RowOf("a.txt")});
    prompter.answers.push_back(Answer::Yes);
    w->Action("Pop_Edit_Remove")->trigger();
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"DEL002"});
    EXPECT_EQ(cvc::foundation::MessageText(prompter.asked[0].message),
              "Etes-vous sur de vouloir supprimer ces fichiers ?\r\n\r\na.txt\r\nc.txt");
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.txt"});
}

// Another window (or program) changed the file since it was listed: the
// edit is refused with a box and the archive is shown as it now is.
TEST_F(EntryWindow, EditsOfAnArchiveChangedSinceItOpenedAreRefused) {
    OpenPak({{"Zeta.cfg", "zz"}, {"alpha/beta/gamma/deep.txt", "deep"}, {"empty.dat", ""}});
    ASSERT_TRUE(cvc::drivers::RemovePAKEntry(pak, 0).ok());  // Zeta.cfg, elsewhere
    const std::string changed = ReadFileBytes(pak);

    Select({RowOf("Zeta.cfg")});
    prompter.answers.push_back(Answer::Yes);
    w->Action("Pop_Edit_Remove")->trigger();
    EXPECT_EQ(prompter.Keys(), (std::vector<std::string>{"DEL001", "DEL950"}));
    EXPECT_EQ(ReadFileBytes(pak), changed);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"empty.dat"}));

    ASSERT_TRUE(cvc::drivers::RemovePAKEntry(pak, 0).ok());  // deep.txt, elsewhere
    const std::string changedAgain = ReadFileBytes(pak);
    prompter.asked.clear();
    w->ContentModel()->setData(w->ContentModel()->index(RowOf("empty.dat"), 0), "renamed.dat", Qt::EditRole);
    QApplication::processEvents();
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"REN950"});
    EXPECT_EQ(ReadFileBytes(pak), changedAgain);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"empty.dat"}));
}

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
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 60000));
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(active, 60000));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 60000));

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 60000));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 60000));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 60000));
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

TEST_F(EntryWindow, ViewHandsATemporaryCopyToTheDesktop) {
    OpenPak({{"pak0.txt", "hello"}, {"docs/readme", "R"}});
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Select({RowOf("pak0.txt")});
    w->Action("Pop_Edit_Voir")->trigger();
    w->Action("Pop_Edit_Voir")->trigger();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.opened.size(), 2);
    const QString path = catcher.opened.front().toLocalFile();
    EXPECT_EQ(ReadFileBytes(path.toStdString()), "hello");
    EXPECT_TRUE(w->ToDel().contains(path));
    EXPECT_TRUE(path.startsWith(QString::fromStdString(cvc::foundation::TempDirPath().string())));
}

TEST_F(EntryWindow, ViewAndEditSayWhenNoProgramOpensTheFile) {
    OpenPak({{"pak0.txt", "hello"}});
    Select({RowOf("pak0.txt")});
    TempFolder programs;
    const fs::path viewer = programs / "viewer";
    cvc::testkit::WriteFileBytes(viewer, "#!/bin/sh\n");
    struct Case {
        const char* command;
        std::optional<bool> hasApplication;  // nullopt: the desktop cannot tell
        bool opens;                          // the desktop's opener succeeds
        bool defaultProgram;                 // DEFPrg names an existing program
        bool starts;                         // that program starts
        const char* openedBy;                // "desktop", "program", or nullptr for a message
    };
    const Case cases[] = {
        {"Pop_Edit_Voir", true, true, true, true, "desktop"},
        {"Pop_Edit_Voir", std::nullopt, true, false, true, "desktop"},
        {"Pop_Edit_Voir", false, true, true, true, "program"},  // no application: the default program
        {"Pop_Edit_Voir", true, false, true, true, "program"},  // the opener failed
        {"Pop_Edit_Voir", false, true, true, false, nullptr},   // the default program does not start
        {"Pop_Edit_Voir", false, true, false, true, nullptr},
        {"Pop_Edit_Voir", true, false, false, true, nullptr},
        {"Pop_Edit_Edit", true, true, true, true, "desktop"},
        {"Pop_Edit_Edit", false, true, true, true, nullptr},  // editing has no default program
        {"Pop_Edit_Edit", true, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.command) + " app=" +
                                  (c.hasApplication ? std::to_string(*c.hasApplication) : "?") +
                                  " opens=" + std::to_string(c.opens) + " def=" + std::to_string(c.defaultProgram);
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Paths"), "DEFPrg",
                                      c.defaultProgram ? viewer.string() : programs.Path().string() + "/none");
        std::string openedBy;
        Desktop().hasApplication = [&](const QString&) { return c.hasApplication; };
        Desktop().open = [&](const QString& path) {
            EXPECT_EQ(ReadFileBytes(path.toStdString()), "hello");
            if (c.opens) openedBy = "desktop";
            return c.opens;
        };
        Desktop().start = [&](const QString& program, const QString&) {
            EXPECT_EQ(program.toStdString(), viewer.string());
            if (c.starts) openedBy = "program";
            return c.starts;
        };
        prompter.asked.clear();
        w->Action(c.command)->trigger();
        if (c.openedBy) {
            EXPECT_EQ(openedBy, c.openedBy) << label;
            EXPECT_TRUE(prompter.asked.empty()) << label;
        } else {
            EXPECT_EQ(openedBy, "") << label;
            ASSERT_EQ(prompter.asked.size(), 1u) << label;
            const auto& m = prompter.asked[0].message;
            EXPECT_NE(m.path.find("pak0.txt"), std::string::npos) << label;
            EXPECT_NE(cvc::foundation::MessageText(m).find("programme"), std::string::npos) << label;
        }
    }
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

// Open and Edit with no entry selected hand nothing to the desktop and say
// that no entry is selected, in their own words.
TEST_F(EntryWindow, OpeningOrEditingWithNoEntrySelectedSaysSo) {
    OpenPak({{"pak0.txt", "hello"}, {"readme", "R"}});
    Select({RowOf("pak0.txt")});  // a click on an entry turns the toolbar's Open and Edit on
    ASSERT_TRUE(Enabled("voir") && Enabled("edit"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    auto* selection = w->ContentList()->selectionModel();
    const std::pair<const char*, const char*> commands[] = {
        {"voir", "PRG906"}, {"Pop_Edit_Voir", "PRG906"}, {"edit", "PRG907"}, {"Pop_Edit_Edit", "PRG907"}};
    for (const auto& [action, key] : commands) {
        for (bool focusFrame : {false, true}) {
            SCOPED_TRACE(std::string(action) + (focusFrame ? ", focus frame on a row" : ", blank area"));
            selection->clearSelection();
            selection->setCurrentIndex(focusFrame ? w->ContentModel()->index(RowOf("readme"), 0) : QModelIndex(),
                                       QItemSelectionModel::NoUpdate);
            prompter.asked.clear();
            w->Action(action)->trigger();
            ASSERT_EQ(prompter.asked.size(), 1u);
            const auto& m = prompter.asked[0].message;
            EXPECT_EQ(m.key, key);
            EXPECT_EQ(m.icon, cvc::foundation::Icon::Information);
            EXPECT_EQ(m.title, cvc::foundation::ProductCaption());
        }
    }
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_TRUE(w->ToDel().isEmpty());
    EXPECT_EQ(cvc::foundation::GetLanguageText("PRG906"), "Aucune entrée n'est sélectionnée : rien n'a été ouvert.");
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

TEST_F(EntryWindow, AnEncryptedEntryThatCannotOpenSaysWhy) {
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    cvc::foundation::NullProgress quiet;
    auto zip = cvc::drivers::OpenZIP({dir / "locked.zip", &quiet, nullptr});
    ASSERT_TRUE(zip.ok());
    ApplyHandMade(std::move(zip.archive()));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Select({RowOf("secret.txt")}, false);
    // A wrong answer (asked again, then cancelled), a cancelled box, an
    // empty answer: each says why nothing opened.
    using cvc::drivers::ZipFailure;
    using cvc::drivers::ZipFailureText;
    struct Case {
        const char* action;
        std::optional<std::string> answer;
        std::string why;
    } cases[] = {{"Pop_Edit_Voir", std::string("wrong"), ZipFailureText(ZipFailure::WrongPassword)},
                 {"Pop_Edit_Voir", std::nullopt, ZipFailureText(ZipFailure::PasswordSkipped)},
                 {"Pop_Edit_Edit", std::string(""), ZipFailureText(ZipFailure::PasswordSkipped)}};
    for (const auto& c : cases) {
        prompter.asked.clear();
        prompter.passwords = {c.answer};
        w->Action(c.action)->trigger();
        ASSERT_EQ(prompter.asked.size(), 1u) << c.why;
        EXPECT_EQ(prompter.asked[0].message.key, "ERR001");
        const std::string text = cvc::foundation::MessageText(prompter.asked[0].message);
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
    // The cancel held for that request only: the next one asks again.
    prompter.asked.clear();
    prompter.passwords = {std::string("s3cret")};
    w->Action("Pop_Edit_Voir")->trigger();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(prompter.passwordPrompts.size(), 5u);
    EXPECT_TRUE(prompter.asked.empty());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(ReadFileBytes(catcher.opened.front().toLocalFile().toStdString()), "hidden");
}

#include "entry_commands_test.moc"

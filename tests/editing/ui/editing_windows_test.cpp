#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <optional>
#include <gtest/gtest.h>

#include "browser/recent_files.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "editing/ui/add_window.h"
#include "editing/ui/create_window.h"
#include "editing/ui/notice_window.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/current_row.h"
#include "testkit/language_check.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"
#include "testkit/window_waits.h"

namespace cvc::editing {
namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;

std::vector<std::string> Names(const browser::MainWindow& w) {
    std::vector<std::string> names;
    if (w.Archive())
        for (const auto& e : w.Archive()->entries) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    return names;
}

struct EditingWindows : ::testing::Test {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    testkit::ScopedSetting creation{settings::DisableCreate, "0"};
    void SetUp() override {
        w.OverridePrompter(&prompter);
        fs::create_directories(dir / "src" / "Maps" / "Sub");
        testkit::WriteFileBytes(dir / "src" / "readme.txt", "r");
        testkit::WriteFileBytes(dir / "src" / "Maps" / "E1 M1.BSP", "bsp");
        testkit::WriteFileBytes(dir / "src" / "Maps" / "Sub" / std::string(47, 'x'), "long");  // 56 bytes below src
    }
};

TEST_F(EditingWindows, CreateFromAFolderOpensTheNewArchive) {
    Creer window(w);
    EXPECT_EQ(window.windowTitle(), "Creer un nouveau fichier...");
    auto* go = window.findChild<QPushButton*>("CmdGo");
    window.findChild<QRadioButton*>("OptDir")->setChecked(true);
    EXPECT_EQ(settings::Create.Text(), "2");
    EXPECT_TRUE(window.findChild<QCheckBox*>("ChkSubDir")->isEnabled());
    window.findChild<QCheckBox*>("ChkSubDir")->setChecked(true);
    prompter.files.push_back(dir / "src");
    window.ChooseSourceFolder();
    EXPECT_FALSE(go->isEnabled());  // no destination yet
    window.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "new.pak").string()));
    EXPECT_TRUE(go->isEnabled());
    window.Create();
    EXPECT_EQ(Names(w), (std::vector<std::string>{"maps/e1_m1.bsp", "readme.txt"}));
    // The new archive heads the recent files, as one opened with File > Open.
    EXPECT_EQ(browser::ReadRecentSlots()[0], (dir / "new.pak").string());
    QAction* recent = w.Action("Menu_Fichier_Recent1");
    EXPECT_TRUE(recent->isVisible());
    EXPECT_EQ(recent->text().toStdString(), "&1. " + (dir / "new.pak").string());
    ASSERT_FALSE(prompter.asked.empty());
    // A file was left out: the box says so first, as a warning.
    const std::string summary = prompter.asked.back().message.text;
    EXPECT_EQ(summary.rfind("Le fichier PACK a été créé, mais des fichiers n'ont pas pu y être ajoutés", 0), 0u);
    EXPECT_EQ(prompter.asked.back().message.icon, foundation::Icon::Warning);
    EXPECT_NE(summary.find("2 objet(s)"), std::string::npos);
    EXPECT_NE(foundation::MessageItems(prompter.asked.back().message).find(std::string(47, 'x')),
              std::string::npos);  // named as left out

    // An existing destination is replaced only after a Yes.
    Creer again(w);
    prompter.answers.push_back(foundation::Answer::No);
    const std::string before = testkit::ReadFileBytes(dir / "new.pak");
    again.Create();
    EXPECT_EQ(testkit::ReadFileBytes(dir / "new.pak"), before);
}

TEST_F(EditingWindows, AddFilesBelowATypedFolder) {
    Creer create(w);
    create.findChild<QRadioButton*>("OptFile")->setChecked(true);
    create.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / "src" / "readme.txt").string()));
    create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "one.pak").string()));
    create.Create();
    ASSERT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));

    testkit::WriteFileBytes(dir / "My Map.BSP", "map");
    Ajouter add(w);
    add.findChild<QRadioButton*>("OptSingle")->setChecked(true);
    add.findChild<QLineEdit*>("TxtSingle")->setText(QString::fromStdString((dir / "My Map.BSP").string()));
    add.findChild<QComboBox*>("LstDest")->setEditText("Maps");
    add.Add();
    EXPECT_EQ(Names(w), (std::vector<std::string>{"maps/my_map.bsp", "readme.txt"}));
    EXPECT_FALSE(w.IndexTree()->findItems("maps", Qt::MatchFixedString | Qt::MatchRecursive).isEmpty());

    const std::size_t boxes = prompter.asked.size();
    add.Add();  // the same name again: refused and said
    EXPECT_EQ(Names(w).size(), 2u);
    ASSERT_GT(prompter.asked.size(), boxes);
    EXPECT_NE(foundation::MessageText(prompter.asked.back().message).find("maps/my_map.bsp"), std::string::npos);

    add.findChild<QComboBox*>("LstDest")->setEditText("../up");
    add.Add();
    EXPECT_EQ(prompter.asked.back().message.key, "ADD910");

    // A failed write: the reason stands on its own line, below what failed.
    fs::permissions(dir / "one.pak", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    add.findChild<QComboBox*>("LstDest")->setEditText("other");
    add.Add();
    const std::string failed = foundation::MessageText(prompter.asked.back().message);
    // Its first line says what failed, and our words are in the user's language.
    EXPECT_EQ(failed.rfind(foundation::GetLanguageText("ADD950") + "\r\n", 0), 0u) << failed;
    EXPECT_NE(failed.find("\r\n" + foundation::GetLanguageText("ERRWHY") + "\r\nimpossible d'écrire"), std::string::npos)
        << failed;
}

// One file whose name is over the limit once the typed folder is in front
// is refused whole, not stored cut, and a name the archive holds is said in
// the headline; each box names the entry, in the user's language, and the
// archive stays as it was.
TEST_F(EditingWindows, AddingOneFileSaysWhyItWasNotAdded) {
    Creer create(w);
    create.findChild<QRadioButton*>("OptFile")->setChecked(true);
    create.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / "src" / "readme.txt").string()));
    create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "one.pak").string()));
    create.Create();
    ASSERT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));
    const std::string before = testkit::ReadFileBytes(dir / "one.pak");
    const std::string m55 = std::string(51, 'm') + ".txt";
    const std::string l60 = std::string(56, 'l') + ".txt";
    testkit::WriteFileBytes(dir / m55, "m");
    testkit::WriteFileBytes(dir / l60, "l");
    testkit::WriteFileBytes(dir / "README.TXT", "again");
    testkit::WriteFileBytes(dir / "жук.txt", "z");
    const std::string zhuk = " ж (U+0436), у (U+0443), к (U+043A)";
    const std::string unstorableFr = "Son nom contient des caractères qu'une archive PAK ne peut pas garder (elle écrit "
                                     "les noms dans la page de codes Windows-1252) :";
    const std::string unstorableEn = "Its name holds characters that a PAK archive cannot keep (it writes names in the "
                                     "Windows-1252 code page):";

    struct Case {
        std::string file;
        const char* folder;
        const char* key;              // the box, whose text opens with the key's headline
        std::string french, english;  // the box's text below its headline
    } cases[] = {
        {m55, "docs", "ADD914", "\r\n\r\ndocs/" + m55 + "\r\n\r\nSon nom fait plus de 55 caractères.",
         "\r\n\r\ndocs/" + m55 + "\r\n\r\nIts name is longer than 55 characters."},
        {l60, "", "ADD914", "\r\n\r\n" + l60 + "\r\n\r\nSon nom fait plus de 55 caractères.",
         "\r\n\r\n" + l60 + "\r\n\r\nIts name is longer than 55 characters."},
        {"README.TXT", "", "ADD911", "\r\n\r\nreadme.txt", "\r\n\r\nreadme.txt"},
        {"жук.txt", "", "ADD914", "\r\n\r\nжук.txt\r\n\r\n" + unstorableFr + zhuk,
         "\r\n\r\nжук.txt\r\n\r\n" + unstorableEn + zhuk},
        // A typed folder the archive cannot name: nothing is added.
        {"README.TXT", "жук", "ADD950", "\r\n\r\nжук\r\n\r\n" + unstorableFr + zhuk,
         "\r\n\r\nжук\r\n\r\n" + unstorableEn + zhuk},
    };
    for (bool inEnglish : {false, true}) {
        std::optional<testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        Ajouter add(w);
        add.findChild<QRadioButton*>("OptSingle")->setChecked(true);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + (inEnglish ? " in English" : " in French"));
            add.findChild<QLineEdit*>("TxtSingle")->setText(QString::fromStdString((dir / c.file).string()));
            add.findChild<QComboBox*>("LstDest")->setEditText(QString::fromUtf8(c.folder));
            prompter.asked.clear();
            add.Add();
            ASSERT_EQ(prompter.Keys(), std::vector<std::string>{c.key});
            const std::string shown = foundation::MessageText(prompter.asked[0].message);
            EXPECT_EQ(shown, foundation::GetLanguageText(c.key) + (inEnglish ? c.english : c.french));
            EXPECT_EQ(testkit::ForeignTexts(foundation::MessageTitle(prompter.asked[0].message) + "\n" + shown),
                      std::vector<std::string>{});
            EXPECT_EQ(testkit::ReadFileBytes(dir / "one.pak"), before);
            EXPECT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));
        }
    }
}

// A new archive from one file whose name is over the limit or holds
// characters the archive cannot store: the box gives the reason and the
// file's name in the user's language, and a file already at the
// destination, which the user agreed to replace, stays as it was. One byte
// less goes in, and so does a name the code page can store.
TEST_F(EditingWindows, CreatingFromOneFileWhoseNameCannotGoInSaysWhy) {
    const std::string l56 = "Long " + std::string(47, 'l') + ".txt";
    testkit::WriteFileBytes(dir / l56, "l");
    testkit::WriteFileBytes(dir / "Жук.txt", "z");
    testkit::WriteFileBytes(dir / "old.pak", "kept");
    const std::string frHeadline =
        "Le fichier suivant n'a pas pu etre rajouté au fichier crée car il ne satisfait pas le standard.\r\n\r\n";
    const std::string enHeadline =
        "The following file could not be added to the new archive because it does not meet the format's "
        "requirements.\r\n\r\n";
    const std::string zhuk = " Ж (U+0416), у (U+0443), к (U+043A)";
    const struct {
        std::string file;
        bool inEnglish;
        std::string text;
    } cases[] = {
        {l56, false, frHeadline + l56 + "\r\n\r\nSon nom fait plus de 55 caractères."},
        {l56, true, enHeadline + l56 + "\r\n\r\nIts name is longer than 55 characters."},
        {"Жук.txt", false,
         frHeadline + "Жук.txt\r\n\r\nSon nom contient des caractères qu'une archive PAK ne peut pas garder (elle "
                      "écrit les noms dans la page de codes Windows-1252) :" + zhuk},
        {"Жук.txt", true,
         enHeadline + "Жук.txt\r\n\r\nIts name holds characters that a PAK archive cannot keep (it writes names in "
                      "the Windows-1252 code page):" + zhuk},
    };
    for (const auto& [file, inEnglish, text] : cases) {
        SCOPED_TRACE(file + (inEnglish ? " in English" : " in French"));
        std::optional<testkit::EnglishLanguage> english;
        if (inEnglish) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        Creer create(w);
        create.findChild<QRadioButton*>("OptFile")->setChecked(true);
        create.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / file).string()));
        for (const char* destination : {"new.pak", "old.pak"}) {
            create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / destination).string()));
            prompter.asked.clear();
            prompter.answers.push_back(foundation::Answer::Yes);
            create.Create();
            ASSERT_FALSE(prompter.asked.empty()) << destination;
            const auto& box = prompter.asked.back().message;
            EXPECT_EQ(box.key, "CRE908") << destination;
            const std::string shown = foundation::MessageText(box);
            EXPECT_EQ(shown, text) << destination;
            EXPECT_EQ(testkit::ForeignTexts(foundation::MessageTitle(box) + "\n" + shown), std::vector<std::string>{});
            prompter.answers.clear();
        }
        EXPECT_FALSE(fs::exists(dir / "new.pak"));
        EXPECT_EQ(testkit::ReadFileBytes(dir / "old.pak"), "kept");
        EXPECT_EQ(Names(w), std::vector<std::string>{});
    }
    const std::string l55 = l56.substr(1);
    fs::rename(dir / l56, dir / l55);
    Creer create(w);
    create.findChild<QRadioButton*>("OptFile")->setChecked(true);
    create.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / l55).string()));
    create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "new.pak").string()));
    create.Create();
    EXPECT_EQ(Names(w), std::vector<std::string>{l55});
    // A name the code page can store goes in as its bytes.
    testkit::WriteFileBytes(dir / "Café.txt", "c");
    Creer cafe(w);
    cafe.findChild<QRadioButton*>("OptFile")->setChecked(true);
    cafe.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / "Café.txt").string()));
    cafe.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "cafe.pak").string()));
    cafe.Create();
    EXPECT_EQ(Names(w), std::vector<std::string>{"Caf\xE9.txt"});
}

// A new archive named as the one shown, through a hard link here, is refused
// before the question to replace it: the archive stays as it was, and shown.
TEST_F(EditingWindows, CreationOverTheOpenArchiveIsRefused) {
    Creer create(w);
    create.findChild<QRadioButton*>("OptFile")->setChecked(true);
    create.findChild<QLineEdit*>("TxtFile")->setText(QString::fromStdString((dir / "src" / "readme.txt").string()));
    create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "one.pak").string()));
    create.Create();
    ASSERT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));
    const std::string before = testkit::ReadFileBytes(dir / "one.pak");
    fs::create_hard_link(dir / "one.pak", dir / "same.pak");

    Creer again(w);
    again.findChild<QRadioButton*>("OptDir")->setChecked(true);
    prompter.files.push_back(dir / "src");
    again.ChooseSourceFolder();
    again.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "same.pak").string()));
    prompter.answers.push_back(foundation::Answer::Yes);
    const std::size_t boxes = prompter.asked.size();
    again.Create();
    ASSERT_EQ(prompter.asked.size(), boxes + 1);
    EXPECT_EQ(prompter.asked.back().message.key, "CRE950");
    EXPECT_EQ(prompter.asked.back().message.reason,
              (dir / "same.pak").string() + ": " + foundation::GetLanguageText("EXTARC"));
    EXPECT_EQ(testkit::ReadFileBytes(dir / "one.pak"), before);
    EXPECT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));
}

// The source folder may be typed as well as chosen: what is typed is what
// the window remembers and uses.
TEST_F(EditingWindows, TypedSourceFoldersAreUsed) {
    const QString typed = QString::fromStdString((dir / "src").string());
    Creer create(w);
    create.findChild<QRadioButton*>("OptDir")->setChecked(true);
    create.findChild<QCheckBox*>("ChkSubDir")->setChecked(false);
    create.findChild<QLineEdit*>("TxtDestFile")->setText(QString::fromStdString((dir / "typed.pak").string()));
    auto* createDir = create.findChild<QLineEdit*>("LblDir");
    ASSERT_NE(createDir, nullptr);
    EXPECT_FALSE(createDir->isReadOnly());
    createDir->clear();
    EXPECT_FALSE(create.findChild<QPushButton*>("CmdGo")->isEnabled());
    QTest::keyClicks(createDir, typed);
    EXPECT_EQ(settings::LastCreateDirSource.Text(), typed.toStdString());
    ASSERT_TRUE(create.findChild<QPushButton*>("CmdGo")->isEnabled());
    create.Create();
    EXPECT_EQ(Names(w), (std::vector<std::string>{"readme.txt"}));

    Ajouter add(w);
    add.findChild<QRadioButton*>("OptDir")->setChecked(true);
    add.findChild<QCheckBox*>("ChkSubDir")->setChecked(false);
    auto* addDir = add.findChild<QLineEdit*>("LblDir");
    ASSERT_NE(addDir, nullptr);
    addDir->clear();
    EXPECT_FALSE(add.findChild<QPushButton*>("CmdGo")->isEnabled());
    QTest::keyClicks(addDir, QString::fromStdString((dir / "src" / "Maps").string()));
    EXPECT_EQ(settings::LastAddDirSource.Text(), (dir / "src" / "Maps").string());
    ASSERT_TRUE(add.findChild<QPushButton*>("CmdGo")->isEnabled());
    add.findChild<QComboBox*>("LstDest")->setEditText("");
    add.Add();
    EXPECT_EQ(Names(w), (std::vector<std::string>{"e1_m1.bsp", "readme.txt"}));
}

// The add window opens on the field of its source, ready for typing. After
// an addition the first entry added is the list's current row, selected
// alone, so that the list's keys act on it at once.
TEST_F(EditingWindows, AddOpensOnItsFieldAndLeavesTheFirstAddedEntryCurrent) {
    testkit::WriteFileBytes(dir / "one.pak", testkit::PakBytes({{"readme.txt", "r"}, {"maps/e1m1.bsp", "b"}}));
    browser::OpenArchivePath(w, (dir / "one.pak").string());
    ASSERT_EQ(Names(w), (std::vector<std::string>{"maps/e1m1.bsp", "readme.txt"}));
    auto current = [&] { return testkit::CurrentRowText(w, w.ContentList()); };
    const std::pair<const char*, const char*> modes[] = {{"1", "TxtSingle"}, {"2", "LblDir"}};
    for (const auto& [mode, field] : modes) {
        SCOPED_TRACE(field);
        testkit::ScopedSetting chosen(settings::Ajouter, mode);
        Ajouter add(w);
        add.show();
        add.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&add, cvc::testkit::kWindowDeadlineMs));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), field);
        if (std::string(mode) == "1") {
            // One file at the root: listed after the entry that was there.
            testkit::WriteFileBytes(dir / "Zed.txt", "z");
            add.findChild<QLineEdit*>("TxtSingle")->setText(QString::fromStdString((dir / "Zed.txt").string()));
            add.findChild<QComboBox*>("LstDest")->setEditText("");
            add.Add();
            EXPECT_EQ(current(), "zed.txt");
        } else {
            // A folder below "maps": what its sub-folders hold goes further down.
            add.findChild<QLineEdit*>("LblDir")->setText(QString::fromStdString((dir / "src").string()));
            add.findChild<QCheckBox*>("ChkSubDir")->setChecked(true);
            add.findChild<QComboBox*>("LstDest")->setEditText("maps");
            add.Add();
            EXPECT_EQ(w.GetSelectedFolderKey(), "maps");
            EXPECT_EQ(current(), "readme.txt");
        }
    }
}

// After an addition, and once a new archive is shown, the list's keys act
// at once on the first entry written: the list has the keyboard focus when
// the window over it has gone, wherever the focus was before (here the
// folder tree, where a click on a folder leaves it).
TEST_F(EditingWindows, AfterAnAddOrACreationTheListHasTheKeys) {
    fs::create_directories(dir / "two");
    testkit::WriteFileBytes(dir / "two" / "readme.txt", "r");
    testkit::WriteFileBytes(dir / "two" / "Zulu.txt", "z");  // written first, listed last
    testkit::WriteFileBytes(dir / "Alpha.txt", "a");
    const auto at = [this](const fs::path& p) { return QString::fromStdString((dir / p).string()); };
    auto current = [&] { return testkit::CurrentRowText(w); };
    const struct {
        bool add;  // else a new archive from the folder "two"
        bool english;
        const char* first;  // the first entry written
        Qt::Key arrow;
        const char* next;  // the current entry after the arrow
    } cases[] = {
        {true, false, "alpha.txt", Qt::Key_Down, "readme.txt"},
        {false, true, "zulu.txt", Qt::Key_Up, "readme.txt"},
    };
    w.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.add ? "added" : "created");
        std::optional<testkit::EnglishLanguage> language;
        if (c.english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        testkit::WriteFileBytes(dir / "one.pak", testkit::PakBytes({{"readme.txt", "r"}, {"maps/e1m1.bsp", "b"}}));
        browser::OpenArchivePath(w, (dir / "one.pak").string());
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));
        w.IndexTree()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w.IndexTree());
        if (c.add) {
            Ajouter add(w);
            add.show();
            add.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&add, cvc::testkit::kWindowDeadlineMs));
            add.findChild<QRadioButton*>("OptSingle")->setChecked(true);
            add.findChild<QLineEdit*>("TxtSingle")->setText(at("Alpha.txt"));
            add.findChild<QComboBox*>("LstDest")->setEditText("");
            add.Add();
            add.findChild<QPushButton*>("CmdCancel")->click();  // it stays open after an addition
        } else {
            Creer create(w);
            create.show();
            create.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&create, cvc::testkit::kWindowDeadlineMs));
            create.findChild<QRadioButton*>("OptDir")->setChecked(true);
            create.findChild<QCheckBox*>("ChkSubDir")->setChecked(false);
            create.findChild<QLineEdit*>("LblDir")->setText(at("two"));
            create.findChild<QLineEdit*>("TxtDestFile")->setText(at("new.pak"));
            create.Create();
            ASSERT_EQ(Names(w), (std::vector<std::string>{"readme.txt", "zulu.txt"}));
            ASSERT_FALSE(create.isVisible());
        }
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));
        ASSERT_EQ(QApplication::focusWidget(), w.ContentView());
        EXPECT_EQ(current(), c.first);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text().toStdString(), c.first);
        QTest::keyClick(editor, Qt::Key_Escape);

        prompter.asked.clear();
        prompter.answers = {foundation::Answer::No};
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"DEL001"});
        const std::string question = prompter.asked[0].message.text;
        EXPECT_EQ(question.substr(question.rfind('\n') + 1), c.first);

        QTest::keyClick(QApplication::focusWidget(), c.arrow);
        EXPECT_EQ(current(), c.next);
    }
}

// A grey "Create the archive" says why, one line for each field that holds
// it back, under the fields and on the button, in the user's language; once
// the paths name what they should (the archive's folder too), typed or made
// meanwhile, the reason goes.
TEST_F(EditingWindows, AGreyCreateButtonSaysWhy) {
    const auto at = [this](const fs::path& p) { return QString::fromStdString((dir / p).string()); };
    const QString destination = at("new.pak");
    const struct {
        bool folder;
        QString destination;
        QString source;
        std::vector<const char*> keys;
    } cases[] = {
        {false, "", "", {"CRE912", "CRE913"}},
        {false, destination, at("nowhere.txt"), {"CRE914"}},
        {false, destination, at("src"), {"CRE915"}},
        {true, destination, "", {"CRE916"}},
        {true, destination, at("nowhere"), {"CRE917"}},
        {true, destination, at("src/readme.txt"), {"CRE918"}},
        {true, "", at("src"), {"CRE912"}},
        // The archive's folder must be there: one missing, or a file.
        {false, at("nowhere/new.pak"), at("src/readme.txt"), {"CRE920"}},
        {false, at("src/readme.txt/new.pak"), at("src/readme.txt"), {"CRE920"}},
        {true, at("nowhere/new.pak"), "", {"CRE920", "CRE916"}},
        {false, at("src"), at("src/readme.txt"), {"CRE921"}},
    };
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "in English" : "in French");
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        Creer create(w);
        auto* go = create.findChild<QPushButton*>("CmdGo");
        auto* why = create.findChild<QLabel*>("LblWhy");
        ASSERT_NE(why, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.source.toStdString() + (c.folder ? " as a folder" : " as a file"));
            create.findChild<QRadioButton*>(c.folder ? "OptDir" : "OptFile")->setChecked(true);
            create.findChild<QLineEdit*>("TxtDestFile")->setText(c.destination);
            create.findChild<QLineEdit*>(c.folder ? "LblDir" : "TxtFile")->setText(c.source);
            QStringList lines;
            for (const char* key : c.keys) {
                lines << QString::fromStdString(foundation::GetLanguageText(key));
                if (english) {
                    EXPECT_NE(lines.back().toStdString(), foundation::GetBuiltinText(key));
                }
            }
            EXPECT_FALSE(go->isEnabled());
            EXPECT_FALSE(why->isHidden());
            EXPECT_EQ(why->text().toStdString(), lines.join("\n").toStdString());
            EXPECT_EQ(go->toolTip().toStdString(), lines.join("\n").toStdString());
        }
        const auto saysNothing = [&] {
            EXPECT_TRUE(go->isEnabled());
            EXPECT_TRUE(why->isHidden());
            EXPECT_EQ(go->toolTip().toStdString(), "");
        };
        create.findChild<QLineEdit*>("TxtDestFile")->setText(destination);
        saysNothing();
        // A source made in another window while this one waits.
        create.findChild<QRadioButton*>("OptFile")->setChecked(true);
        const fs::path later = dir / (english ? "later en.txt" : "later fr.txt");
        create.findChild<QLineEdit*>("TxtFile")->setText(at(later.filename()));
        ASSERT_FALSE(go->isEnabled());
        testkit::WriteFileBytes(later, "later");
        QEvent back(QEvent::WindowActivate);
        QApplication::sendEvent(&create, &back);
        saysNothing();
        // The archive's folder, made in another window.
        const fs::path folder = dir / (english ? "made en" : "made fr");
        create.findChild<QLineEdit*>("TxtDestFile")->setText(at(folder / "new.pak"));
        ASSERT_FALSE(go->isEnabled());
        EXPECT_EQ(why->text().toStdString(), foundation::GetLanguageText("CRE920"));
        fs::create_directories(folder);
        QApplication::sendEvent(&create, &back);
        saysNothing();
    }
}

TEST_F(EditingWindows, NoticeAnswersSwitchEditing) {
    for (bool disable : {true, false}) {
        settings::DisableCreate.Write("NO");
        browser::MainWindow main;
        SetNoticePresenter([disable](License& notice) {
            EXPECT_EQ(notice.findChild<QLabel*>("LblImportant")->text(), "Information importante:");
            notice.close();  // no answer: the notice stays
            EXPECT_EQ(settings::DisableCreate.Text("NO"), "NO");
            notice.Answer(disable);
        });
        EXPECT_TRUE(ShowCreateNoticeIfUnanswered(main));
        EXPECT_EQ(settings::DisableCreate.Text(), disable ? "1" : "0");
        EXPECT_EQ(main.Action("Menu_Fichier_Creer")->isEnabled(), !disable);
        EXPECT_FALSE(ShowCreateNoticeIfUnanswered(main));
    }
    SetNoticePresenter([](License& notice) { notice.Answer(true); });
}

}  // namespace
}  // namespace cvc::editing

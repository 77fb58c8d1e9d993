// Removing and renaming entries: the rewrite, the names refused and the archives that cannot be edited.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <algorithm>

#include "drivers/pak_editing.h"
#include "foundation/texts.h"
#include "testkit/language_check.h"

#include "entry_commands_support.h"

using namespace entry_commands_test;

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

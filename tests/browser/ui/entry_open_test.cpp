// Viewing and editing entries through the desktop: the copy, no program, no entry selected, encryption.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "drivers/zip_archive.h"
#include "foundation/texts.h"
#include "testkit/zip_fixture.h"

#include "entry_commands_support.h"

using namespace entry_commands_test;

namespace {

// Receives what the window hands to the desktop's opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // One URL per call to the desktop's opener, in call order, so a test can count the calls as
    // well as read the paths.
    QList<QUrl> opened;
public slots:
    // setUrlHandler() finds this slot by its name, given as the string "Open", when a URL is
    // opened. A rename or a changed parameter still compiles, but the URLs no longer arrive here.
    // The lookup also needs Q_OBJECT and the .moc include at the end of the file.
    void Open(const QUrl& url) { opened << url; }
};

}  // namespace

// Viewing an entry writes its bytes to a file below the temporary folder, passes that file's URL
// to the desktop and notes the path in ToDel().
TEST_F(EntryWindow, ViewHandsATemporaryCopyToTheDesktop) {
    OpenPak({{"pak0.txt", "hello"}, {"docs/readme", "R"}});
    UrlCatcher catcher;
    // The handler counts for the whole process: until it is unset, "file" URLs reach the catcher
    // and no real program starts.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Select({RowOf("pak0.txt")});
    w->Action("Pop_Edit_Voir")->trigger();
    // Viewing the same entry a second time must reach the desktop again, even though the first
    // copy was already made.
    w->Action("Pop_Edit_Voir")->trigger();
    // Unset before the first ASSERT, which leaves the test at once on failure and would otherwise
    // leave the handler registered for the tests that follow.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.opened.size(), 2);
    const QString path = catcher.opened.front().toLocalFile();
    EXPECT_EQ(ReadFileBytes(path.toStdString()), "hello");
    EXPECT_TRUE(w->ToDel().contains(path));
    EXPECT_TRUE(path.startsWith(QString::fromStdString(cvc::foundation::TempDirPath().string())));
}

// Each row replaces the three desktop calls with stubs, runs one command and checks who opened the
// copy, or that exactly one message came up instead.
TEST_F(EntryWindow, ViewAndEditSayWhenNoProgramOpensTheFile) {
    OpenPak({{"pak0.txt", "hello"}});
    Select({RowOf("pak0.txt")});
    TempFolder programs;
    const fs::path viewer = programs / "viewer";
    // The file only has to exist for DEFPrg to name it; the start stub below stands in for
    // launching it.
    cvc::testkit::WriteFileBytes(viewer, "#!/bin/sh\n");
    struct Case {
        const char* command;
        std::optional<bool> hasApplication;  // nullopt: the desktop cannot tell
        bool opens;                          // the desktop's opener succeeds
        bool defaultProgram;                 // DEFPrg names an existing program
        bool starts;                         // that program starts
        const char* openedBy;                // "desktop", "program", or nullptr for a message
    };
    // Where hasApplication is false, opens stays true on purpose. In the third row an opener
    // called in spite of that answer would set "desktop" and succeed, so the expected "program"
    // shows that the opener was passed over.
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
        // The second row, for example, reads "Pop_Edit_Voir app=? opens=1 def=0".
        const std::string label = std::string(c.command) + " app=" +
                                  (c.hasApplication ? std::to_string(*c.hasApplication) : "?") +
                                  " opens=" + std::to_string(c.opens) + " def=" + std::to_string(c.defaultProgram);
        // Written before the command runs. The folder holds nothing but "viewer", so the path
        // ending in "/none" names no existing program.
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Paths"), "DEFPrg",
                                      c.defaultProgram ? viewer.string() : programs.Path().string() + "/none");
        // Stays empty unless a stub succeeds, so a failed attempt leaves no trace: in the fourth
        // row open returns false and only start fills it in.
        std::string openedBy;
        Desktop().hasApplication = [&](const QString&) { return c.hasApplication; };
        Desktop().open = [&](const QString& path) {
            // Checked inside the stub because the copy must be complete at the moment the desktop
            // receives it.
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
        // Also keeps a null openedBy out of the string comparison.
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


// Open and Edit with no entry selected hand nothing to the desktop and say
// that no entry is selected, in their own words.
TEST_F(EntryWindow, OpeningOrEditingWithNoEntrySelectedSaysSo) {
    OpenPak({{"pak0.txt", "hello"}, {"readme", "R"}});
    Select({RowOf("pak0.txt")});  // a click on an entry turns the toolbar's Open and Edit on
    // The loop needs both toolbar actions on: one that is off may ignore trigger(), and a missing
    // message would then tell nothing about the empty selection.
    ASSERT_TRUE(Enabled("voir") && Enabled("edit"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    auto* selection = w->ContentList()->selectionModel();
    const std::pair<const char*, const char*> commands[] = {
        {"voir", "PRG906"}, {"Pop_Edit_Voir", "PRG906"}, {"edit", "PRG907"}, {"Pop_Edit_Edit", "PRG907"}};
    for (const auto& [action, key] : commands) {
        for (bool focusFrame : {false, true}) {
            SCOPED_TRACE(std::string(action) + (focusFrame ? ", focus frame on a row" : ", blank area"));
            // This leaves the current index alone, so the next call has to set it for both states.
            selection->clearSelection();
            // NoUpdate moves the focus frame without selecting the row. A command that went by the
            // current index would act on "readme" here; an invalid index means no current row at
            // all.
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
    // Covers all eight runs, four actions in two states each. The empty ToDel() shows that no
    // temporary copy was noted either.
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_TRUE(w->ToDel().isEmpty());
    EXPECT_EQ(cvc::foundation::GetLanguageText("PRG906"), "Aucune entrée n'est sélectionnée : rien n'a été ouvert.");
}

TEST_F(EntryWindow, AnEncryptedEntryThatCannotOpenSaysWhy) {
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    cvc::foundation::NullProgress quiet;
    auto zip = cvc::drivers::OpenZIP({dir / "locked.zip", &quiet, nullptr});
    // Opening succeeds without the password; it is needed only once an entry's content is read.
    ASSERT_TRUE(zip.ok());
    ApplyHandMade(std::move(zip.archive()));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Select({RowOf("secret.txt")}, false);
    // A wrong answer (asked again, then cancelled), a cancelled box, an
    // empty answer: each says why nothing opened.
    using cvc::drivers::ZipFailure;
    using cvc::drivers::ZipFailureText;
    // The first case must report the wrong password, although its last box was cancelled. An empty
    // answer counts as skipped, just like a cancelled box.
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
    // The prompts add up over the whole test: two for the wrong answer, one each for the cancelled
    // box and the empty answer, and one for the right password.
    EXPECT_EQ(prompter.passwordPrompts.size(), 5u);
    EXPECT_TRUE(prompter.asked.empty());
    // The catcher was never emptied, so a single URL means that only this last request reached the
    // desktop.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(ReadFileBytes(catcher.opened.front().toLocalFile().toStdString()), "hidden");
}

#include "entry_open_test.moc"

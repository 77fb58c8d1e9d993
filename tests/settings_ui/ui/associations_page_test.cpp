/*
 * Ticks and edits the associations tab of the options window through its own widgets and checks
 * what each change leaves in the settings, the class keys and mimeapps.list. The failure tests put
 * a plain file where the icons folder belongs and read the messages that a recording prompter has
 * collected. The prompter goes to the main window before the options window or the start-up step
 * uses it. Opening the window may already report something, so the tests that count messages of a
 * tick take a count or clear the list after opening.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include <memory>

#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/language_file.h"
#include "foundation/texts.h"
#include "browser/ui/main_start_up.h"
#include "foundation/data_dirs.h"
#include "settings_ui/associations.h"
#include "settings_ui/ui/options_window.h"
#include "testkit/byte_writer.h"
#include "testkit/dotfiles.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"

namespace cvc::settings_ui {
namespace {

namespace settings = foundation::settings;

TEST(AssociationsPage, TicksAndControlsWriteAtOnce) {
    browser::MainWindow w;
    Options options(w);
    options.SelectTab(OptionsTab::Associations);
    // Widgets are looked up by object name, so renaming one in the window makes its lookup here
    // return null.
    auto* list = options.findChild<QListWidget*>("LstExt");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 51);
    EXPECT_EQ(list->item(0)->text(), "ART");
    EXPECT_EQ(options.findChild<QLabel*>("LblJeu")->text(), "Duke Nukem 3D, Blood, Shadow Warrior, etc..");
    EXPECT_EQ(options.findChild<QLabel*>("LblAssInfo")->text().left(11), "Cochez les ");
    // The verb is on by default and written at the first opening.
    EXPECT_TRUE(options.findChild<QCheckBox*>("ChkExplorerAdd")->isChecked());
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", ""), "Corvid Cratemax");

    const auto pak = list->findItems("PAK", Qt::MatchExactly);
    ASSERT_EQ(pak.size(), 1);
    pak[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(settings::AssociationOf("PAK").Text(), "1");
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    list->setCurrentItem(pak[0]);
    EXPECT_EQ(options.findChild<QLabel*>("LblJeu")->text(),
              "Dune 2, Half Life, Heretic 2, Lands of Lore, Quake, Quake 2, etc..");

    auto* textChange = options.findChild<QCheckBox*>("OptAssTextChg");
    auto* text = options.findChild<QLineEdit*>("AssText");
    EXPECT_FALSE(text->isEnabled());
    textChange->setChecked(true);
    // Emptied first, because insert() adds at the cursor and would keep the text already there.
    text->clear();
    text->insert("My archives");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "My archives");
    // An empty box brings the default description back instead of storing an empty one.
    text->clear();
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "Corvid Cratemax 4");

    options.findChild<QCheckBox*>("OptAssVerif")->setChecked(true);
    EXPECT_EQ(settings::AssVerif.Text(), "1");
    options.findChild<QCheckBox*>("ChkExplorerAdd")->setChecked(false);
    // The last argument comes back when the key is missing, so "gone" proves the removal; an empty
    // fallback could not be told from an empty value.
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", "gone"), "gone");
    pak[0]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(settings::AssociationOf("PAK").Text(), "0");
}

// A tick in the window returns when mimeapps.list and the hives are linked
// into one dotfiles folder.
TEST(AssociationsPage, ATickReturnsWhenTheFilesAreLinkedIntoOneFolder) {
    const std::string type = MimeTypeOf("pak");
    // The type starts with another program as its default, so the tick has something to replace
    // and the untick something to give back.
    testkit::LinkedDotfiles dotfiles(false, "[Default Applications]\n" + type + "=other.desktop\n");
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    Options options(w);
    const auto pak = options.findChild<QListWidget*>("LstExt")->findItems("PAK", Qt::MatchExactly);
    ASSERT_EQ(pak.size(), 1);
    {
        // The tick's handlers run inside setCheckState, so a tick that never ends would hang right
        // here. The inner block ends the guard as soon as the call is back.
        testkit::Watchdog guard(std::chrono::seconds(20), "ticking PAK in the options window never returned");
        pak[0]->setCheckState(Qt::Checked);
    }
    EXPECT_EQ(pak[0]->checkState(), Qt::Checked);
    EXPECT_EQ(settings::AssociationOf("PAK").Text(), "1");
    EXPECT_NE(testkit::ReadFileBytes(dotfiles.folder / "mimeapps.list").find(type + "=" + std::string(kDesktopFileName)),
              std::string::npos);
    EXPECT_TRUE(prompter.asked.empty());
    {
        testkit::Watchdog guard(std::chrono::seconds(20), "unticking PAK in the options window never returned");
        pak[0]->setCheckState(Qt::Unchecked);
    }
    // Unticking has to restore the file byte for byte, including the other program's entry.
    EXPECT_EQ(testkit::ReadFileBytes(dotfiles.folder / "mimeapps.list"), "[Default Applications]\n" + type + "=other.desktop\n");
}

// A file standing where the icon theme's folder goes: no association can be
// written until it is gone.
struct BrokenDataFolder {
    std::filesystem::path icons = foundation::UserDataDir().parent_path() / "icons";
    BrokenDataFolder() {
        // The folder has to go first, since a file cannot be written over a directory. Its
        // contents are not put back afterwards.
        std::filesystem::remove_all(icons);
        testkit::WriteFileBytes(icons, "not a folder");
    }
    ~BrokenDataFolder() { std::filesystem::remove(icons); }
};

// Counts the messages whose full text contains `part`. Each comparison adds 0 or 1, so a message
// that holds it twice still counts once.
std::size_t Said(const testkit::RecordingPrompter& prompter, const std::string& part) {
    std::size_t n = 0;
    for (const auto& a : prompter.asked) n += foundation::MessageText(a.message).find(part) != std::string::npos;
    return n;
}

TEST(AssociationsPage, AFailedTickSaysWhyAndSpringsBack) {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    // Held by pointer so that the obstacle can be taken away in the middle of the test while the
    // options window stays open.
    auto broken = std::make_unique<BrokenDataFolder>();
    Options options(w);
    auto* list = options.findChild<QListWidget*>("LstExt");
    const auto grp = list->findItems("GRP", Qt::MatchExactly);
    ASSERT_EQ(grp.size(), 1);
    // Opening the window may already have named the folder, so the tick is measured as exactly one
    // message more.
    const std::size_t before = Said(prompter, broken->icons.string());
    grp[0]->setCheckState(Qt::Checked);
    // The box is back to unticked by the time setCheckState returns; no event loop has to run for
    // it.
    EXPECT_EQ(grp[0]->checkState(), Qt::Unchecked);
    EXPECT_NE(settings::AssociationOf("GRP").Text(), "1");
    EXPECT_EQ(Said(prompter, broken->icons.string()), before + 1);

    const std::size_t failures = prompter.asked.size();
    broken.reset();
    // The same item is ticked again in the same window: the earlier failure must not stick, and no
    // new message may appear.
    grp[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(grp[0]->checkState(), Qt::Checked);
    EXPECT_EQ(settings::AssociationOf("GRP").Text(), "1");
    EXPECT_EQ(prompter.asked.size(), failures);
    grp[0]->setCheckState(Qt::Unchecked);
}

TEST(AssociationsPage, TheStartUpRepairSaysWhenItFails) {
    testkit::ScopedSetting verify(settings::AssVerif, "1");
    BrokenDataFolder broken;
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    bool ran = false;
    // The step is picked by its name. `ran` stays false if no step has that name and also if the
    // step returns false.
    for (const auto& step : browser::StartUpSteps()) {
        if (step.name != "RepairDesktopAssociations") continue;
        ran = step.run(w, browser::ParseCommandLine({}));
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(Said(prompter, foundation::GetLanguageText(std::string(kAssociationNotRepaired))), 1u);
    EXPECT_EQ(Said(prompter, broken.icons.string()), 1u);
}

// The box of a failed tick is in the user's language, French built in or
// English loaded, and the reason comes below its own heading.
TEST(AssociationsPage, AFailedTickSpeaksTheUsersLanguage) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    // Without the variable the path stays empty and the test is skipped rather than failed.
    const std::filesystem::path english = bin ? std::filesystem::path(bin) / "data" / "english.lng" : "";
    if (english.empty() || !std::filesystem::exists(english)) GTEST_SKIP() << "the English file is not built";
    // `never` is a fragment of the other language's text, so a message that mixes the two is
    // caught.
    struct Case {
        bool english;
        const char* says;
        const char* never;
    };
    const Case cases[] = {
        {false, "Les associations de fichiers n'ont pas pu être écrites.", "could not"},
        {true, "The file associations could not be written.", "associations de fichiers"},
    };
    for (const auto& c : cases) {
        {
            browser::MainWindow w;
            testkit::RecordingPrompter prompter;
            w.OverridePrompter(&prompter);
            BrokenDataFolder broken;
            Options options(w);  // settles the stored language, the built-in one
            if (c.english) {
                // Loaded after the window is open, because opening it would put the built-in
                // language back.
                ASSERT_EQ(foundation::LoadLanguageFile(english), 0);
            }
            // Drops what the opening reported, so that the single message expected below is the
            // tick's own.
            prompter.asked.clear();
            auto* list = options.findChild<QListWidget*>("LstExt");
            list->findItems("GRP", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
            ASSERT_EQ(prompter.asked.size(), 1u);
            const std::string shown = foundation::MessageText(prompter.asked[0].message);
            // Position 0 means that the message begins with the sentence, not merely that it
            // contains it.
            EXPECT_EQ(shown.find(c.says), 0u) << shown;
            EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
            EXPECT_NE(shown.find(foundation::GetLanguageText("ERRWHY") + "\r\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find(broken.icons.string()), std::string::npos) << shown;
        }
        // The tables outlive the windows, so they are emptied for the next case and for later
        // tests.
        foundation::ClearLanguageTables();
    }
}

}  // namespace
}  // namespace cvc::settings_ui

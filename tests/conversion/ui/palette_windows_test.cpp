/*
 * Drives the palette manager and the palette chooser through their widgets, found by object name,
 * and checks what ends up in the lists and on disk. A RecordingPrompter takes the user's place: a
 * test queues file paths and answers before the call that uses them, then reads the messages from
 * `asked`. The tests share one user palette folder, which the fixture removes around each of them,
 * and the preview palette choice, which the last test resets itself.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "conversion/ui/palette_windows.h"
#include "foundation/data_dirs.h"
#include "foundation/prompter.h"
#include "pictures/palette_files.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"

namespace cvc::conversion {
namespace {

namespace fs = std::filesystem;

std::string RawColours() {
    std::string out;
    // Each colour is three bytes, so the result is 768 bytes, from 0,0,255 for i = 0 to 255,0,0
    // for i = 255. The braces build the string from a list of characters, which keeps the zero
    // byte; a plain C string would end there.
    for (int i = 0; i < 256; ++i) out += std::string{static_cast<char>(i), 0, static_cast<char>(255 - i)};
    return out;
}

struct PaletteManager : ::testing::Test {
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    fs::path user = foundation::UserDataDir();
    // The folder is gone when a test body starts, so a test that writes into it directly must
    // create it first. Removing a folder that does not exist is no error.
    void SetUp() override { fs::remove_all(user); }
    void TearDown() override { fs::remove_all(user); }
};

TEST_F(PaletteManager, ListsImportsAndDeletes) {
    GestionPAL window(nullptr, prompter);
    EXPECT_EQ(window.windowTitle(), "Gestion des palettes utilisateur");
    auto* list = window.findChild<QComboBox*>("LstPalette");
    auto* del = window.findChild<QPushButton*>("CmdDel");
    auto* convert = window.findChild<QPushButton*>("CmdConvert");
    // The empty state comes first: with nothing listed there is nothing to delete, and the file
    // label shows a dash.
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>("PALFile")->text(), "-");
    EXPECT_EQ(window.findChild<QLineEdit*>("NEWName")->text(), "Inconnu");

    testkit::WriteFileBytes(dir / "colours.raw", RawColours());
    // The signature line alone is enough for the type to be recognised; this file is never
    // converted.
    testkit::WriteFileBytes(dir / "jasc.pal", "JASC-PAL\r\n");
    auto* source = window.findChild<QLineEdit*>("NEWFile");
    // Setting the text is all it takes: the window looks at the named file and picks the type
    // without a button being pressed.
    source->setText(QString::fromStdString((dir / "jasc.pal").string()));
    EXPECT_EQ(window.findChild<QComboBox*>("NEWType")->currentIndex(), 3);  // the file says JASC
    source->setText(QString::fromStdString((dir / "colours.raw").string()));
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_EQ(window.findChild<QComboBox*>("NEWType")->currentIndex(), 4);
    window.findChild<QLineEdit*>("NEWName")->setText("My colours");

    // Convert takes its target from this queue, so the path has to be there before the call.
    prompter.files.push_back(user / "mine.kpal");
    window.Convert();
    ASSERT_TRUE(fs::exists(user / "mine.kpal"));
    // 256 colours take 768 bytes in the source; the written file is always compared with the full
    // 1024, not with the source size.
    EXPECT_EQ(fs::file_size(user / "mine.kpal"), 1024u);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "My colours");
    EXPECT_EQ(window.findChild<QLabel*>("PALFile")->text(), "mine.kpal");
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(prompter.asked.empty());  // written where the lists look: nothing to tell

    // A palette of another version is reported, not listed.
    testkit::WriteFileBytes(user / "v2.kpal", std::string("KPAL\x1a\x02", 6) + std::string(1018, ' '));
    // The file was put into the folder behind the window's back, so the list has to be read again.
    // It has the right size, 6 + 1018 = 1024 bytes, which leaves its head as the reason for the
    // report.
    window.RefreshPaletteList();
    EXPECT_EQ(list->count(), 1);
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_NE(prompter.asked.back().message.text.find("[v2]"), std::string::npos);

    // Delete asks before it removes anything. No must leave the file alone, and the second call
    // needs an answer of its own.
    prompter.answers.push_back(foundation::Answer::No);
    window.Delete();
    EXPECT_TRUE(fs::exists(user / "mine.kpal"));
    prompter.answers.push_back(foundation::Answer::Yes);
    window.Delete();
    EXPECT_FALSE(fs::exists(user / "mine.kpal"));
    // The v2 file was never listed, so the list is empty once the one readable palette is gone.
    EXPECT_EQ(list->count(), 0);
}

// A palette saved outside the user's palette folder is written, but no list
// reads it there: the user is told which folder the lists read.
TEST_F(PaletteManager, APaletteSavedElsewhereIsWrittenAndTheListsFolderNamed) {
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    GestionPAL window(nullptr, prompter);
    // Title, tool tips and labels are gathered into one text, so that a single check covers them
    // and a failure prints them all.
    QString shown = window.windowTitle() + "\n";
    for (auto* w : window.findChildren<QWidget*>()) shown += w->toolTip() + "\n";
    for (auto* l : window.findChildren<QLabel*>()) shown += l->text() + "\n";
    EXPECT_EQ(testkit::ForeignTexts(shown.toStdString()), std::vector<std::string>{}) << shown.toStdString();

    testkit::WriteFileBytes(dir / "colours.raw", RawColours());
    window.findChild<QLineEdit*>("NEWFile")->setText(QString::fromStdString((dir / "colours.raw").string()));
    prompter.files.push_back(dir / "elsewhere.kpal");
    window.Convert();
    EXPECT_EQ(fs::file_size(dir / "elsewhere.kpal"), 1024u);
    EXPECT_EQ(window.findChild<QComboBox*>("LstPalette")->count(), 0);
    // Exactly one message also shows that opening the window on a missing palette folder reports
    // nothing. The assertion guards the index below.
    ASSERT_EQ(prompter.asked.size(), 1u);
    const auto& told = prompter.asked[0].message;
    EXPECT_EQ(told.key, "PAL022");
    EXPECT_EQ(told.path, user.string());
    EXPECT_EQ(told.icon, foundation::Icon::Information);
    // The key and path above do not depend on the language; this text does, which is why English
    // must have been loaded.
    const std::string text = foundation::MessageText(told);
    EXPECT_NE(text.find("They read palettes from this folder:\r\n\r\n" + user.string()), std::string::npos) << text;
}

TEST_F(PaletteManager, ChooserTakesOnlyTheGamesPaletteOrTheOneChosenForTheFormat) {
    fs::create_directories(user);
    testkit::WriteFileBytes(user / "duke.kpal", pictures::KPALBytes("Duke Nukem 3D", "x", pictures::Palette{}));
    // The choice is kept outside the chooser, so one left from earlier would decide the selections
    // below.
    pictures::SetPreviewPaletteChoice(std::nullopt, {});
    // Builds a new chooser for each format, since the selection under test is the one it opens
    // with. An empty result means that no row is selected; the count check shows that the list
    // itself has rows. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    auto selected = [&](const std::string& format) {
        ChangePAL chooser(nullptr, format, prompter);
        auto* list = chooser.findChild<QComboBox*>("lstPal");
        EXPECT_GE(list->count(), 2);
        EXPECT_EQ(chooser.Chosen().has_value(), list->currentIndex() >= 0);
        return list->currentIndex() < 0 ? QString() : list->currentText();
    };
    EXPECT_EQ(selected("ART"), "Duke Nukem 3D *User*");  // imported under the game's name
    EXPECT_EQ(selected("WAD2"), "");                      // no Quake palette: nothing is taken
    EXPECT_EQ(selected("PACK"), "");
    // The choice is stored for WAD2 only, so WAD3 must still open with nothing selected.
    pictures::SetPreviewPaletteChoice(pictures::PaletteChoice{"common.gkp", 2}, "WAD2");
    EXPECT_EQ(selected("WAD2"), "VGA standard (mode 13h)");
    EXPECT_EQ(selected("WAD3"), "");
    pictures::SetPreviewPaletteChoice(std::nullopt, {});
}

}  // namespace
}  // namespace cvc::conversion

/*
 * Runs six kinds of edit on a real main window and checks that the row each one leaves current is
 * fully live, with its commands enabled and its picture in the preview. The fixture holds the
 * window, a prompter with canned answers and a temporary folder, while a table pairs each edit
 * with the row text and picture size expected after it. One loop closes the archive, disables the
 * commands, runs the edit and inspects the window. Within a case no two pictures share a width, so
 * a preview left on another entry shows the wrong size.
 */
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include "browser/ui/drag_drop.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "editing/ui/add_window.h"
#include "editing/ui/create_window.h"
#include "foundation/options.h"
#include "scanner/ui/scan_findings.h"
#include "testkit/byte_writer.h"
#include "testkit/current_row.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"
#include "testkit/skf_builder.h"

namespace cvc::editing {
namespace {

namespace fs = std::filesystem;

// A BMP of `width` x 1 pixels, 24 bits: the preview's size tooltip tells
// which entry it shows.
std::string Bmp(int width) {
    // BMP rows are padded to a multiple of four bytes: width 3 needs 9 bytes and takes 12, width 5
    // needs 15 and takes 16.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    testkit::ByteWriter b;
    // The pixels start at 54, after headers of 14 and 40 bytes, so a picture 3 pixels wide makes a
    // file of 66 bytes.
    b.Text("BM").U32(static_cast<std::uint32_t>(54 + rowBytes)).U32(0).U32(54);
    b.U32(40).I32(width).I32(1).U16(1).U16(24).U32(0).U32(static_cast<std::uint32_t>(rowBytes));
    b.I32(2835).I32(2835).U32(0).U32(0);
    b.Fill(static_cast<std::size_t>(rowBytes), 0x80);
    return b.Bytes();
}

struct RowAfterEdit : ::testing::Test {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    testkit::ScopedSetting creation{foundation::settings::DisableCreate, "0"};
    void SetUp() override {
        w.OverridePrompter(&prompter);
        w.resize(800, 600);
        // Qt calls a child widget visible only while its window is shown, and the test asks that
        // of the preview.
        w.show();
    }
    QString At(const std::string& name) { return QString::fromStdString((dir / name).string()); }
    // Each call rewrites the same one.pak. A failed ASSERT_NE returns from this helper only, not
    // from the edit that called it, so the loop checks the archive again.
    void OpenPak(const std::vector<testkit::PakItem>& items) {
        testkit::WriteFileBytes(dir / "one.pak", testkit::PakBytes(items));
        browser::OpenArchivePath(w, (dir / "one.pak").string());
        ASSERT_NE(w.Archive(), nullptr);
    }
    int RowOf(const std::string& text) {
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r)
            if (w.ContentModel()->RowAt(r).text == text) return r;
        ADD_FAILURE() << text;
        return -1;
    }
    // Gives an index into the archive's entries, as RenameListedEntry takes; RowOf gives a row of
    // the list, as SetCurrentRow takes.
    std::size_t EntryNamed(const std::string& name) {
        for (std::size_t i = 0; i < w.Archive()->entries.size(); ++i)
            if (w.Archive()->entries[i].Name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
};

// The row an edit leaves current (after an addition, a creation, a drop, a
// rename, a removal, and a finding's rename) acts as a row the user
// clicked: View, Edit and Extract are there for it, and the preview shows
// its picture, with no click and no key.
TEST_F(RowAfterEdit, TheRowMadeCurrentActsAsAClickedOne) {
    testkit::WriteFileBytes(dir / "Added.bmp", Bmp(3));
    testkit::WriteFileBytes(dir / "Made.bmp", Bmp(4));
    testkit::WriteFileBytes(dir / "Dropped.bmp", Bmp(5));
    // The edits are stored as functions so that none runs before the loop has closed the previous
    // archive and disabled the commands.
    const struct {
        const char* edit;
        std::function<void()> run;
        const char* current;
        const char* picture;  // the preview's size
    } cases[] = {
        {"add",
         [&] {
             OpenPak({{"readme.txt", "r"}, {"old.bmp", Bmp(2)}});
             Ajouter add(w);
             add.findChild<QRadioButton*>("OptSingle")->setChecked(true);
             add.findChild<QLineEdit*>("TxtSingle")->setText(At("Added.bmp"));
             add.findChild<QComboBox*>("LstDest")->setEditText("");
             add.Add();
         },
         "added.bmp", "3x1"},
        {"create",
         [&] {
             OpenPak({{"old.bmp", Bmp(2)}});
             Creer create(w);
             create.findChild<QRadioButton*>("OptFile")->setChecked(true);
             create.findChild<QLineEdit*>("TxtFile")->setText(At("Made.bmp"));
             create.findChild<QLineEdit*>("TxtDestFile")->setText(At("new.pak"));
             create.Create();
         },
         "Made.bmp", "4x1"},
        {"drop",
         [&] {
             OpenPak({{"readme.txt", "r"}, {"old.bmp", Bmp(2)}});
             browser::DropFiles(w, {QUrl::fromLocalFile(At("Dropped.bmp"))});
         },
         "dropped.bmp", "5x1"},
        {"rename",
         [&] {
             OpenPak({{"readme.txt", "r"}, {"pic.bmp", Bmp(6)}});
             browser::RenameListedEntry(w, EntryNamed("pic.bmp"), "renamed.bmp");
         },
         "renamed.bmp", "6x1"},
        {"remove",
         [&] {
             OpenPak({{"gone.txt", "g"}, {"next.bmp", Bmp(7)}});
             // Removal works on the current row, so the doomed entry is selected first; next.bmp
             // is then the only row left to become current.
             w.SetCurrentRow(RowOf("gone.txt"));
             prompter.answers = {foundation::Answer::Yes};
             browser::RemoveSelectedEntry(w);
         },
         "next.bmp", "7x1"},
        {"finding renamed",
         [&] {
             const std::string picture = Bmp(8);
             testkit::WriteFileBytes(dir / "Game.dat", std::string(10, 'g') + picture);
             // The picture follows ten filler bytes, so its zero-based offset is 10; the finding
             // below says 11 because its positions count from one.
             testkit::SkfSpec spec = testkit::Skf(1, "Game.dat", static_cast<std::int32_t>(10 + picture.size()));
             spec.entries = {{"Game_dat_0001", 1, 11, static_cast<std::int32_t>(picture.size())}};
             testkit::WriteFileBytes(dir / "Game.skf", testkit::BuildSkf(spec));
             browser::OpenArchivePath(w, (dir / "Game.skf").string());
             ASSERT_NE(w.Archive(), nullptr);
             scanner::RenameFinding(w, 0, "title.bmp");
         },
         "title.bmp", "8x1"},
    };
    const char* const kCommands[] = {"voir", "edit", "extract", "Pop_Edit_Voir", "Pop_Edit_Edit"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        w.CloseArchive();  // no preview
        // Disabled by hand, so that a command found enabled afterwards was enabled by this edit
        // and not left over from the case before.
        for (const char* command : kCommands) w.Action(command)->setEnabled(false);
        c.run();
        ASSERT_NE(w.Archive(), nullptr);
        EXPECT_EQ(testkit::CurrentRowText(w), c.current);
        for (const char* command : kCommands) EXPECT_TRUE(w.Action(command)->isEnabled()) << command;
        EXPECT_TRUE(w.PreviewImage()->isVisible());
        EXPECT_EQ(w.PreviewImage()->toolTip().toStdString(), c.picture);
    }
}

}  // namespace
}  // namespace cvc::editing

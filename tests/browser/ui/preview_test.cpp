/*
 * Drives the browser's preview pane through a real main window and checks what its label shows: a
 * picture, a notice or nothing. The shared fixture builds the window with a recording prompter,
 * and a test opens an archive, clicks rows by their text and reads the preview label or the
 * preview's popup menu. Several cases share state outside the window, namely the stored options
 * and the palette file in the user's data folder, so they set or remove these before relying on
 * them. Keyboard cases also need the window to be active before any key is sent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "browser/entry_editing.h"
#include "testkit/pak_fixture.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/data_dirs.h"
#include "pictures/palette_files.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"
#include "testkit/wad_builder.h"
#include "testkit/window_waits.h"

using namespace cvc::browser;
using cvc::testkit::ByteWriter;
using cvc::testkit::PakBytes;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

// A 2 x 2 picture, 24 bits, rows padded to four bytes.
std::string TinyBmp() {
    // The sizes must agree with the bytes: a row is 2 x 3 = 6 bytes plus 2 of padding, two rows
    // make 16, and 54 bytes of headers + 16 = 70 for the whole file.
    ByteWriter w;
    w.Text("BM").U32(70).U32(0).U32(54);
    w.U32(40).I32(2).I32(2).U16(1).U16(24).U32(0).U32(16).I32(2835).I32(2835).U32(0).U32(0);
    for (int row = 0; row < 2; ++row) w.Fill(6, 0x80).Fill(2);
    return w.Bytes();
}

class Preview : public ::testing::Test {
protected:
    // The prompter goes in before the window is shown, so messages are recorded instead of
    // stopping the test. The fixed frame size of 200 x 150 is what the geometry checks count on.
    void SetUp() override {
        w = std::make_unique<MainWindow>();
        w->OverridePrompter(&prompter);
        w->resize(800, 600);
        w->show();
        w->PreviewFrame()->resize(200, 150);
    }
    // Selecting through the selection model does not emit clicked, so the signal is sent by hand
    // after the selection, as a mouse click would do. The text must match exactly, case included,
    // and the first matching row wins. An unknown text marks the test failed but lets it go on.
    void Click(const std::string& text) {
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r) {
            if (w->ContentModel()->RowAt(r).text != text) continue;
            QModelIndex index = w->ContentModel()->index(r, 0);
            w->ContentList()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
            emit w->ContentList()->clicked(index);
            return;
        }
        ADD_FAILURE() << text;
    }
    // Counts the entries of the program's temporary folder whose names begin with "CVC4-"; rfind
    // from position 0 is a prefix test.
    static std::size_t TempPictures() {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(cvc::foundation::TempDirPath()))
            if (e.path().filename().string().rfind("CVC4-", 0) == 0) ++n;
        return n;
    }
    // Members are destroyed in reverse order, so the window goes first, while its prompter and the
    // folder holding its archives still exist.
    TempFolder dir;
    cvc::testkit::RecordingPrompter prompter;
    std::unique_ptr<MainWindow> w;
};

}  // namespace

TEST_F(Preview, PicturesFromMemoryHiddenWhenEmptyOrUnknown) {
    // One entry for each way to the label: a good picture with its extension in capitals, an empty
    // file, a name without extension, and a known extension over bytes that are no picture.
    cvc::testkit::WriteFileBytes(dir / "p.pak", PakBytes({{"pic.BMP", TinyBmp()}, {"none.bmp", ""}, {"readme", "x"},
                                                          {"bad.gif", "not a picture"}}));
    auto a = ReopenPak((dir / "p.pak").string(), w->Progress(), nullptr);
    ASSERT_TRUE(a.ok());
    w->ApplyArchive(std::move(a.value()));
    SelectAndListFolder(*w, "");
    QLabel* image = w->PreviewImage();

    Click("pic.BMP");
    EXPECT_TRUE(image->isVisible());
    EXPECT_EQ(image->toolTip(), "2x2");
    // In the 200 x 150 frame, (200 - 2) / 2 = 99 and (150 - 2) / 2 = 74.
    EXPECT_EQ(image->geometry(), QRect(99, 74, 2, 2));  // never enlarged, centred
    // The picture is decoded from memory, so showing it must leave no temporary file behind.
    EXPECT_EQ(TempPictures(), 0u);

    for (const char* hidden : {"none.bmp", "readme", "bad.gif"}) {
        // Shows the good picture again before each case; otherwise the second and third would pass
        // merely because the label was hidden already.
        Click("pic.BMP");
        Click(hidden);
        EXPECT_FALSE(image->isVisible()) << hidden;
    }

    // A kind switched off keeps what is shown.
    Click("pic.BMP");
    // The option is stored outside the window and would outlive this test, so it is set back to
    // "1" below. The check between is an EXPECT, which lets that last write run even when it
    // fails.
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "PreviewGIF", "0");
    Click("bad.gif");
    EXPECT_TRUE(image->isVisible());
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "PreviewGIF", "1");
}

TEST_F(Preview, MissingPalettesAreSaidOnce) {
    // The 64 bytes are filler that covers both entries, which take 16 bytes each at offsets 0 and
    // 16.
    cvc::testkit::WriteFileBytes(dir / "gfx.wad", std::string(64, 'w'));
    OpenArchive a;
    a.ArchivePath = (dir / "gfx.wad").string();
    auto f = cvc::foundation::BinaryFile::Open(dir / "gfx.wad", cvc::foundation::BinaryFile::Mode::Read);
    a.ArchiveFile = std::make_shared<cvc::foundation::BinaryFile>(std::move(*f));
    a.FormatTag = "WAD2";
    a.entries = {{"a", 16, 0, 0x44, 0}, {"b", 16, 16, 0x42, 0}};
    w->ApplyArchive(std::move(a));
    SelectAndListFolder(*w, "");
    Click("a");
    Click("b");
    // Going back to the first lump checks that the message is not repeated for a lump seen before.
    Click("a");
    std::size_t err101 = 0;
    // The comparison adds 0 or 1. The bound below fails on a second message and accepts none at
    // all.
    for (const auto& asked : prompter.asked) err101 += asked.message.key == "ERR101";
    EXPECT_LE(err101, 1u);
    EXPECT_TRUE(w->PreviewImage()->pixmap().isNull());
}

// No colours are made up: without the palette of its game, or one chosen for
// the format, a WAD2 lump's preview says what to do; the game's palette, once
// imported, is used.
TEST_F(Preview, AWadLumpIsShownOnlyWithThePaletteOfItsGame) {
    const fs::path user = cvc::foundation::UserDataDir();
    fs::create_directories(user);
    // The user's data folder is not part of the temporary one, so a palette left by an earlier run
    // is removed first. Removing a file that is not there is no error.
    fs::remove(user / "quake.kpal");
    cvc::testkit::WadFile("WAD2", {{"BRICK", 0x44, cvc::testkit::MipTexLump("BRICK", 8, 10)}}).Save(dir / "gfx.wad");
    OpenArchivePath(*w, (dir / "gfx.wad").string());
    ASSERT_NE(w->Archive(), nullptr);
    QLabel* image = w->PreviewImage();
    Click("BRICK");
    EXPECT_TRUE(image->isVisible());
    // The label is visible because it carries the notice as text; the null pixmap proves that
    // nothing was drawn.
    EXPECT_TRUE(image->pixmap().isNull());
    EXPECT_TRUE(image->text().endsWith("\nQuake")) << image->text().toStdString();

    cvc::testkit::WriteFileBytes(user / "quake.kpal", cvc::pictures::KPALBytes("Quake", "me", cvc::pictures::Palette{}));
    // The click on the row already selected must build the preview anew and pick up the palette
    // just written, without the archive being opened again.
    Click("BRICK");
    EXPECT_TRUE(image->isVisible());
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_TRUE(image->text().isEmpty());
    // Left in place, the palette would make later tests draw the lump where they expect the
    // notice.
    fs::remove(user / "quake.kpal");
}

// The preview's menu needs no mouse: Tab from the folder tree brings the
// focus to the preview, the Menu key or Shift+F10 opens its menu there, and
// the palette chooser it leads to opens at the preview, not at the pointer.
TEST_F(Preview, TheMenuOpensFromTheKeyboard) {
    cvc::testkit::WadFile("WAD2", {{"BRICK", 0x44, cvc::testkit::MipTexLump("BRICK", 8, 10)}}).Save(dir / "gfx.wad");
    OpenArchivePath(*w, (dir / "gfx.wad").string());
    ASSERT_NE(w->Archive(), nullptr);
    Click("BRICK");
    ASSERT_TRUE(w->PreviewImage()->isVisible());
    w->activateWindow();
    // Without an active window QApplication::focusWidget() is null, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
    w->IndexTree()->setFocus();
    QTest::keyClick(w->IndexTree(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->PreviewFrame());
    QMenu* menu = w->Menu("Pop_Preview");
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                              {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        // The key goes to whichever widget has the focus, not to the frame by name, so a lost
        // focus shows up here.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        ASSERT_TRUE(menu->isVisible());
        // A popup's position is in screen coordinates, so the frame is mapped to them before the
        // two are compared.
        const QRect frame(w->PreviewFrame()->mapToGlobal(QPoint(0, 0)), w->PreviewFrame()->size());
        EXPECT_TRUE(frame.contains(menu->pos()));  // at the preview, not where the mouse happens to be
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_FALSE(menu->isVisible());
        // The offscreen platform leaves the window inactive behind a closed popup.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), cvc::testkit::kWindowDeadlineMs));
        ASSERT_EQ(QApplication::focusWidget(), w->PreviewFrame());
    }

    QTest::keyClick(w->PreviewFrame(), Qt::Key_Menu);
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(w->Action("Pop_Preview_Palette")->isVisible());
    QString opened;
    QPoint at;
    // Armed before the keys are sent, because the chooser is modal: the Return key below comes
    // back after it closes, and this lambda runs in the chooser's own event loop. If no modal
    // window is up, the name stays empty and the check on it fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* chooser = QApplication::activeModalWidget()) {
            opened = chooser->objectName();
            at = chooser->pos();
            chooser->close();
        }
    });
    // Down and Return reach the palette item by its place in the menu, so a change in the order of
    // the items can break this step.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(opened, "ChangePAL");
    const QRect frame(w->PreviewFrame()->mapToGlobal(QPoint(0, 0)), w->PreviewFrame()->size());
    EXPECT_TRUE(frame.contains(at)) << at.x() << "," << at.y();
}

// "Change the palette" is offered where a palette gives the preview its
// colours (a WAD lump, drawn or waiting for its palette), and nowhere else:
// not on a BMP, a sound, or a lump that has no preview.
TEST_F(Preview, ThePaletteItemIsOfferedOnlyWhereAPaletteApplies) {
    QMenu* menu = w->Menu("Pop_Preview");
    QAction* palette = w->Action("Pop_Preview_Palette");
    // Opens the menu by the signal a right click would send, and reads the item's visibility while
    // the menu is still open. It returns a value, so it uses EXPECT; ASSERT needs a function
    // returning void.
    auto offered = [&] {
        emit w->PreviewFrame()->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(menu->isVisible());
        const bool shown = palette->isVisible();
        menu->close();
        return shown;
    };
    cvc::testkit::WriteFileBytes(dir / "p.pak", PakBytes({{"pic.bmp", TinyBmp()}, {"boom.wav", "RIFF....WAVE"}}));
    auto a = ReopenPak((dir / "p.pak").string(), w->Progress(), nullptr);
    ASSERT_TRUE(a.ok());
    w->ApplyArchive(std::move(a.value()));
    SelectAndListFolder(*w, "");
    Click("pic.bmp");
    EXPECT_FALSE(offered()) << "a BMP";
    Click("boom.wav");
    EXPECT_FALSE(offered()) << "a sound";

    // The second lump is 768 bytes long, 256 colours of three bytes. It holds a palette but is not
    // drawn with one.
    cvc::testkit::WadFile("WAD2", {{"BRICK", 0x44, cvc::testkit::MipTexLump("BRICK", 8, 10)},
                                   {"PALETTE", 0x40, std::string(768, '\x10')}})
        .Save(dir / "gfx.wad");
    OpenArchivePath(*w, (dir / "gfx.wad").string());
    ASSERT_NE(w->Archive(), nullptr);
    Click("BRICK");
    EXPECT_TRUE(offered()) << "a WAD lump";
    Click("PALETTE");
    EXPECT_FALSE(offered()) << "a WAD palette lump";
    // Brings the item back to the offered state, so that closing the archive has something to
    // reset; after "PALETTE" it was hidden already.
    Click("BRICK");
    w->CloseArchive();
    EXPECT_FALSE(offered()) << "an empty frame";
}

// A language chosen while the notice of a missing palette shows rewrites the
// notice at once, in the new language.
TEST_F(Preview, TheMissingPaletteNoticeFollowsALanguageSwitch) {
    const fs::path user = cvc::foundation::UserDataDir();
    fs::remove(user / "quake.kpal");
    cvc::testkit::WadFile("WAD2", {{"BRICK", 0x44, cvc::testkit::MipTexLump("BRICK", 8, 10)}}).Save(dir / "gfx.wad");
    OpenArchivePath(*w, (dir / "gfx.wad").string());
    ASSERT_NE(w->Archive(), nullptr);
    Click("BRICK");
    QLabel* image = w->PreviewImage();
    // Kept to compare with the text after the switch back.
    const QString french = image->text();
    ASSERT_TRUE(french.startsWith("Aucune palette de ce jeu")) << french.toStdString();
    {
        // English lasts as long as this object, so the block's end brings French back for the
        // checks after it.
        cvc::testkit::EnglishLanguage english;
        if (!english.loaded()) GTEST_SKIP() << "the English language file is not built";
        // No row is clicked after the switch, so the notice has to be rewritten by this call
        // alone.
        w->RetranslateUi();
        EXPECT_EQ(image->text(), QString::fromStdString(cvc::foundation::GetLanguageText("PREV91")) + "\nQuake");
        EXPECT_TRUE(image->text().startsWith("No palette of this game")) << image->text().toStdString();
        EXPECT_EQ(image->toolTip(), image->text());
    }
    w->RetranslateUi();
    EXPECT_EQ(image->text(), french);
}


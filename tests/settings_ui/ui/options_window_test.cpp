/*
 * Opens the options window over a real main window and checks that stored settings show in the
 * widgets, that changes reach the store and the main window, and which of them wait for closing.
 * The fixture starts each test with the settings folder removed, the built-in texts and a prompter
 * whose scripted replies stand in for file dialogs and questions. A setting meant to show has to
 * be written before an Options is built, since opening reads the store and writes some values
 * back. Language tables, environment variables and the address opener are shared by the process,
 * so the tests that change them also reset them.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "conversion/ui/palette_windows.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "foundation/web_addresses.h"
#include "foundation/ui/qt_convert.h"
#include "settings_ui/options_settings.h"
#include "settings_ui/ui/open_address.h"
#include "settings_ui/ui/options_window.h"
#include "testkit/byte_writer.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;
using foundation::Px;
using foundation::Twips;
using QStrings = QStringList;

// A page put in from outside, as the associations page is: it finds its
// frame and hears every setting of the texts.
int gOutsideTexts = 0;
// The body receives the window being built as `o`. The box is the context of the connection, so
// counting for a window ends when its box is destroyed.
CVC_OPTIONS_PAGE(OutsidePageForTest) {
    auto* box = new QCheckBox(o.Page(OptionsTab::Associations));
    box->setObjectName(QStringLiteral("OutsideBox"));
    QObject::connect(&o, &Options::textsApplied, box, [] { ++gOutsideTexts; });
}

// Reads with a fallback that no test stores, so a setting that was never written can be told from
// one stored as empty.
std::string Absent(const foundation::Setting& s) { return s.Text("(absent)"); }

struct OptionsWindow : ::testing::Test {
    std::unique_ptr<browser::MainWindow> w;
    testkit::RecordingPrompter prompter;
    void SetUp() override {
        std::error_code ec;
        // Done before the main window is built, so that it finds no settings of an earlier test.
        // With the error code a missing folder does not throw.
        fs::remove_all(foundation::SettingsFolder(), ec);
        foundation::ClearLanguageTables();
        w = std::make_unique<browser::MainWindow>();
        w->OverridePrompter(&prompter);
    }
    void TearDown() override { foundation::ClearLanguageTables(); }
    template <typename T>
    static T* Get(const QWidget& o, const char* name) {
        // A wrong name is reported as a failure, but null is still returned. Callers that use the
        // result at once depend on the name being right.
        auto* c = o.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static bool Checked(const Options& o, const char* name) { return Get<QCheckBox>(o, name)->isChecked(); }
};

TEST_F(OptionsWindow, AFreshStoreSetsTheListedBoxesAndStoresOnlyWhatTheyApply) {
    Options o(*w);
    EXPECT_EQ(o.CurrentTab(), OptionsTab::General);
    EXPECT_EQ(o.windowTitle(), "Options");
    // The main window is passed in but does not become the parent.
    EXPECT_EQ(o.parentWidget(), nullptr);
    auto* tabs = Get<QTabWidget>(o, "TabOptions");
    QStrings captions, pages;
    for (int i = 0; i < tabs->count(); ++i) {
        captions << tabs->tabText(i);
        pages << tabs->widget(i)->objectName();
    }
    EXPECT_EQ(captions, (QStrings{"Générales", "Avancées", "Associations", "Historique", "Formats", "Prévisualisation"}));
    EXPECT_EQ(pages, (QStrings{"FrmGen", "FrmAdv", "FrmExt", "FrmHis", "frmForm", "frmPreview"}));
    // Tab bar positions count from 0, whereas OptionsTab counts from 1: associations is position 2
    // here and tab 3 in the menu test below.
    EXPECT_EQ(tabs->tabBar()->tabData(2).toString(), "extension");

    for (const char* set : {"ChkSplash", "ChkSavePos", "ChkLastDir", "ChkElseOpen", "OptTmpDefault", "OptDisable",
                            "chkPreviewEnable", "ChkPreviewART", "ChkPreviewBMP", "ChkPreviewGIF", "ChkPreviewJPG",
                            "ChkPreviewWAD"})
        EXPECT_TRUE(Checked(o, set)) << set;
    for (const char* clear : {"ChkSearchSound", "ChkNoSkin", "ChkFullRowSelect", "ChkElseSift", "OptDEFPrgDefault"})
        EXPECT_EQ(Get<QCheckBox>(o, clear)->checkState(), Qt::Unchecked) << clear;

    // Opening the window puts these settings into effect and stores them, although no widget was
    // touched.
    EXPECT_EQ(settings::ElseOpen.Text(), "1");
    EXPECT_EQ(settings::DisableCreate.Text(), "1");
    EXPECT_EQ(settings::PreviewEnable.Text(), "1");
    EXPECT_EQ(settings::BufferLen.Text(), "4096");
    EXPECT_EQ(settings::Language.Text(), "*");
    // These only show their defaults; opening the window must not write them.
    for (const auto* untouched : {&settings::ShowSplash, &settings::SavePos, &settings::LastDir, &settings::NoSkin,
                                  &settings::TmpDefault, &settings::NumRecent, &settings::TmpPath})
        EXPECT_EQ(Absent(*untouched), "(absent)") << untouched->name;
    // The create command is off in a fresh store because DisableCreate starts as "1".
    EXPECT_FALSE(w->Action("Menu_Fichier_Creer")->isEnabled());

    // Item 0 is 256 bytes, and doubling that four times gives the 4096 of item 4.
    EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->currentIndex(), 4);
    EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->currentText(), "4096 octets (4k) - Par défaut");
    EXPECT_EQ(Get<QComboBox>(o, "LstLangue")->currentText(), "Français (French)");
    EXPECT_FALSE(Get<QLabel>(o, "txtTMPPath")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>(o, "TxtHis")->isEnabled());
    EXPECT_FALSE(Get<QComboBox>(o, "LstRecent")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(o, "CmdDel")->isEnabled());
    EXPECT_EQ(Get<QComboBox>(o, "LstHis")->count(), 10);
    EXPECT_EQ(Get<QComboBox>(o, "LstHis")->currentIndex(), -1);
    EXPECT_EQ(Get<QSlider>(o, "NumRecent")->value(), 3);
    // Px turns the twips into pixels. A lower bound lets the layout make the window larger.
    EXPECT_GE(o.width(), Px(6945));
    EXPECT_GE(o.height(), Px(4800));

    // The outside page is in its frame and has its texts set with the window's.
    EXPECT_EQ(Get<QCheckBox>(o, "OutsideBox")->parentWidget(), o.Page(OptionsTab::Associations));
    // The counter is shared by all windows and tests and has already heard this window's opening,
    // so only the difference counts.
    const int before = gOutsideTexts;
    o.TranslateOptions();
    EXPECT_EQ(gOutsideTexts, before + 1);
}

TEST_F(OptionsWindow, StoredSwitchesShowAndTheirEffectsReachTheMainWindow) {
    settings::FullRowSelect.Write("1");
    settings::ShowSplash.Write("2");
    settings::DisableCreate.Write("0");
    settings::PreviewEnable.Write("0");
    // Switched off by hand, so that a selection of full rows after opening can only come from the
    // stored "1".
    SetFullRowSelect(w->ContentList(), false);
    Options o(*w);
    EXPECT_TRUE(FullRowSelect(w->ContentList()));
    // "2" is the greyed state of the box. Opening has to show it and leave it stored as it is, not
    // turn it into "1".
    EXPECT_EQ(Get<QCheckBox>(o, "ChkSplash")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(settings::ShowSplash.Text(), "2");
    EXPECT_FALSE(Checked(o, "OptDisable"));
    EXPECT_FALSE(Checked(o, "chkPreviewEnable"));

    Get<QCheckBox>(o, "ChkFullRowSelect")->click();
    EXPECT_FALSE(FullRowSelect(w->ContentList()));
    EXPECT_EQ(settings::FullRowSelect.Text(), "0");
    Get<QCheckBox>(o, "ChkSplash")->click();  // greyed no more
    EXPECT_NE(Get<QCheckBox>(o, "ChkSplash")->checkState(), Qt::PartiallyChecked);
    EXPECT_NE(settings::ShowSplash.Text(), "2");
    // The switch works in reverse: ticking it stores "1" and disables the command, unticking it
    // stores "0" and enables the command again.
    Get<QCheckBox>(o, "OptDisable")->click();
    EXPECT_EQ(settings::DisableCreate.Text(), "1");
    EXPECT_FALSE(w->Action("Menu_Fichier_Creer")->isEnabled());
    Get<QCheckBox>(o, "OptDisable")->click();
    EXPECT_EQ(settings::DisableCreate.Text(), "0");
    EXPECT_TRUE(w->Action("Menu_Fichier_Creer")->isEnabled());
    Get<QCheckBox>(o, "chkPreviewEnable")->click();
    EXPECT_TRUE(w->PreviewEnabled());
    EXPECT_EQ(settings::PreviewEnable.Text(), "1");
    // The skin is the texture of the list's base brush, and a null texture means a plain
    // background. The palette is read anew at each call, so one lambda serves before and after a
    // click.
    auto listBackground = [this] { return w->ContentList()->viewport()->palette().brush(QPalette::Base).texture(); };
    Get<QCheckBox>(o, "ChkNoSkin")->click();
    EXPECT_EQ(settings::NoSkin.Text(), "1");
    EXPECT_TRUE(listBackground().isNull());
    Get<QCheckBox>(o, "ChkNoSkin")->click();
    EXPECT_FALSE(listBackground().isNull());
    Get<QCheckBox>(o, "ChkSavePos")->click();
    EXPECT_EQ(settings::SavePos.Text(), "0");
    Get<QCheckBox>(o, "ChkPreviewGIF")->click();
    EXPECT_EQ(settings::PreviewGIF.Text(), "0");
}

TEST_F(OptionsWindow, BufferSizes) {
    // 3000 is not on offer: it ends up as item 4, and 4096 replaces it in the store. 65536 and 256
    // are the two ends of the list and stay as they are.
    const std::pair<const char*, int> cases[] = {{"3000", 4}, {"65536", 8}, {"256", 0}};
    for (const auto& [stored, item] : cases) {
        settings::BufferLen.Write(stored);
        Options o(*w);
        EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->currentIndex(), item) << stored;
        // The list position is also the index into kBufferSizes, so the two orders have to agree.
        EXPECT_EQ(settings::BufferLen.Text(), std::string(kBufferSizes[static_cast<std::size_t>(item)]));
    }
    Options o(*w);
    Get<QComboBox>(o, "LstBuffer")->setCurrentIndex(6);
    EXPECT_EQ(settings::BufferLen.Text(), "16384");
    o.TranslateOptions();  // the items are rebuilt around the same choice
    EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->currentIndex(), 6);
    EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->count(), 9);
}

TEST_F(OptionsWindow, TemporaryFolderAndPlaceAreStoredOnClosingEitherWay) {
    testkit::TempFolder chosen;
    // The first pass closes the window by close(), the second by its own button after going back
    // to the default folder. Both have to store the folder and the place.
    for (bool closeBox : {true, false}) {
        settings::TmpDefault.Write("0");
        settings::TmpPath.Write((chosen / "gone").string());
        // Built inside the loop, so each pass reads the settings written just above.
        Options o(*w);
        auto* path = Get<QLabel>(o, "txtTMPPath");
        EXPECT_TRUE(path->isEnabled());
        EXPECT_TRUE(Get<QPushButton>(o, "CmdBrowseDir")->isEnabled());
        prompter.files = {std::nullopt};  // closed without a choice: the label stays
        Get<QPushButton>(o, "CmdBrowseDir")->click();
        EXPECT_EQ(path->text().toStdString(), (chosen / "gone").string());
        prompter.files = {chosen.Path()};
        Get<QPushButton>(o, "CmdBrowseDir")->click();
        EXPECT_EQ(path->text().toStdString(), chosen.Path().string());
        EXPECT_EQ(settings::TmpPath.Text(), (chosen / "gone").string());  // not before closing

        o.show();
        o.move(Px(3000), Px(1500));
        if (closeBox) {
            o.close();
            EXPECT_EQ(settings::TmpDefault.Text(), "0");
            EXPECT_EQ(settings::TmpPath.Text(), chosen.Path().string());
        } else {
            // The default box puts the system's temporary folder into the label and greys it. The
            // store follows when the window closes.
            Get<QCheckBox>(o, "OptTmpDefault")->click();
            EXPECT_EQ(path->text().toStdString(), foundation::GetWinTempPath());
            EXPECT_FALSE(path->isEnabled());
            Get<QPushButton>(o, "CmdRetour")->click();
            EXPECT_EQ(settings::TmpDefault.Text(), "1");
            EXPECT_EQ(settings::TmpPath.Text(), foundation::GetWinTempPath());
        }
        // Compared with where the window really stands, not with 3000 and 1500: the move is made
        // in whole pixels, and the window system may adjust it.
        EXPECT_EQ(settings::Config_X.Text(), std::to_string(Twips(o.x())));
        EXPECT_EQ(settings::Config_Y.Text(), std::to_string(Twips(o.y())));
    }
}

TEST_F(OptionsWindow, SavedPlace) {
    settings::SavePos.Write("0");
    settings::Config_X.Write("900");
    settings::Config_Y.Write("900");
    QPoint centred;
    {
        // With SavePos off the stored 900 and 900 are ignored, so this opening gives the centred
        // place to compare with.
        Options o(*w);
        centred = o.pos();
    }
    // Written after the first window is gone, so nothing it does on its way out can replace these
    // values.
    settings::SavePos.Write("1");
    settings::Config_X.Write("0");
    settings::Config_Y.Write("500");
    Options o(*w);
    // A stored 0 counts as no saved place and keeps the centred value, axis by axis: x stays
    // centred, while y becomes 500 twips in pixels.
    EXPECT_EQ(o.pos(), QPoint(centred.x(), Px(500)));
}

TEST_F(OptionsWindow, DefaultProgramIsStoredOnlyWhenChosen) {
    Options o(*w);
    auto* shown = Get<QLineEdit>(o, "TxtDEFPrg");
    // Text put straight into the box is shown but not stored; the setting changes only through the
    // browse button.
    shown->setText(QStringLiteral("typed by hand"));
    prompter.files = {std::nullopt};
    Get<QPushButton>(o, "CmdBrowsePrg")->click();
    EXPECT_EQ(Absent(settings::DEFPrg), "(absent)");
    EXPECT_EQ(shown->text(), "typed by hand");
    // Closing the file dialog without a choice brings no message.
    EXPECT_TRUE(prompter.asked.empty());
    prompter.files = {fs::path("/usr/bin/env")};
    Get<QPushButton>(o, "CmdBrowsePrg")->click();
    EXPECT_EQ(settings::DEFPrg.Text(), "/usr/bin/env");
    EXPECT_EQ(shown->text(), "/usr/bin/env");
}

TEST_F(OptionsWindow, HistoryPage) {
    // Slot 1 is left empty, so that the list and the menu have a gap to deal with.
    settings::Recent[0].Write("/a.pak");
    settings::Recent[2].Write("/c.pak");
    // The slots were written behind the main window's back, so its menu has to be refreshed by
    // hand.
    browser::ApplyRecentMenu(*w);
    ASSERT_TRUE(w->Action("Menu_Fichier_Recent1")->isVisible());
    Options o(*w);
    auto* list = Get<QComboBox>(o, "LstRecent");
    auto items = [list] {
        QStrings texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    };
    // The number is the slot index plus one, not the position in the list: slot 2 shows as "3."
    // although it is the second item.
    EXPECT_EQ(items(), (QStrings{"1. /a.pak", "3. /c.pak"}));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(Get<QPushButton>(o, "CmdDel")->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(o, "CmdDelAll")->isEnabled());

    // Removing the first entry moves the later slots down by one, gap included. Slot 0 takes the
    // empty slot 1, and slot 1 takes "/c.pak" from slot 2, which therefore becomes "2.".
    Get<QPushButton>(o, "CmdDel")->click();
    EXPECT_EQ(items(), (QStrings{"2. /c.pak"}));
    EXPECT_EQ(settings::Recent[1].Text(), "/c.pak");
    EXPECT_EQ(settings::Recent[0].Text(), "");
    EXPECT_FALSE(w->Action("Menu_Fichier_Recent1")->isVisible());  // the menu stops at the empty first slot
    Get<QPushButton>(o, "CmdDel")->click();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(o, "CmdDel")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(o, "CmdDelAll")->isEnabled());

    settings::Recent[0].Write("/a.pak");
    settings::Recent[1].Write("/b.pak");
    // A second window, because the first one listed the slots before they were filled again.
    Options again(*w);
    auto* slider = Get<QSlider>(again, "NumRecent");
    // The slider limits how many files the menu shows. At 0 the menu entries vanish, but both
    // files stay in the list and in the store.
    slider->setValue(0);
    EXPECT_EQ(settings::NumRecent.Text(), "0");
    EXPECT_EQ(Get<QLabel>(again, "LblNumRecent")->text(), "0");
    EXPECT_FALSE(w->Action("Menu_Fichier_Recent1")->isVisible());
    EXPECT_EQ(Get<QComboBox>(again, "LstRecent")->count(), 2);
    slider->setValue(2);
    EXPECT_TRUE(w->Action("Menu_Fichier_Recent2")->isVisible());
    Get<QPushButton>(again, "CmdDelAll")->click();
    EXPECT_EQ(settings::Recent[0].Text(), "");
    EXPECT_EQ(settings::Recent[1].Text(), "");
    EXPECT_FALSE(Get<QComboBox>(again, "LstRecent")->isEnabled());
    EXPECT_FALSE(w->Action("Menu_Fichier_Recent1")->isVisible());

    settings::LastExtract.Write("  /out  ");
    auto* his = Get<QComboBox>(again, "LstHis");
    auto* text = Get<QLineEdit>(again, "TxtHis");
    EXPECT_EQ(his->itemText(7), "Extraire");
    his->setCurrentIndex(7);
    EXPECT_TRUE(text->isEnabled());
    EXPECT_EQ(settings::LastExtract.Text(), "/out");  // stored back at once without its blanks
    // The box keeps its blanks and only the stored value is trimmed. It holds "  /out  " and this
    // key adds a third trailing blank, which the store drops; the x typed next follows those three
    // blanks, hence "/out   x".
    QTest::keyClick(text, Qt::Key_Space);
    EXPECT_EQ(settings::LastExtract.Text(), "/out");
    QTest::keyClick(text, Qt::Key_X);
    EXPECT_EQ(settings::LastExtract.Text(), "/out   x");
    his->setCurrentIndex(9);
    EXPECT_EQ(text->text(), "");  // LastOpenFile holds nothing
    // New texts leave the list without a choice: the next edit empties the box.
    again.TranslateOptions();
    EXPECT_EQ(his->currentIndex(), -1);
    // With no item chosen the text has nowhere to go. It is discarded and the box disabled, and
    // LastOpenFile, the item chosen before, must not receive it.
    text->setText(QStringLiteral("/somewhere"));
    EXPECT_EQ(text->text(), "");
    EXPECT_FALSE(text->isEnabled());
    EXPECT_EQ(settings::LastOpenFile.Text(), "");
}

// CVC_BINARY_DIR has to be set when this is called, as a path cannot be built from a null pointer.
fs::path BuiltData() { return fs::path(std::getenv("CVC_BINARY_DIR")) / "data"; }

TEST_F(OptionsWindow, ChoosingALanguageRetranslatesBothWindowsAtOnce) {
    ASSERT_TRUE(foundation::LoadLanguageKeyBase(BuiltData() / "common.lkb"));
    testkit::TempFolder shipped;
    // English is the one file copied into this folder, so the list holds exactly two items: the
    // built-in language and English.
    fs::copy_file(BuiltData() / "english.lng", shipped / "english.lng");
    // Set before the window opens, which is when the languages are listed. The variable belongs to
    // the whole process, hence the unsetenv at the end of the test.
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    {
        Options o(*w);
        auto* list = Get<QComboBox>(o, "LstLangue");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(1), "English");
        list->setCurrentIndex(1);
        // The store gets the file name, and "*" stands for the built-in language.
        EXPECT_EQ(settings::Language.Text(), "english.lng");
        EXPECT_EQ(Get<QTabWidget>(o, "TabOptions")->tabText(0), "General");
        EXPECT_EQ(Get<QCheckBox>(o, "ChkSplash")->text(), "Do not show the splash screen");
        EXPECT_EQ(Get<QComboBox>(o, "LstBuffer")->currentText(), "4096 bytes (4k) - Default");
        EXPECT_EQ(w->Action("Menu_Fichier")->text(), "&File");
        EXPECT_FALSE(Get<QLabel>(o, "LblAuthor")->text().isEmpty());

        list->setCurrentIndex(0);
        EXPECT_EQ(settings::Language.Text(), "*");
        EXPECT_EQ(Get<QTabWidget>(o, "TabOptions")->tabText(0), "Générales");
        EXPECT_EQ(w->Action("Menu_Fichier")->text(), "&Fichier");
        EXPECT_TRUE(Get<QLabel>(o, "LblAuthor")->text().endsWith(" (Langue par defaut)"));
    }
    // The stored language is applied at every opening, found without regard to case.
    settings::Language.Write("ENGLISH.LNG");
    // The second pass shows that the first opening left a name in the store that can still be
    // found.
    for (int opening = 0; opening < 2; ++opening) {
        Options o(*w);
        EXPECT_EQ(Get<QComboBox>(o, "LstLangue")->count(), 2);
        EXPECT_EQ(Get<QComboBox>(o, "LstLangue")->currentIndex(), 1);
        EXPECT_EQ(w->Action("Menu_Fichier")->text(), "&File");
    }
    // No such file is in the folder: the window falls back to the built-in language and replaces
    // the dead name with "*".
    settings::Language.Write("gone.lng");
    {
        Options o(*w);
        EXPECT_EQ(Get<QComboBox>(o, "LstLangue")->currentIndex(), 0);
        EXPECT_EQ(settings::Language.Text(), "*");
        EXPECT_EQ(w->Action("Menu_Fichier")->text(), "&Fichier");
    }
    unsetenv("CVC_DATA_DIR");
}

TEST_F(OptionsWindow, ALanguageSwitchRelistsTheOpenArchiveAndShowsTheLanguageAddress) {
    ASSERT_TRUE(foundation::LoadLanguageKeyBase(BuiltData() / "common.lkb"));
    testkit::TempFolder shipped;
    fs::copy_file(BuiltData() / "english.lng", shipped / "english.lng");
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    // The archive is described in memory. The test writes no file at this path, and the rows come
    // from the two entries below.
    browser::OpenArchive archive;
    archive.ArchivePath = "/games/id1/pak0.pak";
    archive.FormatTag = "PACK";
    archive.rootText = "pak0.pak";
    archive.separator = '/';
    archive.entries = {{"pic.lmp", 10, 12, 0, 0}, {"readme.txt", 10, 22, 0, 0}};
    w->ApplyArchive(archive);
    browser::SelectAndListFolder(*w, "");
    // Reads the rows from the model at each call, so it sees the list as it stands after a switch.
    auto descriptions = [&] {
        std::vector<std::string> texts;
        for (int r = 0; r < w->ContentModel()->rowCount(); ++r) texts.push_back(w->ContentModel()->RowAt(r).description);
        return texts;
    };
    ASSERT_EQ(descriptions(), (std::vector<std::string>{"Données (Lump)", "Texte"}));
    {
        Options o(*w);
        auto* list = Get<QComboBox>(o, "LstLangue");
        // The rows are compared right after this call, without running the event loop: the change
        // of language has to relist the archive before it returns.
        list->setCurrentIndex(1);
        EXPECT_EQ(descriptions(), (std::vector<std::string>{"Data (lump)", "Text"}));
        EXPECT_EQ(Get<QLabel>(o, "LblURL")->text(), foundation::kProgramWebPage);
        list->setCurrentIndex(0);
        EXPECT_EQ(descriptions(), (std::vector<std::string>{"Données (Lump)", "Texte"}));
        EXPECT_EQ(Get<QLabel>(o, "LblURL")->text(), foundation::kProgramWebPage);
    }
    unsetenv("CVC_DATA_DIR");
}

TEST_F(OptionsWindow, TheLanguageAddressOpensOnlyAsAWebOrMailAddress) {
    Options o(*w);
    std::vector<QString> opened;
    // The opener captures this by reference, so each case below can change its answer without a
    // new opener.
    bool desktopTakesIt = true;
    const AddressOpener saved = DesktopOpener();
    DesktopOpener() = [&](const QUrl& url) {
        opened.push_back(url.toString());
        return desktopTakesIt;
    };
    auto* address = Get<QLabel>(o, "LblURL");
    EXPECT_TRUE(address->text().startsWith("http://"));
    EXPECT_TRUE(address->toolTip().isEmpty());
    QTest::mouseClick(address, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], address->text());
    EXPECT_EQ(o.findChild<QMessageBox*>("AddressNotOpened"), nullptr);

    // Refused or not opened, the box says which and shows the address for copying.
    struct Case {
        const char* address;
        bool desktopTakesIt;
        const char* says;
    };
    // In the first three cases the desktop would accept the address, so a box can only mean that
    // the window refused it beforehand. The last address is allowed, and there the desktop itself
    // fails.
    const Case cases[] = {
        {"file:///etc/passwd", true, "n'a pas été ouverte"},
        {"javascript:alert(1)", true, "n'a pas été ouverte"},
        {"/usr/bin/xterm", true, "n'a pas été ouverte"},
        {"http://example.invalid/lang", false, "Le bureau n'a pas pu ouvrir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        desktopTakesIt = c.desktopTakesIt;
        address->setText(QLatin1String(c.address));
        QTest::mouseClick(address, Qt::LeftButton);
        auto* box = o.findChild<QMessageBox*>("AddressNotOpened");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.says)));
        EXPECT_TRUE(box->text().endsWith(QLatin1String(c.address)));
        EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Removed so that the next case cannot find this box and pass on its text.
        delete box;
    }
    EXPECT_EQ(opened.size(), 2u);  // only the web address reached the desktop
    DesktopOpener() = saved;

    const QString wide = QStringLiteral("http://example.invalid/") + QString(400, QLatin1Char('a'));
    // setText goes past the window's own fitting, so TranslateOptions is called to fit the label
    // again. The 400 letters are too wide for it: the label stays within 6420 twips and the
    // tooltip carries the whole address.
    address->setText(wide);
    o.TranslateOptions();
    EXPECT_EQ(address->toolTip(), wide);
    EXPECT_LE(address->maximumWidth(), Px(6420));
}

TEST_F(OptionsWindow, FormatsStateFollowsTheIndexFiles) {
    const fs::path data = foundation::UserDataDir();
    fs::create_directories(data);
    // Both spellings are removed, because a file system that tells case apart would keep them as
    // different files and a leftover could switch the format on.
    for (const char* name : {"dir.rl", "Dir.rl", "gjd.gjd", "Gjd.Gjd"}) fs::remove(data / name);
    Options o(*w);
    auto* state = Get<QLabel>(o, "strStatus1");
    // Text and background colour are compared as a pair, because the state changes both.
    auto colours = [state] {
        return std::make_pair(state->palette().color(QPalette::WindowText), state->palette().color(QPalette::Window));
    };
    o.SelectTab(OptionsTab::Formats);
    EXPECT_EQ(state->text(), "Désactivé");
    EXPECT_EQ(colours(), std::make_pair(QColor(255, 0, 0), QColor(75, 0, 0)));
    EXPECT_TRUE(prompter.asked.empty());  // showing the tab explains nothing

    // 6400 bytes are accepted here, while the same file with one byte more is refused below.
    testkit::WriteFileBytes(data / "Dir.rl", std::string(6400, '\0'));
    testkit::WriteFileBytes(data / "Gjd.Gjd", "a.gjd 1\n");
    Get<QPushButton>(o, "cmdActivate1")->click();
    EXPECT_EQ(state->text(), "Activé");
    EXPECT_EQ(colours(), std::make_pair(QColor(0, 255, 0), QColor(0, 75, 0)));
    EXPECT_TRUE(prompter.asked.empty());

    testkit::WriteFileBytes(data / "Dir.rl", std::string(6401, '\0'));
    // Activating examines the files again, so the state falls back to off and the reason is given
    // in a single message.
    Get<QPushButton>(o, "cmdActivate1")->click();
    EXPECT_EQ(state->text(), "Désactivé");
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"OPC414"});

    // Deactivating asks first. The scripted yes is what lets it delete the index file.
    prompter.answers = {foundation::Answer::Yes};
    Get<QPushButton>(o, "cmdDeactivate1")->click();
    EXPECT_FALSE(fs::exists(data / "Dir.rl"));
    EXPECT_EQ(state->text(), "Désactivé");
}

// Runs `check` on the modal window that `open` shows, then closes it.
template <typename Open>
QString ModalSeen(Open open, std::function<QString(QWidget*)> check) {
    // This text stays when no modal window shows, so a comparison with the expected name or number
    // fails clearly.
    QString seen = QStringLiteral("(none)");
    QObject guard;  // a window that never shows leaves no timer behind
    // Queued before open() is called, because open() blocks until the modal window closes. The
    // window's own event loop then fires the timer.
    QTimer::singleShot(0, &guard, [&seen, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = check(modal);
        // Closing ends the modal loop and lets open() return. `check` has to run first, while the
        // window is still up.
        modal->close();
    });
    open();
    return seen;
}

TEST_F(OptionsWindow, EachMenuItemOpensItsTabAndTheToolbarButtonTheFirst) {
    // The numbers are OptionsTab values, which start at 1. The last name is the toolbar button,
    // which has to lead to the first tab.
    const std::pair<const char*, int> items[] = {
        {"Menu_Options_Associations", 3}, {"Menu_Options_Generales", 1}, {"Menu_Options_Advanced", 2},
        {"Menu_Options_History", 4},      {"Menu_Options_Formats", 5},   {"Menu_Options_Preview", 6},
        {"options", 1},
    };
    // For a window of another type the object name is returned, so a failure shows what opened
    // instead.
    auto tabOf = [](QWidget* modal) {
        auto* options = qobject_cast<Options*>(modal);
        return options ? QString::number(static_cast<int>(options->CurrentTab())) : modal->objectName();
    };
    for (const auto& [name, tab] : items)
        EXPECT_EQ(ModalSeen([this, name = name] { w->Action(QLatin1String(name))->trigger(); }, tabOf),
                  QString::number(tab))
            << name;
    EXPECT_TRUE(w->UnknownActionNames().isEmpty());

    Options o(*w);
    EXPECT_EQ(ModalSeen([&o] { Get<QPushButton>(o, "CmdGestPAL")->click(); },
                        [](QWidget* modal) { return modal->objectName(); }),
              "GestionPAL");
}

// The palette manager reached from the options while an archive is open
// never saves a palette over that archive.
TEST_F(OptionsWindow, ThePaletteManagerNeverWritesOverTheOpenArchive) {
    testkit::TempFolder dir;
    // A real file is needed here, because its bytes are compared before and after.
    testkit::WriteFileBytes(dir / "game.pak", testkit::PakBytes({{"readme.txt", "an entry"}}));
    browser::OpenArchivePath(*w, (dir / "game.pak").string());
    ASSERT_NE(w->Archive(), nullptr);
    const std::string before = testkit::ReadFileBytes(dir / "game.pak");
    std::string raw;
    // The cast keeps the low eight bits, so the values run from 0 to 255 three times: 3 x 256 =
    // 768 bytes.
    for (int i = 0; i < 768; ++i) raw += static_cast<char>(i);
    testkit::WriteFileBytes(dir / "colours.raw", raw);
    // The reply to the next file question: the target chosen for the palette is the open archive
    // itself.
    prompter.files.push_back(dir / "game.pak");
    Options o(*w);
    // The conversion runs inside the modal window's loop. The returned text is not used; if
    // another window came up, nothing would be converted and the message checks below would not
    // find PAL014.
    ModalSeen([&o] { Get<QPushButton>(o, "CmdGestPAL")->click(); }, [&](QWidget* modal) {
        auto* manager = qobject_cast<conversion::GestionPAL*>(modal);
        if (!manager) return QString();
        Get<QLineEdit>(*manager, "NEWFile")->setText(QString::fromStdString((dir / "colours.raw").string()));
        manager->Convert();
        return modal->objectName();
    });
    // The refusal must come before any write, so the archive has to be unchanged byte for byte.
    EXPECT_EQ(testkit::ReadFileBytes(dir / "game.pak"), before);
    ASSERT_FALSE(prompter.asked.empty());
    // The refusal has to be the last message. Its reason names the archive's path first and then
    // gives the EXTARC text.
    EXPECT_EQ(prompter.asked.back().message.key, "PAL014");
    EXPECT_EQ(prompter.asked.back().message.reason,
              (dir / "game.pak").string() + ": " + foundation::GetLanguageText("EXTARC"));
}

}  // namespace
}  // namespace cvc::settings_ui

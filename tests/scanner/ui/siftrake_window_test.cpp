/*
 * Drives the Siftrake dialog through the object names of its widgets and checks what it shows,
 * what it stores in the settings and what it hands to the main window. The fixture clears the
 * scanner's settings before each test; a test writes the ones it needs before it builds the
 * dialog, which takes them up while it is built. Questions go to a recording prompter, which keeps
 * what was asked and gives the answers set beforehand. Scans start with a click on the Search
 * button and end with WaitForScan, after which the tests look at the labels, the main window's
 * archive and the SKF file on disk. Texts are expected in French unless an EnglishLanguage object
 * is alive.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "browser/extraction.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "scanner/mpeg_options.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/ui/siftrake_window.h"
#include "foundation/texts.h"
#include "foundation/ui/window_texts.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/minimal_archives.h"
#include "testkit/permission_bits.h"
#include "testkit/recording_prompter.h"
#include "testkit/window_waits.h"

namespace cvc::scanner {
namespace {

namespace settings = foundation::settings;
using foundation::Answer;

// Every setting the window reads starts absent.
void ForgetScannerSettings() {
    // The settings outlive a window, so one that is missing from this list would carry its value
    // from one test into the next. The two groups added below hold the ticks of the kinds and the
    // MPEG options.
    std::vector<const foundation::Setting*> all{&settings::Siftrake,        &settings::Sift_LBM,
                                                &settings::Sift_WAV,        &settings::CreerSKF,
                                                &settings::SKFi_Version,    &settings::SKFi_Info_Title,
                                                &settings::SKFi_Info_Author, &settings::SKFi_Info_URL,
                                                &settings::SKFi_Sec,        &settings::SKFi_SecLvl,
                                                &settings::Sift_X,          &settings::Sift_Y,
                                                &settings::LastSift,        &settings::SavePos,
                                                &settings::ElseSift,        &settings::ElseOpen};
    // The loop variable has to be a reference: the address of a copy would dangle once the loop
    // moved on.
    for (const auto& s : settings::SiftKinds) all.push_back(&s);
    for (const auto* s : MpegSettings()) all.push_back(s);
    for (const auto* s : all) s->Delete();
    settings::NoSearchSound.Write("1");
}

// The main window, the prompter and the folder are made anew for each test. A dialog that is local
// to a test is destroyed before them, so it can refer to the main window all its life.
struct SiftrakeWindow : ::testing::Test {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    void SetUp() override {
        ForgetScannerSettings();
        w.OverridePrompter(&prompter);
    }
    // Looks for name and type together, so a widget of that name but of another class counts as
    // missing. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    template <class T>
    static T* Find(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Gives the texts in row order, so that one comparison covers both what the list holds and how
    // it is sorted.
    static QStringList Items(QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        return items;
    }
    // Sets the check state on the item itself, which makes the list send its change signal as a
    // user's tick would. If no item has exactly this text, nothing is ticked and nothing is
    // reported here.
    static void Tick(Siftrake& s, const char* list, const char* item) {
        for (QListWidgetItem* found : Find<QListWidget>(s, list)->findItems(QString::fromLatin1(item), Qt::MatchExactly))
            found->setCheckState(Qt::Checked);
    }
};

TEST_F(SiftrakeWindow, NoticeOnceThenTheSearchTab) {
    {
        Siftrake s(w);
        EXPECT_EQ(s.windowTitle(), "Siftrake");
        EXPECT_EQ(Find<QLabel>(s, "lblRevision")->text(), "v4.2");
        EXPECT_EQ(Find<QLabel>(s, "LblStatus")->text(), "Aucun travail en cour...");
        // The dialog is not shown in this test, so isVisible() would be false for all its
        // children. isVisibleTo() asks instead whether the child would appear if the dialog did.
        EXPECT_TRUE(Find<QGroupBox>(s, "FrmInfo")->isVisibleTo(&s));
        EXPECT_FALSE(Find<QTabBar>(s, "TabSK")->isVisibleTo(&s));
        for (const char* frame : {"FrmSearch", "frmFormat", "FrmMPEGa", "FrmSiftOptions"})
            EXPECT_FALSE(Find<QWidget>(s, frame)->isVisibleTo(&s)) << frame;
        Find<QPushButton>(s, "CmdOk")->click();
        EXPECT_FALSE(Find<QGroupBox>(s, "FrmInfo")->isVisibleTo(&s));
        EXPECT_TRUE(Find<QWidget>(s, "FrmSearch")->isVisibleTo(&s));
        EXPECT_EQ(settings::Siftrake.Text(), "1");
    }
    // A value other than the "1" that the OK button stored: the notice stays away for this one
    // too.
    settings::Siftrake.Write("2");
    Siftrake s(w);
    EXPECT_FALSE(Find<QGroupBox>(s, "FrmInfo")->isVisibleTo(&s));
    auto* tabs = Find<QTabBar>(s, "TabSK");
    EXPECT_TRUE(tabs->isVisibleTo(&s));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(0), "Rechercher");
    EXPECT_TRUE(Find<QWidget>(s, "FrmSearch")->isVisibleTo(&s));
    // Changing the tab swaps the frames: index 2 brings up the MPEG frame and hides the search
    // frame.
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(Find<QWidget>(s, "FrmMPEGa")->isVisibleTo(&s));
    EXPECT_FALSE(Find<QWidget>(s, "FrmSearch")->isVisibleTo(&s));
}

TEST_F(SiftrakeWindow, ListsTheirOrderAndTheFormerNames) {
    // The former names win over the present ones. Sift_LBM "1" ticks IFF, and Sift_WAV "0" unticks
    // WAVE although its present setting says "1".
    settings::Sift_LBM.Write("1");
    settings::Sift_WAV.Write("0");
    TickSetting(ScanKind::Wave).Write("1");
    // Only "1" is tested as a tick here: "yes" leaves GIF unticked, and building the window does
    // not rewrite the stored text.
    TickSetting(ScanKind::Gif).Write("yes");
    TickSetting(ScanKind::Xm).Write("1");
    Siftrake s(w);
    auto* anim = Find<QListWidget>(s, "LstFAnim");
    auto* img = Find<QListWidget>(s, "LstFImg");
    auto* snd = Find<QListWidget>(s, "LstFSnd");
    // The checks below use row numbers from these three lists: among the pictures 2 is GIF and 3
    // is IFF, among the sounds 6 is WAVE and 7 is XM.
    EXPECT_EQ(Items(anim), (QStringList{"AVI", "BIK", "FLIC", "MOV"}));
    EXPECT_EQ(Items(img), (QStringList{"BMP", "EMF", "GIF", "IFF", "JPEG", "PNG", "WMF"}));
    EXPECT_EQ(Items(snd), (QStringList{"669", "IT", "MIDI", "MPGa", "S3M", "VOC", "WAVE", "XM"}));
    EXPECT_EQ(img->item(3)->checkState(), Qt::Checked);
    EXPECT_EQ(TickSetting(ScanKind::Iff).Text(), "1");
    // The default comes back only when the setting does not exist, which shows that the former
    // name was removed once its value had been taken over.
    EXPECT_EQ(settings::Sift_LBM.Text("absent"), "absent");
    EXPECT_EQ(snd->item(6)->checkState(), Qt::Unchecked);
    EXPECT_EQ(TickSetting(ScanKind::Wave).Text(), "0");
    EXPECT_EQ(img->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(TickSetting(ScanKind::Gif).Text(), "yes");
    EXPECT_EQ(snd->item(7)->checkState(), Qt::Checked);

    anim->setCurrentRow(1);
    EXPECT_EQ(Find<QLabel>(s, "lblInfoFormat")->text(), "BInK Video");
    // "Tous" without a valid source: everything ticked and stored, no search.
    Find<QPushButton>(s, "cmdFImgAll")->click();
    for (ScanKind k : {ScanKind::Bmp, ScanKind::Emf, ScanKind::Gif, ScanKind::Wmf}) EXPECT_EQ(TickSetting(k).Text(), "1");
    EXPECT_FALSE(Find<QPushButton>(s, "CmdGo")->isEnabled());
    // Unticking stores "0" rather than deleting the setting, so a choice of "none" can be told
    // from no choice at all.
    Find<QPushButton>(s, "cmdFImgNone")->click();
    EXPECT_EQ(TickSetting(ScanKind::Png).Text(), "0");
}

TEST_F(SiftrakeWindow, SearchButtonFollowsSourceAndFormats) {
    testkit::WriteFileBytes(dir / "data.bin", "12345");
    testkit::WriteFileBytes(dir / "empty", "");
    Siftrake s(w);
    auto* source = Find<QLineEdit>(s, "TxtSource");
    auto* size = Find<QLabel>(s, "Size");
    auto* go = Find<QPushButton>(s, "CmdGo");
    struct Case {
        std::string source;
        bool tick;
        const char* size;
        bool enabled;
    };
    // The cases run in this order on one window. A folder, a missing file and an empty file all
    // show "0 octets", yet the empty one enables the button: what counts is that the source is a
    // file, not that it has bytes. The last case leaves data.bin in the box for the checks after
    // the loop.
    const std::vector<Case> cases{
        {dir.Path().string(), true, "0 octets", false},
        {(dir / "missing.bin").string(), true, "0 octets", false},
        {(dir / "empty").string(), true, "0 octets", true},
        {(dir / "data.bin").string(), false, "5 octets", false},
        {(dir / "data.bin").string(), true, "5 octets", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + (c.tick ? " ticked" : ""));
        // The sounds stand for the formats as a whole: no other kind is ticked in this test, so
        // None here leaves the scan nothing to look for.
        Find<QPushButton>(s, c.tick ? "cmdFSndAll" : "cmdFSndNone")->click();
        source->setText(QString::fromStdString(c.source));
        EXPECT_EQ(size->text(), c.size);
        EXPECT_EQ(go->isEnabled(), c.enabled);
    }
    // The name of the result file follows the source, data.bin giving data.skf in the same folder,
    // even while its box is disabled.
    EXPECT_EQ(Find<QLineEdit>(s, "TxtSKFile")->text().toStdString(), (dir / "data.skf").string());
    EXPECT_FALSE(Find<QLineEdit>(s, "TxtSKFile")->isEnabled());
    Find<QCheckBox>(s, "ChkSKFile")->setChecked(true);
    EXPECT_TRUE(Find<QLineEdit>(s, "TxtSKFile")->isEnabled());
    EXPECT_EQ(settings::CreerSKF.Text(), "1");
}

// A grey Search button says why, one line for each reason, under the button
// and on it, in the user's language, from the first showing on; once the
// source is a file the scan may read and a kind is ticked, the reason goes,
// also when the file is made while the user is in another window.
TEST_F(SiftrakeWindow, AGreySearchButtonSaysWhy) {
    testkit::WriteFileBytes(dir / "data.bin", "12345");
    testkit::WriteFileBytes(dir / ".hidden", "1");
    testkit::WriteFileBytes(dir / "locked.bin", "1");
    std::filesystem::permissions(dir / "locked.bin", std::filesystem::perms::none);
    std::filesystem::create_directory(dir / "shut");
    // The file has to be written before the folder loses its permissions on the next line;
    // afterwards an ordinary user could not create it.
    testkit::WriteFileBytes(dir / "shut" / "inside.bin", "1");
    std::filesystem::permissions(dir / "shut", std::filesystem::perms::none);
    const auto at = [this](const char* name) { return QString::fromStdString((dir / name).string()); };
    // The keys stand in the order of the lines shown, the reason about the source before the one
    // about the formats, as in the last case, which has both.
    const struct {
        QString source;
        bool tick;
        std::vector<const char*> keys;
    } cases[] = {
        {"", true, {"SFT350"}},
        {at("missing.bin"), true, {"SFT351"}},
        {QString::fromStdString(dir.Path().string()), true, {"SFT352"}},
        {at(".hidden"), true, {"SFT353"}},
        {at("data.bin"), false, {"SFT355"}},
        {at("missing.bin"), false, {"SFT351", "SFT355"}},
    };
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "in English" : "in French");
        // Declared ahead of the dialog in the loop body, so the language is dropped after the
        // dialog at the end of the English round.
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        // SetUp has done this for the first round only. Without it the second would start with the
        // notice accepted and with the ticks of the first, and would not be a first use.
        ForgetScannerSettings();
        Siftrake s(w);
        auto* go = Find<QPushButton>(s, "CmdGo");
        auto* why = Find<QLabel>(s, "LblWhy");
        ASSERT_NE(why, nullptr);
        // Checks the button, the label under it and the tool tip against one list of reasons. An
        // empty list means the button is enabled, the label hidden and the tool tip empty, since
        // joining no lines gives an empty string.
        const auto says = [&](const std::vector<const char*>& keys) {
            QStringList lines;
            for (const char* key : keys) {
                lines << QString::fromStdString(foundation::GetLanguageText(key));
                if (english) {
                    // If a translation were missing and the built-in text came back in its place,
                    // the comparisons below would still match, so the two are required to differ.
                    EXPECT_NE(lines.back().toStdString(), foundation::GetBuiltinText(key));
                }
            }
            EXPECT_EQ(go->isEnabled(), keys.empty());
            EXPECT_EQ(why->isVisibleTo(&s), !keys.empty());
            if (!keys.empty()) {
                EXPECT_EQ(why->text().toStdString(), lines.join("\n").toStdString());
            }
            EXPECT_EQ(go->toolTip().toStdString(), lines.join("\n").toStdString());
        };
        // The first use: past the notice, nothing is chosen yet.
        Find<QPushButton>(s, "CmdOk")->click();
        says({"SFT350", "SFT355"});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.source.toStdString() + (c.tick ? " ticked" : ""));
            Find<QPushButton>(s, c.tick ? "cmdFAnimAll" : "cmdFAnimNone")->click();
            Find<QLineEdit>(s, "TxtSource")->setText(c.source);
            says(c.keys);
        }
        Find<QPushButton>(s, "cmdFAnimAll")->click();
        Find<QLineEdit>(s, "TxtSource")->setText(at("data.bin"));
        says({});
        // A source made in another window while this one waits.
        const char* later = english ? "later en.bin" : "later fr.bin";
        // The file made below stays in the folder after its round. A name for each language makes
        // sure that the source is really missing at this point in the second round too.
        Find<QLineEdit>(s, "TxtSource")->setText(at(later));
        says({"SFT351"});
        testkit::WriteFileBytes(dir / later, "later");
        // The event is sent straight to the dialog, so the test does not depend on a window system
        // moving the focus. The source box is not touched, which leaves the activation as the
        // cause of the new look at the file.
        QEvent back(QEvent::WindowActivate);
        QApplication::sendEvent(&s, &back);
        says({});
        // A file there that the user may not read (the size line keeps what it
        // showed), or one in a folder the user may not look into: the button
        // goes grey.
        const std::pair<const char*, const char*> shut[] = {{"locked.bin", "5"}, {"shut/inside.bin", "0"}};
        // Each round starts from data.bin, whose size line reads 5. locked.bin holds one byte, but
        // the line stays at 5; for the file in the shut folder it goes to 0.
        for (const auto& [name, size] : shut) {
            SCOPED_TRACE(name);
            Find<QLineEdit>(s, "TxtSource")->setText(at("data.bin"));
            says({});
            // Lives to the end of this round. The refusals expected below depend on the permission
            // bits applying to this process, hence the assertion.
            testkit::PermissionBitsBind asAUser;
            ASSERT_TRUE(asAUser.ok());
            Find<QLineEdit>(s, "TxtSource")->setText(at(name));
            says({"SFT354"});
            // The parentheses make the blank and the text a std::string first; adding size to the
            // blank directly would add two pointers, which does not compile.
            EXPECT_EQ(Find<QLabel>(s, "Size")->text().toStdString(), size + (" " + foundation::GetLanguageText("SFT102")));
        }
    }
    // Without these rights the files in the folder cannot be listed or deleted, and the temporary
    // folder could not be cleared. locked.bin needs no such step, because deleting a file depends
    // on the rights of its folder.
    std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_all);
}

TEST_F(SiftrakeWindow, PositionRestoredAndStored) {
    int centredX = 0;
    {
        Siftrake s(w);
        centredX = s.x();
    }
    // The stored position counts 15 units to a pixel, so 600 means y = 40. An x of 0 is taken as
    // not set: the window is centred across while y is still used.
    settings::Sift_X.Write("0");
    settings::Sift_Y.Write("600");
    {
        Siftrake s(w);
        EXPECT_EQ(s.x(), centredX);
        EXPECT_EQ(s.y(), 40);
        s.show();
        s.move(20, 30);
        s.close();
        // The same scale on the way out: 20 * 15 = 300 and 30 * 15 = 450.
        EXPECT_EQ(settings::Sift_X.Text(), "300");
        EXPECT_EQ(settings::Sift_Y.Text(), "450");
    }
    // The 300 and 450 stored above are still there; with SavePos at "0" the window ignores them
    // and is centred again rather than placed at x = 20.
    settings::SavePos.Write("0");
    Siftrake s(w);
    EXPECT_EQ(s.x(), centredX);
}

TEST_F(SiftrakeWindow, MpegOptions) {
    Siftrake s(w);
    EXPECT_TRUE(Find<QCheckBox>(s, "ChkMP103")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(s, "ChkMP101")->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(s, "TxtMPAFrmMax")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(s, "TxtMPAFrmMin")->text(), "20");
    auto* frmMin = Find<QLineEdit>(s, "TxtMPAFrmMin");
    // The box corrects itself as the text is set: the sign and the letters go, and the setting
    // gets the corrected "12".
    frmMin->setText("-12abc");
    EXPECT_EQ(frmMin->text(), "12");
    EXPECT_EQ(settings::SKF_MPAFrmMinValue.Text(), "12");
    // Read as a number with an exponent, 5 * 10^12, and held at the largest 32-bit signed value.
    // Dropping the letter would have given 512.
    frmMin->setText("5e12");
    EXPECT_EQ(frmMin->text(), "2147483647");
    Find<QCheckBox>(s, "ChkMPAFrmMax")->setChecked(true);
    EXPECT_TRUE(Find<QLineEdit>(s, "TxtMPAFrmMax")->isEnabled());
    EXPECT_EQ(settings::SKF_MPAFrmMax.Text(), "1");

    auto* layer3 = Find<QPushButton>(s, "CmdLayer3");
    layer3->click();
    for (const char* box : {"ChkMP103", "ChkMP203", "ChkMP253"}) EXPECT_FALSE(Find<QCheckBox>(s, box)->isChecked()) << box;
    EXPECT_EQ(settings::SKF_MP253.Text(), "0");
    // With one of the three ticked, the click ticks all of them; turning each one round would have
    // unticked this one.
    Find<QCheckBox>(s, "ChkMP203")->setChecked(true);
    layer3->click();
    for (const char* box : {"ChkMP103", "ChkMP203", "ChkMP253"}) EXPECT_TRUE(Find<QCheckBox>(s, box)->isChecked()) << box;
    EXPECT_EQ(settings::SKF_MP103.Text(), "1");
}

TEST_F(SiftrakeWindow, SkfOptions) {
    // No button stands for a version 3, so the window falls back to version 0 and stores that at
    // once.
    settings::SKFi_Version.Write("3");
    settings::SKFi_Info_Title.Write("Kept");
    settings::SKFi_SecLvl.Write("3");
    {
        Siftrake s(w);
        EXPECT_TRUE(Find<QRadioButton>(s, "ChkSKFi_v0")->isChecked());
        EXPECT_EQ(settings::SKFi_Version.Text(), "0");
        auto* title = Find<QLineEdit>(s, "txtTitle");
        // Version 0 disables the title but keeps its text, so that choosing version 2 further down
        // brings it back unchanged.
        EXPECT_FALSE(title->isEnabled());
        EXPECT_EQ(title->text(), "Kept");
        auto* level = Find<QComboBox>(s, "lstSecLvl");
        EXPECT_EQ(level->count(), 5);
        EXPECT_EQ(level->itemText(4), "Maximum (128 bits)");
        EXPECT_EQ(level->currentIndex(), 3);
        EXPECT_EQ(settings::SKFi_SecLvl.Text(), "3");
        Find<QRadioButton>(s, "ChkSKFi_v2")->setChecked(true);
        EXPECT_TRUE(title->isEnabled());
        EXPECT_EQ(title->text(), "Kept");
        // The setting gets the trimmed title while the box keeps what was typed. Trimming the box
        // as well would take away a blank before the next word could be typed.
        title->setText("  Level one ");
        EXPECT_EQ(settings::SKFi_Info_Title.Text(), "Level one");
        EXPECT_EQ(title->text(), "  Level one ");
        EXPECT_EQ(Find<QLineEdit>(s, "txtAuthor")->maxLength(), 64);
        EXPECT_EQ(Find<QLineEdit>(s, "txtURL")->maxLength(), 128);
        level->setCurrentIndex(0);
        EXPECT_EQ(settings::SKFi_SecLvl.Text(), "0");
    }
    // The version buttons' spelling of the name is the same setting.
    foundation::WriteUserKey(foundation::SubkeyPath(foundation::Subkey::Options), "SKFi_version", "2");
    Siftrake s(w);
    EXPECT_TRUE(Find<QRadioButton>(s, "ChkSKFi_v2")->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(s, "txtTitle")->isEnabled());
}

// A scan of a fixture with a version-1 SKF file: the findings in the main
// window, an extraction, the SKF file opened again, and a rename in it.
TEST_F(SiftrakeWindow, ScanToArchiveToSkfAndRename) {
    settings::Siftrake.Write("1");
    std::mt19937_64 rng(7);
    const std::string bmp = scantest::Bmp(300);
    const std::string bik = scantest::Bink(992, 'i');
    // The findings' places follow from the sizes: the picture starts at 5000, the video at 5000 +
    // 300 + 7000 = 12300, which is 300C in the status line, and its 1000 bytes are 3E8 there.
    const std::string bytes = scantest::RandomBytes(rng, 5000) + bmp + scantest::RandomBytes(rng, 7000) + bik +
                              scantest::RandomBytes(rng, 300);
    testkit::WriteFileBytes(dir / "Game.dat", bytes);
    const auto skf = dir / "Game.skf";

    Siftrake s(w);
    Tick(s, "LstFImg", "BMP");
    Tick(s, "LstFAnim", "BIK");
    Find<QLineEdit>(s, "TxtSource")->setText(QString::fromStdString((dir / "Game.dat").string()));
    Find<QCheckBox>(s, "ChkSKFile")->setChecked(true);
    EXPECT_EQ(Find<QLineEdit>(s, "TxtSKFile")->text().toStdString(), skf.string());
    auto* go = Find<QPushButton>(s, "CmdGo");
    ASSERT_TRUE(go->isEnabled());
    go->click();
    // No events have been handled since the click, so these checks see the window as the click
    // left it: the same button now cancels, and the tabs are locked.
    EXPECT_TRUE(s.Scanning());
    EXPECT_EQ(go->property("tag").toString(), "cancel");
    EXPECT_EQ(go->text(), "Annuler");
    EXPECT_FALSE(Find<QTabBar>(s, "TabSK")->isEnabled());
    s.WaitForScan();
    EXPECT_EQ(go->text(), "Rechercher!");
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_TRUE(Find<QLabel>(s, "LblStatus")->text().endsWith("BIK (1) 0000300C:000003E8 - 1000 octet(s)"));
    EXPECT_TRUE(Find<QLabel>(s, "Status")->text().contains(" sec ("));

    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.Panel("format"), "Sift");
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
    // The 300 bytes of the picture and the 1000 of the video; the random bytes around them do not
    // count.
    EXPECT_EQ(w.Panel("taille"), "1300 octet(s)");
    EXPECT_TRUE(w.windowTitle().endsWith(QString::fromStdString(" - " + (dir / "Game.dat").string())));
    ASSERT_EQ(w.ContentModel()->rowCount(), 2);
    EXPECT_EQ(w.ContentModel()->RowAt(0).text, "Game_dat_0001.bmp");
    EXPECT_EQ(w.ContentModel()->RowAt(1).description, "Video Bink (BIK)");
    EXPECT_TRUE(w.Action("Pop_Edit_Rename")->isEnabled());
    // A version-1 file has 114 bytes ahead of its entries and 41 for each entry, 196 for these
    // two.
    EXPECT_EQ(testkit::ReadFileBytes(skf).size(), 114u + 2 * 41);

    // Entry 1 is the video. Getting back exactly the bytes that were put in proves both its start
    // and its length.
    ASSERT_TRUE(browser::ExtractEntryToPath(*w.Archive(), 1, dir / "found.bik"));
    EXPECT_EQ(testkit::ReadFileBytes(dir / "found.bik"), bik);

    w.CloseArchive();
    browser::OpenArchivePath(w, skf.string());
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.Archive()->driverInfo.ModuleName, "ZCR_Siftrake");
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
    EXPECT_EQ(w.ContentModel()->RowAt(1).text, "Game_dat_0001.bik");

    ASSERT_TRUE(w.ContentModel()->NamesEditable());
    // The new name changes the extension too, from bmp to png, and the description has to follow
    // it although the data is still a bitmap.
    w.ContentModel()->setData(w.ContentModel()->index(0, browser::EntryListModel::Name), "title.png", Qt::EditRole);
    // Lets whatever the edit has queued run before the archive and the file on disk are looked at.
    QCoreApplication::processEvents();
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.ContentModel()->RowAt(0).text, "title.png");
    EXPECT_EQ(w.ContentModel()->RowAt(0).description, "Image (PNG)");
    const std::string rewritten = testkit::ReadFileBytes(skf);
    // The name takes 32 bytes filled up with blanks, 5 letters and 27 blanks here. The extension
    // is not part of it: the byte after the name tells the format, 3 for PNG.
    EXPECT_EQ(rewritten.substr(114, 32), "title" + std::string(27, ' '));
    EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(rewritten[114 + 32])), 3);
}

// A long scan: the window refuses to close and the Search button stops it,
// whatever the source box holds; the findings so far are kept on request.
TEST_F(SiftrakeWindow, StopKeepsOrDiscards) {
    settings::Siftrake.Write("1");
    const auto source = dir / "big.bin";
    testkit::WriteFileBytes(source, scantest::Bink(992, 'i'));
    // The video at the very start is found early, and the zeros that fill the rest up to 1 GiB
    // keep the scan busy long enough to be stopped.
    std::filesystem::resize_file(source, std::uintmax_t{1} << 30);  // sparse: no disk is used
    for (Answer keep : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(keep == Answer::Yes ? "kept" : "discarded");
        // The result file of the first round must go, or the second could be judged by what the
        // first one wrote.
        std::filesystem::remove(dir / "big.skf");
        prompter.asked.clear();
        prompter.answers = {keep};
        Siftrake s(w);
        s.show();
        bool closed = false;
        QObject::connect(&s, &QDialog::finished, [&closed] { closed = true; });
        Tick(s, "LstFAnim", "BIK");
        Find<QLineEdit>(s, "TxtSource")->setText(QString::fromStdString(source.string()));
        Find<QCheckBox>(s, "ChkSKFile")->setChecked(true);
        auto* infos = Find<QLabel>(s, "Status");
        // Text put there by hand, so that the check after the click can show that a new scan
        // clears the line.
        infos->setText("0.1 sec (9 Mb/s)");  // a previous scan's
        Find<QPushButton>(s, "CmdGo")->click();
        EXPECT_EQ(infos->text(), "");
        // The stop comes once the scan has read part of the source; the bar
        // then stays there, neither emptied nor filled.
        auto* bar = Find<QProgressBar>(s, "Percent");
        // Events have to be handled for the bar to move. The second condition ends the loop if the
        // scan is over before the bar reaches 1, so that the test fails below instead of hanging.
        while (bar->value() < 1 && Find<QPushButton>(s, "CmdGo")->property("tag") == "cancel")
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const int stoppedAt = bar->value();
        ASSERT_GE(stoppedAt, 1);
        s.close();
        EXPECT_FALSE(closed);
        // An empty source would grey the button in an idle window. During a scan it is the way to
        // stop, so it has to stay enabled.
        Find<QLineEdit>(s, "TxtSource")->setText("");
        EXPECT_TRUE(Find<QPushButton>(s, "CmdGo")->isEnabled());
        Find<QPushButton>(s, "CmdGo")->click();
        s.WaitForScan();
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR802"});
        EXPECT_TRUE(Find<QLabel>(s, "LblStatus")->text().section('\n', -1).startsWith(foundation::LanguageText("SFT340")));
        const std::string written = testkit::ReadFileBytes(dir / "big.skf");
        // The file has room for the one finding whatever the answer was. What differs is the count
        // in the byte at offset 110: 1 when the findings are kept, 0 when they are discarded.
        ASSERT_GE(written.size(), 114u + 41);
        const int count = static_cast<std::uint8_t>(written[110]);
        if (keep == Answer::Yes) {
            EXPECT_EQ(w.Panel("nb"), "1 objet(s)");
            EXPECT_EQ(count, 1);
        } else {
            EXPECT_EQ(w.Archive(), nullptr);
            EXPECT_EQ(w.Panel("format"), "Aucun");
            EXPECT_EQ(count, 0);
            EXPECT_EQ(infos->text(), "");
        }
        // With the scan over, the button obeys the source box again, which was emptied while the
        // scan ran.
        EXPECT_FALSE(Find<QPushButton>(s, "CmdGo")->isEnabled());
        // The scan may have read on between the look at the bar and the stop, so the bar can be
        // past that value, but it must not be filled.
        EXPECT_GE(bar->value(), stoppedAt);
        EXPECT_LT(bar->value(), 100);
        s.close();
        EXPECT_TRUE(closed);
    }
}

// A scan stopped before it found anything says so, in the user's language,
// with how far it read: not "nothing found", as if the whole source had been
// searched.
TEST_F(SiftrakeWindow, StoppedScanSaysWhereItStopped) {
    settings::Siftrake.Write("1");
    const auto source = dir / "zeros.bin";
    testkit::WriteFileBytes(source, "");
    const std::int64_t length = std::int64_t{1} << 30;
    // The empty file is extended with zeros, which hold nothing to find, so the stop comes with no
    // findings.
    std::filesystem::resize_file(source, static_cast<std::uintmax_t>(length));  // sparse: no disk is used
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "english" : "french");
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        Siftrake s(w);
        Tick(s, "LstFAnim", "BIK");
        Find<QLineEdit>(s, "TxtSource")->setText(QString::fromStdString(source.string()));
        auto* go = Find<QPushButton>(s, "CmdGo");
        go->click();
        auto* bar = Find<QProgressBar>(s, "Percent");
        while (bar->value() < 1 && s.Scanning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // If the scan had already ended, the next click would start a new one instead of stopping
        // it.
        ASSERT_TRUE(s.Scanning());
        go->click();
        s.WaitForScan();
        // With no findings there is nothing to keep or discard, so the question of the test above
        // is not asked.
        EXPECT_TRUE(prompter.asked.empty());
        const QString shown = Find<QLabel>(s, "LblStatus")->text();
        const std::string last = shown.section('\n', -1).toStdString();
        const std::string head = foundation::GetLanguageText("SFT341") + " ";
        const std::string tail = " / " + std::to_string(length);
        ASSERT_EQ(last.rfind(head, 0), 0u) << last;
        ASSERT_GT(last.size(), head.size() + tail.size());
        ASSERT_EQ(last.substr(last.size() - tail.size()), tail) << last;
        // The number between the head and the tail, which the assertions above have shown to be at
        // least one character long. For a line ending in "5000000 / 1073741824" it is 5000000.
        const std::int64_t reached = std::stoll(last.substr(head.size(), last.size() - head.size() - tail.size()));
        EXPECT_GT(reached, 0);
        EXPECT_LT(reached, length);
        // The bar stays where the scan stopped, and the line says the same place.
        EXPECT_NEAR(bar->value(), static_cast<double>(reached) * 100 / static_cast<double>(length), 0.5);
        EXPECT_FALSE(shown.contains(foundation::LanguageText("SFT302")));
        EXPECT_EQ(testkit::ForeignTexts(shown.toStdString()), std::vector<std::string>{});
    }
}

// A scan that finds thousands of files hands the window its lines faster
// than it draws them: the box ends with the lines the scan gave last, as
// the engine tells them, blank lines included.
TEST_F(SiftrakeWindow, ManyFindingsEndWithTheScansLastLines) {
    settings::Siftrake.Write("1");
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += scantest::Bmp(70);
    const auto source = dir / "Game.dat";
    testkit::WriteFileBytes(source, bytes);

    ScanOptions o;
    // The same source is scanned once without the window. The engine's lines then go through
    // StatusLines, which gives the text the label must end with.
    o.source = source;
    o.kinds = scantest::Kinds({ScanKind::Bmp});
    scantest::RecordingSink engine;
    ASSERT_EQ(RunScan(o, engine).findings.size(), 3000u);
    StatusLines expected;
    for (const std::string& line : engine.lines) expected.Add(line);
    // The joined lines end in CR LF while the label holds plain line feeds, so the expected text
    // is brought to the label's form.
    const QString want = QString::fromStdString(expected.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    Siftrake s(w);
    Tick(s, "LstFImg", "BMP");
    Find<QLineEdit>(s, "TxtSource")->setText(QString::fromStdString(source.string()));
    Find<QPushButton>(s, "CmdGo")->click();
    s.WaitForScan();
    auto* status = Find<QLabel>(s, "LblStatus");
    // The end of the scan does not mean that the label has caught up, so the text is polled while
    // events are handled, up to the deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == want; }, cvc::testkit::kWindowDeadlineMs))
        << status->text().toStdString() << " for " << want.toStdString();
    EXPECT_TRUE(prompter.asked.empty());
    w.CloseArchive();
}

// A result file that cannot be made where it is named is told before the
// scan, and the archive the main window shows stays open.
TEST_F(SiftrakeWindow, UncreatableSkfKeepsTheOpenArchive) {
    settings::Siftrake.Write("1");
    const auto& pak = testkit::MinimalArchives().at("PACK");
    const auto archive = dir / pak.fileName;
    testkit::WriteFileBytes(archive, pak.bytes(dir));
    browser::OpenArchivePath(w, archive.string());
    ASSERT_NE(w.Archive(), nullptr);
    testkit::WriteFileBytes(dir / "Game.dat", scantest::Bmp(300));

    Siftrake s(w);
    Tick(s, "LstFImg", "BMP");
    Find<QLineEdit>(s, "TxtSource")->setText(QString::fromStdString((dir / "Game.dat").string()));
    Find<QCheckBox>(s, "ChkSKFile")->setChecked(true);
    // The parent folder does not exist, so creating the file fails with the system's "No such file
    // or directory", which the message has to pass on along with the full path.
    const auto skf = dir / "no such folder" / "Game.skf";
    Find<QLineEdit>(s, "TxtSKFile")->setText(QString::fromStdString(skf.string()));
    Find<QPushButton>(s, "CmdGo")->click();
    s.WaitForScan();
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"SFT306"});
    const std::string shown = foundation::MessageText(prompter.asked[0].message);
    EXPECT_NE(shown.find("Le fichier Siftrake (SKF) n'a pas pu être créé"), std::string::npos) << shown;
    EXPECT_NE(shown.find(skf.string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("No such file or directory"), std::string::npos) << shown;
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.Archive()->FormatTag, "PACK");
    EXPECT_EQ(Find<QPushButton>(s, "CmdGo")->text(), "Rechercher!");
    // The line that a scan fills with its time and speed still has its dash, as no scan was run.
    EXPECT_EQ(Find<QLabel>(s, "Status")->text(), "-");
}

// The File menu and a file that no reader takes (ElseSift) both show the
// window; the second with that file as its source.
TEST_F(SiftrakeWindow, MenuAndHandOff) {
    settings::Siftrake.Write("1");
    settings::ElseOpen.Write("0");
    settings::ElseSift.Write("1");
    testkit::WriteFileBytes(dir / "mystery.zzz", "nothing known");
    std::vector<QString> sources;
    // Queues a visit to the dialog before it is opened. A modal dialog holds up its caller in an
    // event loop of its own, where the timer fires, notes the source and closes the dialog so that
    // the caller can go on. If no dialog comes up, nothing is noted and the comparison at the end
    // fails.
    auto answer = [&sources] {
        QTimer::singleShot(0, [&sources] {
            auto* s = qobject_cast<Siftrake*>(QApplication::activeModalWidget());
            if (!s) return;
            sources.push_back(s->findChild<QLineEdit*>("TxtSource")->text());
            s->close();
        });
    };
    // Opened from the menu, the dialog takes up this remembered source; handed a file, it shows
    // that file instead.
    settings::LastSift.Write("/restored/path.bin");
    answer();
    w.Action("Menu_Fichier_Ripper")->trigger();
    answer();
    browser::OpenArchivePath(w, (dir / "mystery.zzz").string());
    EXPECT_EQ(sources, (std::vector<QString>{"/restored/path.bin", QString::fromStdString((dir / "mystery.zzz").string())}));
}

}  // namespace
}  // namespace cvc::scanner

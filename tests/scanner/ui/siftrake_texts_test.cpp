// The scanner window in English: no French text left from its design.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>

#include <random>

#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "scanner/scan_fixtures.h"
#include "scanner/ui/siftrake_window.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"

namespace cvc::scanner {
namespace {

namespace settings = foundation::settings;

// Looks a child up by object name and returns its caption if it is a label or a button. A name
// that is not found is reported, and the casts then turn the null pointer into null, so the result
// is an empty string, as it is for any other kind of widget.
std::string Shown(const QWidget& window, const char* name) {
    const QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text().toStdString();
    return {};
}

// Every text the window can show, tab tool tips included.
std::string AllTexts(const QWidget& window) {
    std::string all;
    // The newline keeps neighbouring texts apart, so that the end of one and the start of the next
    // cannot run together into a word neither contains.
    auto add = [&all](const QString& text) { all += text.toStdString() + "\n"; };
    for (const QLabel* l : window.findChildren<QLabel*>()) add(l->text());
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) add(b->text()), add(b->toolTip());
    for (const QGroupBox* g : window.findChildren<QGroupBox*>()) add(g->title());
    for (const QTabBar* t : window.findChildren<QTabBar*>())
        for (int i = 0; i < t->count(); ++i) add(t->tabText(i)), add(t->tabToolTip(i));
    return all;
}

TEST(SiftrakeInEnglish, DesignTextsAndStatusLinesAreEnglish) {
    // Declared before both windows and so destroyed after them: English stays in force for as long
    // as they live.
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    settings::Siftrake.Write("1");
    // A remembered source would fill the source box and could change the size line, which is
    // expected to read "0 bytes" below.
    settings::LastSift.Delete();
    settings::NoSearchSound.Write("1");

    Siftrake s(w);
    const struct {
        const char* object;
        const char* text;
    } texts[] = {
        {"LblStatus", "No work in progress..."},
        {"Size", "0 bytes"},
        {"LblFImg", "Pictures:"},
        {"lblFSnd", "Sounds and music:"},
        {"lblAnim", "Animations:"},
        {"cmdFImgAll", "All"},
        {"cmdFSndAll", "All"},
        {"cmdFAnimAll", "All"},
        {"cmdFImgNone", "None"},
        {"cmdFSndNone", "None"},
        {"cmdFAnimNone", "None"},
    };
    // The texts are compared by object name, so a failure tells which widget still has the wrong
    // one.
    for (const auto& t : texts) EXPECT_EQ(Shown(s, t.object), t.text) << t.object;
    auto* tabs = s.findChild<QTabBar*>(QStringLiteral("TabSK"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1), "Formats");
    EXPECT_EQ(tabs->tabToolTip(1), "Formats to look for");
    EXPECT_EQ(testkit::ForeignTexts(AllTexts(s)), std::vector<std::string>{});

    // A scan that writes its result file reports each step in English too.
    testkit::TempFolder dir;
    // A fixed seed gives the same filler in each run, with the picture starting at offset 4000.
    std::mt19937_64 rng(3);
    testkit::WriteFileBytes(dir / "Game.dat", scantest::RandomBytes(rng, 4000) + scantest::Bmp(300));
    for (QListWidgetItem* bmp : s.findChild<QListWidget*>(QStringLiteral("LstFImg"))->findItems("BMP", Qt::MatchExactly))
        bmp->setCheckState(Qt::Checked);
    s.findChild<QLineEdit*>(QStringLiteral("TxtSource"))->setText(QString::fromStdString((dir / "Game.dat").string()));
    s.findChild<QCheckBox*>(QStringLiteral("ChkSKFile"))->setChecked(true);
    auto* go = s.findChild<QPushButton*>(QStringLiteral("CmdGo"));
    // A click on a disabled button does nothing in Qt, so the test stops here rather than wait for
    // a scan that was not started.
    ASSERT_TRUE(go->isEnabled());
    go->click();
    s.WaitForScan();
    EXPECT_NE(Shown(s, "LblStatus").find("Creating an SKF file..."), std::string::npos) << Shown(s, "LblStatus");
    // Checked a second time because the scan has put up lines that the freshly built window did
    // not have.
    EXPECT_EQ(testkit::ForeignTexts(AllTexts(s)), std::vector<std::string>{});
    w.CloseArchive();
}

}  // namespace
}  // namespace cvc::scanner

// Every window of the program, in French and in English: no caption is wider
// than the control that shows it, none runs below its control, and no two
// captions of one window lie over each other.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "browser/extraction.h"
#include "conversion/ui/convert_windows.h"
#include "conversion/ui/palette_windows.h"
#include "testkit/pak_fixture.h"
#include "browser/ui/infos_window.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "browser/ui/search_window.h"
#include "compilers/ui/compiler_window.h"
#include "editing/ui/add_window.h"
#include "editing/ui/create_window.h"
#include "editing/ui/notice_window.h"
#include "export/ui/list_windows.h"
#include "foundation/language_file.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "foundation/ui/dir_choice.h"
#include "foundation/ui/qt_prompter.h"
#include "scanner/ui/siftrake_window.h"
#include "settings_ui/ui/about_window.h"
#include "settings_ui/ui/check_version_window.h"
#include "settings_ui/ui/options_window.h"
#include "settings_ui/ui/splash_window.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

// The pairs are set aside as a control character before single marks are dropped, or they would
// vanish as well: "A && &B" becomes "A \x01 &B", then "A \x01 B", then "A & B".
QString Plain(QString text) {
    // "&&" shows one ampersand, a single "&" marks a shortcut.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The caller removes shortcut marks beforehand. An empty text counts as one empty line and gives
// 0.
int WidestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Where a caption does not fit: one line per control, empty when all fit.
QStringList Misfits(QWidget* window) {
    // Works in two passes: the first measures each caption by the rules of its kind of control and
    // collects the controls, the second compares the collected ones in pairs for overlap.
    QStringList out;
    // Controls without an object name are reported by their class, so that a message still points
    // somewhere.
    const auto name = [](QWidget* w) {
        return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    };
    QList<QWidget*> captions;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Visibility is taken relative to the window, which leaves out controls on tab pages not
        // in front; MisfitsShown brings those pages forward one by one.
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label that is empty or shows a picture has no caption to cut, and it stays out of
            // the overlap check too.
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            captions << w;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                             -label->margin());
            if (label->wordWrap() || Qt::mightBeRichText(label->text())) {
                // Wrapped or rich text has no fixed lines to count, so the label itself tells how
                // high it would be at its present width.
                if (label->heightForWidth(label->width()) > label->height())
                    out << name(w) + QStringLiteral(": runs below (%1 > %2) \"%3\"")
                                         .arg(label->heightForWidth(label->width()))
                                         .arg(label->height())
                                         .arg(label->text());
                // Wrapped text folds to the width it gets. Rich text without wrapping does not,
                // and its tags would spoil a measure by font metrics, so the size hint is used.
                if (!label->wordWrap() && label->sizeHint().width() > label->width())
                    out << name(w) + QStringLiteral(": cut (%1 > %2) \"%3\"")
                                         .arg(label->sizeHint().width())
                                         .arg(label->width())
                                         .arg(label->text());
                continue;
            }
            // A QLabel treats "&" as a shortcut mark only when it has a buddy; otherwise the sign
            // is drawn and counts in the width.
            const QString text = label->buddy() ? Plain(label->text()) : label->text();
            const int wide = WidestLine(label->fontMetrics(), text);
            // The indent is negative when it is not set, and must not add room then.
            const int room_width = room.width() - std::max(0, label->indent());
            if (wide > room_width)
                out << name(w) + QStringLiteral(": cut (%1 > %2) \"%3\"").arg(wide).arg(room_width).arg(text);
            const int lines = text.count(QLatin1Char('\n')) + 1;
            // Two pixels are tolerated: three lines of 16 pixels need 48, which passes in a room
            // of 46 and fails in one of 45.
            if (lines * label->fontMetrics().height() > room.height() + 2)
                out << name(w) + QStringLiteral(": runs below \"%1\"").arg(text);
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* box = static_cast<QAbstractButton*>(w);
            if (box->text().isEmpty()) continue;
            captions << w;
            // The hint covers the indicator and its gap as well as the text, so it is compared
            // with the full width of the control.
            if (box->sizeHint().width() > box->width())
                out << name(w) + QStringLiteral(": cut (%1 > %2) \"%3\"")
                                     .arg(box->sizeHint().width())
                                     .arg(box->width())
                                     .arg(box->text());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (button->text().isEmpty()) continue;
            captions << w;
            // The style decides how much of a button its borders take, so the room for the text is
            // asked from it with an option filled from this very button.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            // An icon shares the room with the text: its width and a gap of 4 pixels are added.
            const int wide = button->fontMetrics().horizontalAdvance(Plain(button->text())) +
                             (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            if (wide > room)
                out << name(w) + QStringLiteral(": cut (%1 > %2) \"%3\"").arg(wide).arg(room).arg(button->text());
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            // A group box is not added to the captions, since the controls placed inside its frame
            // would otherwise be reported as lying over it when they are siblings.
            if (frame->title().isEmpty()) continue;
            // Allows 16 pixels beside the title, so a title of 100 pixels needs a box of at least
            // 116.
            const int wide = frame->fontMetrics().horizontalAdvance(Plain(frame->title())) + 16;
            if (wide > frame->width())
                out << name(w) + QStringLiteral(": title cut (%1 > %2) \"%3\"").arg(wide).arg(frame->width()).arg(frame->title());
        }
    }
    // Captions of one window never lie over each other.
    for (int i = 0; i < captions.size(); ++i) {
        // Starting after i visits each pair once and never compares a control with itself.
        for (int j = i + 1; j < captions.size(); ++j) {
            QWidget* a = captions[i];
            QWidget* b = captions[j];
            // A child lies inside its parent by design, which is no overlap.
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            // Controls may have different parents, so both rectangles are mapped to the window
            // before they are compared. Edges that merely touch do not intersect.
            const QRect ra(a->mapTo(window, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(window, QPoint(0, 0)), b->size());
            if (ra.intersects(rb))
                out << name(a) + QStringLiteral(" lies over ") + name(b);
        }
    }
    return out;
}

// The window as the user sees it, every page of its tabs in turn.
QStringList MisfitsShown(QWidget* window) {
    // Sizes are final only after the window is shown and its pending layout events have run;
    // measuring earlier would use stale geometry.
    window->show();
    QApplication::processEvents();
    QStringList out;
    QList<QTabWidget*> tabs = window->findChildren<QTabWidget*>();
    if (tabs.isEmpty()) return Misfits(window);
    for (QTabWidget* tab : tabs) {
        for (int page = 0; page < tab->count(); ++page) {
            // Changing the page triggers a new layout, hence the events processed again before
            // measuring. The last page stays in front afterwards.
            tab->setCurrentIndex(page);
            QApplication::processEvents();
            for (const QString& m : Misfits(window)) {
                // The page title goes before the message. A control outside the tabs is measured
                // again with each page and so is reported under each title, while identical lines
                // are kept once.
                const QString line = tab->tabText(page) + QStringLiteral(": ") + m;
                if (!out.contains(line)) out << line;
            }
        }
    }
    return out;
}

// The parameter is true for English and false for French. The folder and the prompter belong to
// the fixture, so they outlive the windows a test body creates.
struct TextFit : ::testing::TestWithParam<bool> {
    testkit::TempFolder dir;
    testkit::RecordingPrompter prompter;

    void SetUp() override {
        if (GetParam()) {
            // Without the variable the path stays empty and the English run is skipped. A skip in
            // SetUp keeps the test body from running, but TearDown still follows.
            const char* bin = std::getenv("CVC_BINARY_DIR");
            const std::filesystem::path english =
                bin ? std::filesystem::path(bin) / "data" / "english.lng" : std::filesystem::path();
            if (english.empty() || !std::filesystem::exists(english)) GTEST_SKIP() << "the English file is not built";
            ASSERT_EQ(foundation::LoadLanguageFile(english), 0);
        } else {
            // With no language file loaded, the program's own French texts are used.
            foundation::ClearLanguageTables();
        }
    }
    // The tables are shared by the whole process, so a loaded language must not reach the next
    // test.
    void TearDown() override { foundation::ClearLanguageTables(); }

    // A main window with a small archive open and one entry selected.
    std::unique_ptr<MainWindow> Main() {
        // The language is chosen in SetUp, before any window is built. The archive has one entry
        // at its root and one in a folder.
        auto w = std::make_unique<MainWindow>();
        w->OverridePrompter(&prompter);
        w->RetranslateUi();
        const auto pak = dir / "pak0.pak";
        testkit::WriteFileBytes(pak, testkit::PakBytes({{"readme.txt", "hello"}, {"maps/e1m1.bsp", "bsp"}}));
        OpenArchivePath(*w, pak.string());
        w->resize(1024, 700);
        w->show();
        return w;
    }
};

TEST_P(TextFit, EveryWindowShowsItsCaptionsWhole) {
    auto main = Main();
    ASSERT_NE(main->Archive(), nullptr);
    struct Window {
        const char* name;
        // Building is put off until the loop reaches the window, so at most one of them exists
        // beside the main window.
        std::function<std::unique_ptr<QWidget>()> make;
    };
    MainWindow& m = *main;
    const Window windows[] = {
        {"Main", [&] { return std::unique_ptr<QWidget>(); }},
        {"Infos", [&] { return std::make_unique<Infos>(*m.Archive(), &m); }},
        {"Rechercher", [&] { return std::make_unique<Rechercher>(m); }},
        {"ListeTXT", [&] { return std::make_unique<exporting::ListeTXT>(m); }},
        {"ListeHTML", [&] { return std::make_unique<exporting::ListeHTML>(m); }},
        {"Creer", [&] { return std::make_unique<editing::Creer>(m); }},
        {"Ajouter", [&] { return std::make_unique<editing::Ajouter>(m); }},
        {"License", [&] { return std::make_unique<editing::License>(&m, GetParam()); }},
        {"Options", [&] { return std::make_unique<settings_ui::Options>(m); }},
        {"About", [&] { return std::make_unique<settings_ui::About>(&m); }},
        {"CheckVersion", [&] { return std::make_unique<settings_ui::CheckVersion>(&m); }},
        {"Splash", [&] { return std::make_unique<settings_ui::Splash>(&m, false); }},
        {"SplashChooser", [&] { return std::make_unique<settings_ui::Splash>(&m, true); }},
        {"ExtractConvert", [&] { return std::make_unique<conversion::ExtractConvert>(m); }},
        {"ExtractConvertM", [&] { return std::make_unique<conversion::ExtractConvertM>(m); }},
        {"GestionPAL", [&] { return std::make_unique<conversion::GestionPAL>(&m, prompter); }},
        {"ChangePAL", [&] { return std::make_unique<conversion::ChangePAL>(&m, "WAD2", prompter); }},
        {"DirChoice", [&] { return std::make_unique<foundation::DirChoice>(&m); }},
        {"Siftrake", [&] { return std::make_unique<scanner::Siftrake>(m); }},
        {"CVLFC", [&] { return std::make_unique<compilers::CompilerWindow>(compilers::CompilerKind::Language, ""); }},
        {"CVTPComp", [&] { return std::make_unique<compilers::CompilerWindow>(compilers::CompilerKind::Template, ""); }},
    };
    for (const Window& window : windows) {
        std::unique_ptr<QWidget> made = window.make();
        // The "Main" row returns a null pointer, which stands for the main window that is open
        // already.
        QWidget* shown = made ? made.get() : main.get();
        const QStringList misfits = MisfitsShown(shown);
        // An EXPECT, so one window with a misfit does not keep the following ones from being
        // measured.
        EXPECT_TRUE(misfits.isEmpty()) << window.name << (GetParam() ? " (English)" : " (French)") << ":\n  "
                                       << misfits.join(QStringLiteral("\n  ")).toStdString();
        // The window is destroyed at the end of each turn, before the main window that many of
        // them refer to.
        if (made) made->hide();
    }
}

// A run that failed on thousands of entries: the box holds a short summary,
// keeps its buttons on the screen and shows the list in its scrollable details.
TEST_P(TextFit, MessageBoxesWithLongListsFitTheScreen) {
    auto main = Main();
    ExtractSummary run;
    run.files = 12;
    run.failed = 3000;
    // The names end in 0 to 2999, so the last one can be looked for below to show that the list
    // was not cut short.
    for (int i = 0; i < 3000; ++i)
        run.failures.push_back("textures/base_wall/concrete_" + std::to_string(i) + ".jpg: Read-only file system");
    run.renamed.push_back("maps/E1M1.bsp -> maps/E1M1 (2).bsp");
    foundation::Message longText;
    longText.key = "ERR001";
    // The second message is long through its own detail text, 200 lines with CR LF breaks, rather
    // than through a summary of a run.
    for (int i = 0; i < 200; ++i) longText.detail += "\r\nline " + std::to_string(i);
    // The available area leaves out what the desktop keeps for its panels.
    const QRect screen = main->screen()->availableGeometry();
    for (const foundation::Message& message : {*SummaryMessage(run), longText}) {
        const auto box = foundation::QtPrompter::MessageBox(message, foundation::Buttons::Ok, main.get());
        const QStringList misfits = MisfitsShown(box.get());
        EXPECT_TRUE(misfits.isEmpty()) << misfits.join(QStringLiteral("\n  ")).toStdString();
        EXPECT_LE(box->frameGeometry().height(), screen.height());
        EXPECT_LE(box->frameGeometry().width(), screen.width());
        // At most 30 line breaks, so the main text has no more than 31 lines; the rest has to be
        // in the details.
        EXPECT_LE(box->text().count(QLatin1Char('\n')), 30);
        EXPECT_FALSE(box->detailedText().isEmpty());
        box->hide();
    }
    const auto box = foundation::QtPrompter::MessageBox(*SummaryMessage(run), foundation::Buttons::Ok, main.get());
    // The last of the 3000 failures and the renamed entry must both be in the details, even though
    // the main text is short.
    EXPECT_TRUE(box->detailedText().contains(QStringLiteral("concrete_2999.jpg: Read-only file system")));
    EXPECT_TRUE(box->detailedText().contains(QStringLiteral("maps/E1M1 (2).bsp")));
}

// The lambda gives the two runs readable names in place of an index, so a failure shows its
// language.
INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "French"; });

}  // namespace
}  // namespace cvc::browser

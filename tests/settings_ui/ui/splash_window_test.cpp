/*
 * Drives the main window's start-up with the splash's presenter replaced by a lambda, so that a
 * test can inspect the splash and answer it in code. Each test sets the language and splash
 * settings, installs its presenter and then calls StartUp; what the lambda saw comes back through
 * captured locals that are checked afterwards. The presenter and the loaded language outlive a
 * single test, so the fixture resets both.
 */
#include <QAction>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "foundation/data_dirs.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "settings_ui/ui/splash_window.h"
#include "testkit/scoped_setting.h"
#include "testkit/window_waits.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;

struct SplashWindow : ::testing::Test {
    fs::path user = foundation::UserDataDir();
    void SetUp() override {
        fs::create_directories(user);
        const auto english = foundation::FindDataFile("english.lng");
        ASSERT_TRUE(english);
        // A copy under another name gives the chooser one more row. Overwriting matters when an
        // interrupted run left second.lng behind: copy_file would otherwise throw.
        fs::copy_file(*english, user / "second.lng", fs::copy_options::overwrite_existing);
        foundation::UnloadLanguage();
    }
    void TearDown() override {
        fs::remove(user / "second.lng");
        foundation::UnloadLanguage();
        // The test's lambda refers to locals that are gone by now, so it must not stay installed
        // for a later window.
        SetSplashPresenter([](Splash&) {});
    }
};

TEST_F(SplashWindow, FirstStartChoosesAndLoadsALanguage) {
    testkit::ScopedSetting noLanguage(settings::Language, std::nullopt);
    testkit::ScopedSetting first(settings::ShowSplash, std::nullopt);
    int shown = 0;
    SetSplashPresenter([&shown](Splash& splash) {
        ++shown;
        EXPECT_TRUE(splash.IsChooser());
        auto* list = splash.findChild<QComboBox*>("LstLangue");
        // An ASSERT here leaves only the lambda, not the test; it keeps the selection of row 2
        // from running on a shorter list.
        ASSERT_EQ(list->count(), 3);  // the built-in French and two files
        EXPECT_EQ(list->itemText(0), "Français (French)");
        list->setCurrentIndex(2);
        splash.Choose();
    });
    browser::MainWindow w;
    ASSERT_TRUE(w.StartUp());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(settings::ShowSplash.Text(), "1");
    EXPECT_NE(settings::Language.Text(), "");
    EXPECT_NE(settings::Language.Text(), "*");
    EXPECT_GT(foundation::LanguageCount(), 0u);
    EXPECT_NE(w.Action("Menu_Fichier")->text(), "&Fichier");  // the window speaks the chosen language
}

// On the first start the main window is not shown yet: the splash takes an
// explicit place in the middle of the screen before it is shown, and its
// language list drops down at its box.
TEST_F(SplashWindow, TheFirstStartChooserIsCentredAndItsListDropsAtItsBox) {
    testkit::ScopedSetting noLanguage(settings::Language, std::nullopt);
    testkit::ScopedSetting first(settings::ShowSplash, std::nullopt);
    // Without this flag the test would pass with no geometry checked if the presenter were not
    // called.
    bool checked = false;
    SetSplashPresenter([&checked](Splash& splash) {
        // Placed before it is shown, not left to the window system.
        EXPECT_TRUE(splash.testAttribute(Qt::WA_Moved));
        splash.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash, cvc::testkit::kWindowDeadlineMs));
        const QRect screen = splash.screen()->availableGeometry();
        // The length adds both axes: a centre off by (1, 1) passes, one off by (2, 1) gives 3 and
        // fails.
        EXPECT_LE((splash.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        auto* list = splash.findChild<QComboBox*>("LstLangue");
        list->showPopup();
        // The list opens in a top-level window of its own, whose geometry is in screen
        // coordinates; the box is mapped to the same ones.
        QWidget* popup = list->view()->window();
        ASSERT_TRUE(popup->isVisible());
        const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
        const QRect dropped = popup->geometry();
        // Below the box, or over it where the style lays the list on its box.
        EXPECT_LE(std::abs(dropped.left() - box.left()), 8) << dropped.left() << " " << box.left();
        // For a box with top 300 and height 24, bottom() is 323, so the list may start anywhere
        // from 276 to 327.
        EXPECT_GE(dropped.top(), box.top() - box.height()) << dropped.top() << " " << box.top();
        EXPECT_LE(dropped.top(), box.bottom() + 4) << dropped.top() << " " << box.bottom();
        list->hidePopup();
        checked = true;
        splash.Choose();
    });
    browser::MainWindow w;
    ASSERT_TRUE(w.StartUp());
    EXPECT_TRUE(checked);
}

TEST_F(SplashWindow, LngForcesTheChooserOnceAndZeroShowsTheLoadingForm) {
    testkit::ScopedSetting stored(settings::Language, "*");
    testkit::ScopedSetting show(settings::ShowSplash, "1");
    // Collects the splashes of three starts: true from "/lng", nothing from the plain start, false
    // from ShowSplash "0".
    std::vector<bool> forms;
    SetSplashPresenter([&forms](Splash& splash) {
        forms.push_back(splash.IsChooser());
        splash.Choose();
    });
    {
        browser::MainWindow w;
        ASSERT_TRUE(w.StartUp(browser::ParseCommandLine({"/lng"})));
    }
    {
        // The recording presenter is still installed, so a splash shown here would add a third
        // entry and fail the final comparison.
        browser::MainWindow w;
        ASSERT_TRUE(w.StartUp());  // ShowSplash "1": nothing shown
    }
    settings::ShowSplash.Write("0");
    // This presenter returns without Choose: the loading form takes no answer and must already
    // have its timer running.
    SetSplashPresenter([&forms](Splash& splash) {
        forms.push_back(splash.IsChooser());
        EXPECT_EQ(splash.findChild<QLabel*>("Status")->text(), "Chargement en cour...");
        EXPECT_TRUE(splash.findChild<QTimer*>("TimerHide")->isActive());
    });
    {
        browser::MainWindow w;
        ASSERT_TRUE(w.StartUp());
    }
    EXPECT_EQ(forms, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace cvc::settings_ui

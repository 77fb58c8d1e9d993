#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "foundation/data_dirs.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "settings_ui/ui/splash_window.h"
#include "testkit/scoped_setting.h"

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
        fs::copy_file(*english, user / "second.lng", fs::copy_options::overwrite_existing);
        foundation::UnloadLanguage();
    }
    void TearDown() override {
        fs::remove(user / "second.lng");
        foundation::UnloadLanguage();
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

TEST_F(SplashWindow, LngForcesTheChooserOnceAndZeroShowsTheLoadingForm) {
    testkit::ScopedSetting stored(settings::Language, "*");
    testkit::ScopedSetting show(settings::ShowSplash, "1");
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
        browser::MainWindow w;
        ASSERT_TRUE(w.StartUp());  // ShowSplash "1": nothing shown
    }
    settings::ShowSplash.Write("0");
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

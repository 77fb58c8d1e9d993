#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "settings_ui/ui/about_window.h"
#include "testkit/language_check.h"
#include "testkit/window_waits.h"

namespace cvc::settings_ui {
namespace {

// The offscreen platform has no sound device: the window opens silent, shows
// that no sound can be played and blinks the bar, and no box appears.
TEST(AboutWindow, OpensSilentWithoutASoundDevice) {
    About about;
    about.show();
    EXPECT_EQ(about.objectName(), "About");
    EXPECT_FALSE(about.Playing());
    // The music is there; what is missing is a device to sound it.
    EXPECT_EQ(about.findChild<QLabel*>("LblHear")->text(), "Aucune sortie son :");
    EXPECT_EQ(about.findChild<QLabel*>("Label1")->text(), "© Corvid Software. Tous droits réservés.");
    // The shipped tune was found: its title is shown, its name in the tool tip.
    EXPECT_EQ(about.findChild<QLabel*>("LblZik")->text(), "Crate Tune");
    EXPECT_EQ(about.findChild<QLabel*>("LblZik")->toolTip(), "about.mod");
    EXPECT_EQ(about.findChild<QLabel*>("LblFreeware")->text(), "Programme gratuit (Freeware)");
    EXPECT_EQ(about.findChild<QPushButton*>("CmdOk")->text(), "&Ok");
    EXPECT_FALSE(about.findChild<QLabel*>("UnzipVer")->text().isEmpty());
    EXPECT_TRUE(about.findChild<QTimer*>("TimerError")->isActive());
    EXPECT_FALSE(about.findChild<QTimer*>("TimerMusic")->isActive());
    // The bar blinks all its lamps at once.
    QSignalSpy blink(about.findChild<QTimer*>("TimerError"), &QTimer::timeout);
    ASSERT_TRUE(blink.wait(cvc::testkit::kWindowDeadlineMs));
    int lit = 0;
    for (bool on : about.Lamps().on) lit += on;
    EXPECT_TRUE(lit == 0 || lit == kLampCount);
    EXPECT_EQ(QApplication::activeModalWidget(), &about);  // no box over it
}

// Every text of the window in English mode is English, the rights notice
// and the music's state included.
TEST(AboutWindow, SpeaksEnglishInEnglishMode) {
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    About about;
    about.show();
    QString shown;
    for (auto* label : about.findChildren<QLabel*>()) shown += label->text() + "\n" + label->toolTip() + "\n";
    for (auto* button : about.findChildren<QPushButton*>()) shown += button->text() + "\n";
    EXPECT_EQ(testkit::ForeignTexts(shown.toStdString()), std::vector<std::string>{}) << shown.toStdString();
    EXPECT_EQ(about.findChild<QLabel*>("Label1")->text(), "© Corvid Software. All rights reserved.");
    EXPECT_EQ(about.findChild<QLabel*>("LblHear")->text(), "No sound output:");
}

TEST(AboutWindow, HiddenPicturesOnlyInOrder) {
    About about;
    about.show();
    auto* image = about.findChild<QLabel*>("Image1");
    about.findChild<QPushButton*>("Test_Bonus2")->click();
    EXPECT_TRUE(image->isVisible());
    about.findChild<QPushButton*>("Test_Orig")->click();
    EXPECT_FALSE(image->isVisible());
    EXPECT_FALSE(about.findChild<QLabel*>("Oeil")->isVisible());
    EXPECT_TRUE(about.findChild<QLabel*>("Bonus1")->isVisible());
    about.findChild<QPushButton*>("Test_Bonus2")->click();
    EXPECT_TRUE(about.findChild<QLabel*>("Bonus1")->isVisible());
    about.findChild<QPushButton*>("Test_Bonus1")->click();
    EXPECT_TRUE(about.findChild<QLabel*>("Bonus2")->isVisible());
    EXPECT_FALSE(about.findChild<QLabel*>("Bonus1")->isVisible());
    EXPECT_FALSE(about.findChild<QTimer*>("TimerOeil")->isActive());
}

}  // namespace
}  // namespace cvc::settings_ui

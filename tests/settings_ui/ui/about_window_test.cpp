#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "settings_ui/ui/about_window.h"

namespace cvc::settings_ui {
namespace {

// The offscreen platform has no sound device: the window opens silent, shows
// the no-music state and blinks the bar, and no box appears.
TEST(AboutWindow, OpensSilentWithoutASoundDevice) {
    About about;
    about.show();
    EXPECT_EQ(about.objectName(), "About");
    EXPECT_FALSE(about.Playing());
    EXPECT_EQ(about.findChild<QLabel*>("LblHear")->text(), "Musique introuvable:");
    // The shipped tune was found: its title is shown, its name in the tool tip.
    EXPECT_EQ(about.findChild<QLabel*>("LblZik")->text(), "Crate Tune");
    EXPECT_EQ(about.findChild<QLabel*>("LblZik")->toolTip(), "about.mod");
    EXPECT_EQ(about.findChild<QLabel*>("LblFreeware")->text(), "Programme gratuit (Freeware)");
    EXPECT_EQ(about.findChild<QPushButton*>("CmdOk")->text(), "&Ok");
    EXPECT_FALSE(about.findChild<QLabel*>("UnzipVer")->text().isEmpty());
    EXPECT_TRUE(about.findChild<QTimer*>("TimerError")->isActive());
    EXPECT_FALSE(about.findChild<QTimer*>("TimerMusic")->isActive());
    QTest::qWait(600);
    int lit = 0;
    for (bool on : about.Lamps().on) lit += on;
    EXPECT_TRUE(lit == 0 || lit == kLampCount);
    EXPECT_EQ(QApplication::activeModalWidget(), &about);  // no box over it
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

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {
namespace {

namespace settings = foundation::settings;

TEST(AssociationsPage, TicksAndControlsWriteAtOnce) {
    browser::MainWindow w;
    Options options(w);
    options.SelectTab(OptionsTab::Associations);
    auto* list = options.findChild<QListWidget*>("LstExt");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 51);
    EXPECT_EQ(list->item(0)->text(), "ART");
    EXPECT_EQ(options.findChild<QLabel*>("LblJeu")->text(), "Duke Nukem 3D, Blood, Shadow Warrior, etc..");
    EXPECT_EQ(options.findChild<QLabel*>("LblAssInfo")->text().left(11), "Cochez les ");
    // The verb is on by default and written at the first opening.
    EXPECT_TRUE(options.findChild<QCheckBox*>("ChkExplorerAdd")->isChecked());
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", ""), "Corvid Cratemax");

    const auto pak = list->findItems("PAK", Qt::MatchExactly);
    ASSERT_EQ(pak.size(), 1);
    pak[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(settings::AssociationOf("PAK").Text(), "1");
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    list->setCurrentItem(pak[0]);
    EXPECT_EQ(options.findChild<QLabel*>("LblJeu")->text(),
              "Dune 2, Half Life, Heretic 2, Lands of Lore, Quake, Quake 2, etc..");

    auto* textChange = options.findChild<QCheckBox*>("OptAssTextChg");
    auto* text = options.findChild<QLineEdit*>("AssText");
    EXPECT_FALSE(text->isEnabled());
    textChange->setChecked(true);
    text->clear();
    text->insert("My archives");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "My archives");
    text->clear();
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "Corvid Cratemax 4");

    options.findChild<QCheckBox*>("OptAssVerif")->setChecked(true);
    EXPECT_EQ(settings::AssVerif.Text(), "1");
    options.findChild<QCheckBox*>("ChkExplorerAdd")->setChecked(false);
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", "gone"), "gone");
    pak[0]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(settings::AssociationOf("PAK").Text(), "0");
}

}  // namespace
}  // namespace cvc::settings_ui

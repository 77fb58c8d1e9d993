#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/search_window.h"
#include "foundation/settings_store.h"

namespace cvc::browser {
namespace {

using foundation::ReadUserKey;
using foundation::SettingsPath;
using foundation::WriteUserKey;

OpenArchive Textures(const std::string& tag) {
    OpenArchive a;
    a.ArchivePath = "/games/tex.pak";
    a.FormatTag = tag;
    a.separator = '/';
    a.entries = {{"textures/WALL02.WAL", 5, 12}, {"textures/wall01.wal", 7, 17}, {"wall.txt", 1, 24}};
    return a;
}

struct SearchWindow : ::testing::Test {
    MainWindow w;
    void SetUp() override {
        WriteUserKey(SettingsPath("\\Options"), "Srch_String", "");
        WriteUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", "0");
        WriteUserKey(SettingsPath("\\Options"), "NoSearchSound", "1");
    }
    QString Status(Rechercher& r) { return r.findChild<QLabel*>("StatusPanel1")->text(); }
};

TEST_F(SearchWindow, FindsByFileNameWithAndWithoutCase) {
    w.ApplyArchive(Textures("PACK"));
    Rechercher r(w);
    EXPECT_EQ(r.windowTitle(), "Rechercher");
    auto* text = r.findChild<QLineEdit*>("TxtSearch");
    auto* go = r.findChild<QPushButton*>("CmdSearch");
    auto* exact = r.findChild<QCheckBox*>("OptCaseSensitive");
    ASSERT_TRUE(text && go && exact);
    EXPECT_EQ(go->text(), "Go!");
    EXPECT_FALSE(go->isEnabled());
    text->setText("   ");
    EXPECT_FALSE(go->isEnabled());

    text->setText("WALL0");
    EXPECT_TRUE(go->isEnabled());
    go->click();
    EXPECT_EQ(w.ContentModel()->rowCount(), 2);
    EXPECT_EQ(Status(r), "2 objet(s) trouvé(s)!");
    EXPECT_EQ(w.Panel("nb"), "2 objet(s)");
    EXPECT_EQ(w.Panel("taille"), "12 octet(s)");

    exact->setChecked(true);
    go->click();
    EXPECT_EQ(w.ContentModel()->rowCount(), 1);
    EXPECT_EQ(w.ContentModel()->RowAt(0).text, "WALL02.WAL");

    text->setText("nothing");
    go->click();
    EXPECT_EQ(Status(r), "Aucun objet(s) trouvé(s)!");
    EXPECT_EQ(w.ContentModel()->rowCount(), 0);
}

TEST_F(SearchWindow, TextAndCaseOptionPersist) {
    w.ApplyArchive(Textures("KSGRP"));
    {
        Rechercher r(w);
        r.findChild<QLineEdit*>("TxtSearch")->setText("textures");
        r.findChild<QCheckBox*>("OptCaseSensitive")->setChecked(true);
        // Names with "/" are searched whole outside PACK and ZIP.
        r.Search();
        EXPECT_EQ(w.ContentModel()->rowCount(), 2);
    }
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_String", ""), "textures");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", ""), "1");
    Rechercher again(w);
    EXPECT_EQ(again.findChild<QLineEdit*>("TxtSearch")->text(), "textures");
    EXPECT_TRUE(again.findChild<QCheckBox*>("OptCaseSensitive")->isChecked());
    EXPECT_TRUE(again.findChild<QPushButton*>("CmdSearch")->isEnabled());

    // A hand-edited case option counts by its rounded number.
    for (auto [stored, checked] : {std::pair{"0.5", false}, std::pair{"2", true}, std::pair{"1e400", false}}) {
        WriteUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", stored);
        Rechercher r(w);
        EXPECT_EQ(r.findChild<QCheckBox*>("OptCaseSensitive")->isChecked(), checked) << stored;
    }
}

}  // namespace
}  // namespace cvc::browser

// Clicks on entries and folders: the conversion items, the buttons and the menus they set.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "entry_commands_support.h"

using namespace entry_commands_test;

TEST_F(EntryWindow, LumpClickSetsConversionItemsAndButtons) {
    ApplyHandMade(Wad(dir / "gfx.wad", {{"a", 68}, {"b", 66}, {"c", 64}}));
    struct Case {
        const char* row;
        bool bmp, m8, wal, tga, tga24, notice;
    } cases[] = {{"a", true, true, true, true, true, false},
                 {"b", true, false, false, true, true, false},
                 {"c", false, false, false, false, false, true}};
    for (const auto& c : cases) {
        Select({RowOf(c.row)});
        EXPECT_EQ(Shown("Pop_Edit_Extract_BMP"), c.bmp) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_M8"), c.m8) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_WAL"), c.wal) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_TGA"), c.tga) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_TGA24"), c.tga24) << c.row;
        EXPECT_EQ(Shown("Pop_Edit_Extract_NoConvert"), c.notice) << c.row;
        EXPECT_TRUE(Enabled("extract"));
        EXPECT_FALSE(Enabled("edit"));
        EXPECT_FALSE(Enabled("voir"));
    }
}

// A click sets the buttons by what the format's entries are: lumps of a WAD
// are converted, never viewed or edited; other entries are viewed and
// edited, not converted; ART tiles leave the buttons as they were.
TEST_F(EntryWindow, ClickSetsViewEditAndConvertByFormat) {
    struct Case {
        const char* tag;
        std::optional<bool> opened;   // "edit" and "voir"; nothing: as they were
        std::optional<bool> convert;  // nothing: as it was
    } cases[] = {{"WAD2", false, std::nullopt},
                 {"WAD3", false, std::nullopt},
                 {"ART", std::nullopt, std::nullopt},
                 {"PACK", true, false},
                 {"ZIP", true, false}};
    for (const auto& c : cases) {
        for (bool before : {true, false}) {
            OpenArchive a = Wad(dir / "x.dat", {{"a", 68}});
            a.FormatTag = c.tag;
            ApplyHandMade(std::move(a));
            for (const char* name : {"edit", "voir", "convert"}) w->Action(name)->setEnabled(before);
            Select({RowOf("a")});
            EXPECT_EQ(Enabled("edit"), c.opened.value_or(before)) << c.tag << " " << before;
            EXPECT_EQ(Enabled("voir"), c.opened.value_or(before)) << c.tag << " " << before;
            EXPECT_EQ(Enabled("convert"), c.convert.value_or(before)) << c.tag << " " << before;
        }
    }
}

// A texture WAD that holds its palette lump beside its pictures (as Quake's
// gfx.wad does): the selected rows decide the conversions of the selection's
// menu, each offering what every selected lump allows.
TEST_F(EntryWindow, RightClickOverASelectionOffersWhatEverySelectedLumpAllows) {
    ApplyHandMade(Wad(dir / "gfx.wad", {{"palette", 64}, {"pic1", 66}, {"pic2", 66}, {"tex1", 67}, {"tex2", 68}}));
    struct Case {
        std::vector<const char*> selected;
        bool bmp, m8, wal, tga, tga24, notice;
    } cases[] = {{{"tex1", "tex2"}, true, true, true, true, true, false},
                 {{"pic1", "pic2"}, true, false, false, true, true, false},
                 {{"pic1", "tex1", "tex2"}, true, false, false, true, true, false},
                 {{"palette", "pic1"}, false, false, false, false, false, true}};
    QMenu* menu = w->Menu("Pop_EditM");
    for (const auto& c : cases) {
        std::string trace;
        auto* sel = w->ContentList()->selectionModel();
        sel->clearSelection();
        for (const char* row : c.selected) {
            trace += std::string(row) + " ";
            sel->select(w->ContentModel()->index(RowOf(row), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        SCOPED_TRACE(trace);
        emit w->ContentList()->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(menu->isVisible());
        menu->close();
        EXPECT_EQ(Shown("Pop_EditM_Extract_BMP"), c.bmp);
        EXPECT_EQ(Shown("Pop_EditM_Extract_M8"), c.m8);
        EXPECT_EQ(Shown("Pop_EditM_Extract_WAL"), c.wal);
        EXPECT_EQ(Shown("Pop_EditM_Extract_TGA"), c.tga);
        EXPECT_EQ(Shown("Pop_EditM_Extract_TGA24"), c.tga24);
        EXPECT_EQ(Shown("Pop_EditM_Extract_NoConvert"), c.notice);
    }

    // One selected: the one-entry menu, its "open" item the default when asked for.
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "OpenFileDefault", "1");
    Select({RowOf("pic1")}, false);
    emit w->ContentList()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(w->Menu("Pop_Edit")->isVisible());
    EXPECT_EQ(w->Menu("Pop_Edit")->defaultAction(), w->Action("Pop_Edit_Voir"));
    w->Menu("Pop_Edit")->close();
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "OpenFileDefault", "0");
}

TEST_F(EntryWindow, NodeClickListsTheFolder) {
    OpenPak({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP"}, {"models/sub/x.mdl", "M"}});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"pak0.txt"}));
    QTreeWidgetItem* models = nullptr;
    for (QTreeWidgetItemIterator it(w->IndexTree()); *it; ++it)
        if ((*it)->text(0) == "models") models = *it;
    ASSERT_NE(models, nullptr);
    w->IndexTree()->setCurrentItem(models);
    emit w->IndexTree()->itemClicked(models, 0);
    // A folder holding only a sub-folder lists nothing and takes the entry commands away.
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(Enabled("extract"));
    EXPECT_FALSE(Enabled("edit"));
    EXPECT_TRUE(Enabled("refresh"));
    SelectAndListFolder(*w, "maps");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"e1m1.bsp"}));
    EXPECT_EQ(w->GetSelectedFolderKey(), "maps");

    // The tree's menus: a folder offers its extraction, the root the whole archive.
    emit w->IndexTree()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(w->Menu("Pop_ExtractDir")->isVisible());
    w->Menu("Pop_ExtractDir")->close();
    SelectAndListFolder(*w, "");
    emit w->IndexTree()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(w->Menu("Pop_Infos")->isVisible());
    EXPECT_EQ(w->Menu("Pop_Infos")->defaultAction(), w->Action("Pop_Infos_Infos"));
    w->Menu("Pop_Infos")->close();
}

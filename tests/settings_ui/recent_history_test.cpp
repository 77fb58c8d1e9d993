/*
 * Checks the ten stored recent files, the number of them to show, and the remembered texts. Fill
 * and Slots write and read the slots directly, so a test can compare what is stored with the items
 * shown. Slots count from 1, and an item starts with its slot number, from which RecentItemSlot
 * finds the slot to delete.
 */
#include "settings_ui/recent_history.h"

#include <gtest/gtest.h>

#include "foundation/settings_store.h"

namespace cvc::settings_ui {
namespace {

namespace settings = foundation::settings;
using Items = std::vector<std::string>;

struct RecentHistory : ::testing::Test {
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove_all(foundation::SettingsFolder(), ec);
    }
    static void Fill(const std::vector<std::string>& slots) {
        // Writes all ten slots and empties those past the given list, so nothing is left from an
        // earlier Fill.
        for (std::size_t k = 0; k < 10; ++k) settings::Recent[k].Write(k < slots.size() ? slots[k] : "");
    }
    static std::vector<std::string> Slots() {
        std::vector<std::string> slots;
        for (const auto& s : settings::Recent) slots.push_back(s.Text());
        return slots;
    }
};

TEST_F(RecentHistory, ItemsKeepTheirSlotNumbersAndDeletionMovesTheLaterSlotsUp) {
    Fill({"/a.pak", "", "/c.pak"});
    EXPECT_EQ(RecentListItems(), (Items{"1. /a.pak", "3. /c.pak"}));
    DeleteRecentSlot(RecentItemSlot("1. /a.pak"));
    // Every later slot moves up by one, empty ones too: the gap goes from slot 2 to 1 and /c.pak
    // from 3 to 2.
    EXPECT_EQ(Slots(), (Items{"", "/c.pak", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(RecentListItems(), (Items{"2. /c.pak"}));

    Items ten;
    for (int k = 1; k <= 10; ++k) ten.push_back("/g" + std::to_string(k) + ".grp");
    Fill(ten);
    // The number is read up to the dot; its first digit alone would give slot 1.
    EXPECT_EQ(RecentItemSlot("10. /g10.grp"), 10u);
    DeleteRecentSlot(5);
    EXPECT_EQ(Slots(), (Items{"/g1.grp", "/g2.grp", "/g3.grp", "/g4.grp", "/g6.grp", "/g7.grp", "/g8.grp", "/g9.grp",
                              "/g10.grp", ""}));
    EXPECT_EQ(RecentListItems().back(), "9. /g10.grp");

    Fill(ten);
    // Nothing follows the last slot, so it is only emptied.
    DeleteRecentSlot(10);
    EXPECT_EQ(Slots()[8], "/g9.grp");
    EXPECT_EQ(Slots()[9], "");
    DeleteRecentSlot(0);  // no slot: nothing moves
    DeleteRecentSlot(11);
    EXPECT_EQ(Slots()[0], "/g1.grp");

    DeleteAllRecent();
    EXPECT_EQ(Slots(), Items(10, ""));
    EXPECT_TRUE(RecentListItems().empty());
}

TEST_F(RecentHistory, SizeAndRememberedTexts) {
    // The stored number is held between 0 and 10: 15 shows as 10 and -2 as 0. Text that is no
    // number gives 0.
    const std::pair<const char*, int> sizes[] = {{"3", 3}, {"0", 0}, {"10", 10}, {"15", 10}, {"-2", 0}, {"x", 0}};
    for (const auto& [stored, shown] : sizes) {
        settings::NumRecent.Write(stored);
        EXPECT_EQ(ShownNumRecent(), shown) << stored;
    }
    ASSERT_EQ(HistoryItems().size(), 10u);
    EXPECT_EQ(HistoryItems()[0].setting, &settings::ConvertDir);
    EXPECT_EQ(HistoryItems()[9].setting, &settings::LastOpenFile);
    // Index 7 is LastExtract, and the blanks around the text are dropped before it is stored.
    StoreHistoryText(7, "  /home/me/out  ");
    EXPECT_EQ(settings::LastExtract.Text(), "/home/me/out");
    // Indexes run from 0 to 9, so 10 is one past the end and the call must return without touching
    // an item.
    StoreHistoryText(10, "nowhere");
}

}  // namespace
}  // namespace cvc::settings_ui

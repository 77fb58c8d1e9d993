/*
 * Checks the list of recently opened files, from reordering plain slots up to the commands that
 * keep the list in the settings, and then the filters of the open dialog. PushRecent and
 * PromoteRecent take slots and return the new ones, so their cases just compare values. The
 * commands work on stored state, so their order matters: each step starts from the list the step
 * before it left behind.
 */
#include <gtest/gtest.h>

#include "browser/open_filters.h"
#include "browser/recent_files.h"
#include "foundation/settings_store.h"

using namespace cvc::browser;

namespace {

RecentSlots Slots(std::vector<std::string> filled) {
    // Slots past the given ones keep their default, so comparing results also shows whether
    // anything is left over behind the expected paths.
    RecentSlots s;
    for (std::size_t i = 0; i < filled.size(); ++i) s[i] = filled[i];
    return s;
}

}  // namespace

TEST(RecentFiles, OpeningPutsThePathInFront) {
    struct Case {
        std::vector<std::string> before;
        std::string path;
        long long numRecent;
        std::vector<std::string> after;
    };
    // With a positive limit, a path found within it moves to the front and just the paths before
    // it shift: for C in slot 3, A and B go down one while D and E stay. A new path shifts them
    // all, and the last one within the limit falls out.
    const std::vector<Case> cases = {
        {{"A", "B", "C"}, "D", 3, {"D", "A", "B"}},
        {{"A", "B", "C"}, "C", 3, {"C", "A", "B"}},
        {{"A", "B", "C"}, "A", 3, {"A", "B", "C"}},
        // Slot 4 lies beyond the history size: not found, and cleared.
        {{"A", "B", "C", "D"}, "D", 3, {"D", "A", "B"}},
        // Exact comparison: another spelling is another file.
        {{"/g/A.pak", "/g/b.pak"}, "/g/B.pak", 3, {"/g/B.pak", "/g/A.pak", "/g/b.pak"}},
        {{"A", "B", "C", "D", "E"}, "F", 5, {"F", "A", "B", "C", "D"}},
        {{"A", "B", "C", "D", "E"}, "C", 5, {"C", "A", "B", "D", "E"}},
        // A history of 0 still fills the slots front first...
        {{"A", "B"}, "C", 0, {"C", "A", "B"}},
        // ...until all ten are in use.
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "X", 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "X", 10, {"X", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {{}, "A", 3, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " N=" + std::to_string(c.numRecent));
        EXPECT_EQ(PushRecent(Slots(c.before), c.path, c.numRecent), Slots(c.after));
    }
}

TEST(RecentFiles, ReopeningAndTheMenu) {
    EXPECT_EQ(PromoteRecent(Slots({"A", "B", "C", "D", "E"}), 3), Slots({"C", "A", "B", "D", "E"}));
    EXPECT_EQ(PromoteRecent(Slots({"A", "B"}), 1), Slots({"A", "B"}));

    RecentMenu m = UpdateRecentMenu(Slots({"A", "B", "C", "D"}), 3);
    EXPECT_EQ(m.captions, (std::vector<std::string>{"&1. A", "&2. B", "&3. C"}));
    EXPECT_TRUE(m.separatorVisible);
    // The menu ends at the limit or at the first empty slot, whichever comes first, so an empty
    // first slot hides the "B" behind it.
    EXPECT_EQ(UpdateRecentMenu(Slots({"A", "B"}), 5).captions.size(), 2u);
    m = UpdateRecentMenu(Slots({"A", "B"}), 0);
    EXPECT_TRUE(m.captions.empty());
    EXPECT_FALSE(m.separatorVisible);
    EXPECT_TRUE(UpdateRecentMenu(Slots({"", "B"}), 3).captions.empty());

    RecentSlots ten = Slots({"1", "2", "3", "4", "5", "6", "7", "8", "9", "/x/R&D.pak"});
    // A limit of -1 shows all ten slots. The tenth caption gets no "&" shortcut, and an ampersand
    // in a path is doubled so that it is not taken for a shortcut mark.
    m = UpdateRecentMenu(ten, -1);
    ASSERT_EQ(m.captions.size(), 10u);
    EXPECT_EQ(m.captions[8], "&9. 9");
    EXPECT_EQ(m.captions[9], "10. /x/R&&D.pak");
}

TEST(RecentFiles, CommandsKeepTheListInTheSettings) {
    auto options = cvc::foundation::SettingsPath("\\Options");
    // The limit has to be stored before the commands run: with 5, remembering "F" further down
    // drops "E".
    cvc::foundation::WriteUserKey(options, "NumRecent", "5");
    WriteRecentSlots(Slots({"A", "B", "  C  ", "D", "E"}));

    // Slots are numbered from 1. The returned path is trimmed, but the slot keeps its spaces when
    // it moves.
    EXPECT_EQ(ReopenRecent(3), "C");
    EXPECT_EQ(ReadRecentSlots(), Slots({"  C  ", "A", "B", "D", "E"}));
    EXPECT_EQ(ReopenRecent(1), "C");
    EXPECT_EQ(ReadRecentSlots(), Slots({"  C  ", "A", "B", "D", "E"}));

    RememberOpenedFile("F");
    EXPECT_EQ(ReadRecentSlots(), Slots({"F", "  C  ", "A", "B", "D"}));
    EXPECT_EQ(UpdateRecentMenu().captions.size(), 5u);
    EXPECT_EQ(cvc::foundation::ReadUserKey(cvc::foundation::SettingsPath("\\Paths"), "Recent1", ""), "F");
}

TEST(OpenDialog, Filters) {
    auto filters = cvc::browser::OpenDialogFilters();
    ASSERT_EQ(filters.size(), 94u);
    EXPECT_EQ(filters[0].label, "Tous les fichiers...");
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.*"});
    EXPECT_EQ(filters[1].label, "Tous les fichiers compatibles (1/2) ART -> SNI");
    EXPECT_EQ(filters[1].patterns.size(), 43u);
    EXPECT_EQ(filters[2].patterns.back(), "*.zip");
    EXPECT_EQ(filters[3].label, "Age of Empires 2 DRS (*.DRS)");
    EXPECT_EQ(filters[3].patterns, std::vector<std::string>{"*.drs"});

    std::string text = cvc::browser::OpenDialogFilterText();
    EXPECT_TRUE(text.starts_with("Tous les fichiers...|*.*|Tous les fichiers compatibles (1/2) ART -> SNI|*.art;*.awf;"));
    EXPECT_TRUE(text.ends_with("|Worms Armageddon DIR (*.DIR)|*.dir"));
    // These patterns do not simply follow from the labels: some keep capital letters, one takes
    // just the first of two patterns, and "*.RV?" is spelled out as three endings.
    for (auto special : {"Descent 3 HOG2 (*.MN3, *.HOG)|*.MN3|", "Desperados: Wanted Dead or Alive PAC (*.PAC)|*.PAC|",
                         "Final Fantasy 8 PAK (DISC*.PAK)|disc*.pak|", "Revenant RVI/RVM/RVR (*.RV?)|*.rvi;*.rvr;*.rvm|"})
        EXPECT_NE(text.find(special), std::string::npos) << special;
}

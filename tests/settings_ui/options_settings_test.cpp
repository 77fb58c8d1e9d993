/*
 * Checks how stored setting texts become what the options show, and how choices are written back.
 * The tests write raw strings, among them ones that are not numbers, and compare what the reading
 * functions make of them. Settings are kept in a folder that outlasts a test, so SetUp deletes it
 * to start from the defaults.
 */
#include "settings_ui/options_settings.h"

#include <gtest/gtest.h>

#include "foundation/common.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"

namespace cvc::settings_ui {
namespace {

namespace settings = foundation::settings;

struct OptionsSettings : ::testing::Test {
    void SetUp() override {
        // With an error code remove_all reports a failure there instead of throwing.
        std::error_code ec;
        std::filesystem::remove_all(foundation::SettingsFolder(), ec);
    }
};

TEST_F(OptionsSettings, SwitchesReadWithTheWindowsDefaultsAndWriteTheBoxState) {
    // Only 0 and 2 have states of their own; other numbers, such as 7 and -1, count as Set.
    EXPECT_EQ(BoxStateOf(0), BoxState::Clear);
    EXPECT_EQ(BoxStateOf(1), BoxState::Set);
    EXPECT_EQ(BoxStateOf(2), BoxState::Greyed);
    EXPECT_EQ(BoxStateOf(7), BoxState::Set);
    EXPECT_EQ(BoxStateOf(-1), BoxState::Set);

    // The splash switch reads "1" here whatever the first-run default is.
    EXPECT_EQ(StoredState(*FindSwitch("ChkSplash")), BoxState::Set);
    settings::ShowSplash.Write("0");
    EXPECT_EQ(StoredState(*FindSwitch("ChkSplash")), BoxState::Clear);
    // A text that is not a number reads as 0, so the box is clear.
    settings::ElseOpen.Write("abc");
    EXPECT_EQ(StoredState(*FindSwitch("ChkElseOpen")), BoxState::Clear);

    // This switch keeps all three states, so Greyed goes out as "2"; ChkSavePos below turns the
    // same state into "0".
    StoreState(*FindSwitch("ChkNoSkin"), BoxState::Greyed);
    EXPECT_EQ(settings::NoSkin.Text(), "2");
    // Keeping the place is written as set or not set.
    StoreState(*FindSwitch("ChkSavePos"), BoxState::Greyed);
    EXPECT_EQ(settings::SavePos.Text(), "0");
    StoreState(*FindSwitch("ChkSavePos"), BoxState::Set);
    EXPECT_EQ(settings::SavePos.Text(), "1");
    EXPECT_EQ(FindSwitch("ChkExplorerAdd"), nullptr);  // the associations page's own
}

TEST_F(OptionsSettings, BufferItems) {
    // Sizes double from item to item: 1024 is 256 doubled twice, so item 2. A text that matches no
    // size exactly falls back to item 4, the default of 4096; " 512" does so because of its
    // leading space.
    const std::pair<const char*, int> cases[] = {{"256", 0}, {"4096", 4}, {"65536", 8}, {"3000", 4},
                                                 {"", 4},    {" 512", 4}, {"1024", 2}};
    for (const auto& [stored, item] : cases) EXPECT_EQ(BufferItemOf(stored), item) << stored;
    const auto texts = BufferItemTexts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "256 octets");
    EXPECT_EQ(texts[2], "1024 octets (1k)");
    EXPECT_EQ(texts[4], "4096 octets (4k) - Par défaut");
    EXPECT_EQ(texts[8], "65536 octets (64k)");
}

TEST_F(OptionsSettings, TheFolderChooserOpensAtTheProgramsFolderWhenTheShownOneIsGone) {
    testkit::TempFolder dir;
    EXPECT_EQ(TemporaryFolderStart(dir.Path().string()), dir.Path());
    // A folder that does not exist is not handed to the chooser.
    EXPECT_EQ(TemporaryFolderStart((dir / "gone").string()), foundation::GetAppPath());
    EXPECT_EQ(TemporaryFolderStart(""), foundation::GetAppPath());
}

TEST_F(OptionsSettings, SavedPlace) {
    struct Case {
        const char* savePos;
        const char* x;
        const char* y;
        std::optional<int> left, top;
    };
    // With SavePos "0" neither coordinate is used. Otherwise each is judged alone, and 0 means
    // none: x "0" with y "500" gives only a top of 500. "abc" counts as 0 too, while negative
    // values and 40000, which exceeds 16 signed bits, are kept.
    const Case cases[] = {
        {"0", "900", "500", {}, {}},          {"1", "0", "500", {}, 500},
        {"1", "900", "0", 900, {}},           {"1", "40000", "-300", 40000, -300},
        {"1", "abc", "0", {}, {}},
    };
    for (const Case& c : cases) {
        settings::SavePos.Write(c.savePos);
        settings::Config_X.Write(c.x);
        settings::Config_Y.Write(c.y);
        const SavedPlace place = ReadSavedPlace();
        EXPECT_EQ(place.left, c.left) << c.x;
        EXPECT_EQ(place.top, c.top) << c.y;
    }
    StorePlace(1500, -45);
    EXPECT_EQ(settings::Config_X.Text(), "1500");
    EXPECT_EQ(settings::Config_Y.Text(), "-45");
}

TEST_F(OptionsSettings, DefaultProgramFromTheShellAndTheProgramDialog) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "viewer", "#!/bin/sh\n");
    const std::string viewer = (dir / "viewer").string();
    struct Case {
        std::string command;
        std::string shown;
    };
    // A quoted program is cut out of its quotes and shown only if the file exists. A command
    // without quotes is shown whole, arguments included.
    const Case cases[] = {
        {"\"" + viewer + "\" -open %1", viewer},
        {"\"/no/such/viewer\" %1", ""},
        {viewer + " %1", viewer + " %1"},
        {"  \"" + viewer, viewer},  // a quote left open runs to the end
        {"\"", ""},
    };
    for (const Case& c : cases) {
        foundation::WriteClassesKey("*\\shell\\open\\command", "", c.command);
        EXPECT_EQ(ShownDefaultProgram(), c.shown) << c.command;
    }
    // A stored DEFPrg takes precedence over the shell command.
    settings::DEFPrg.Write("/opt/tools/hexer");
    EXPECT_EQ(ShownDefaultProgram(), "/opt/tools/hexer");

    const auto request = DefaultProgramRequest("");
    EXPECT_EQ(request.title, "Selectionner le programme a utiliser par défaut");
    EXPECT_EQ(request.startFolder, std::filesystem::path("/opt/tools"));
    // While DEFPrg was set, its parent folder was the start. Without it the argument is used, and
    // if that gives nothing either, the start folder stays empty.
    foundation::DeleteUserValue(settings::DEFPrg.KeyPath(), "DEFPrg");
    EXPECT_EQ(DefaultProgramRequest(dir.Path().string()).startFolder, dir.Path());
    EXPECT_TRUE(DefaultProgramRequest("").startFolder.empty());
}

}  // namespace
}  // namespace cvc::settings_ui

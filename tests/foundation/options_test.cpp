/*
 * Checks how stored setting texts become numbers, flags and texts, and which default is given when
 * nothing is stored. The readings are tried on bare strings first, then through catalogue entries,
 * whose writes are checked by reading the store directly under the expected key and value name.
 * Values set through ScopedSetting last for a block, after which the earlier state must be back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "testkit/scoped_setting.h"

namespace cvc::foundation {
namespace {

TEST(Options, NumberReadings) {
    struct Case {
        const char* text;
        std::int64_t integer;
        double decimal;
        std::int64_t rounded;
    };
    // LenientNumber stops at the first character that is no digit, so "1e400" gives 1, while
    // LenientDecimal takes the exponent and gives 0 for what a double cannot hold. Rounding sends
    // halves to the even neighbour (1.5 and 2.5 both give 2), and 1e300 is held at
    // 4000000000000000000.
    const Case cases[] = {
        {"4096", 4096, 4096, 4096}, {"-1", -1, -1, -1},    {" 12abc", 12, 12, 12},  {"abc", 0, 0, 0},
        {"", 0, 0, 0},              {"1.5", 1, 1.5, 2},    {"2.5", 2, 2.5, 2},      {"0.5", 0, 0.5, 0},
        {"-0.6", 0, -0.6, -1},      {".7", 0, 0.7, 1},     {"0x1", 0, 0, 0},        {"inf", 0, 0, 0},
        {"1e400", 1, 0, 0},         {"1e300", 1, 1e300, 4000000000000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LenientNumber(c.text), c.integer) << c.text;
        EXPECT_EQ(LenientDecimal(c.text), c.decimal) << c.text;
        EXPECT_EQ(RoundedDecimal(c.text), c.rounded) << c.text;
    }
}

TEST(Options, AccessorsFollowTheReadingAndTheDefault) {
    using namespace settings;
    EXPECT_EQ(NumRecent.Number(), 3);  // nothing stored: the catalogue's default
    EXPECT_TRUE(SavePos.On());
    EXPECT_EQ(LastOpenFile.Text("/start"), "/start");
    EXPECT_EQ(ShowSplash.Number(), 2);  // first run
    EXPECT_EQ(ShowSplash.Number("1"), 1);  // the options window's default

    {
        testkit::ScopedSetting sift(ElseSift, "1.5");
        testkit::ScopedSetting open(ElseOpen, "1.5");
        testkit::ScopedSetting recent(NumRecent, "1.5");
        EXPECT_EQ(ElseSift.Number(), 2);  // a Decimal rounds half to even
        EXPECT_EQ(ElseOpen.Decimal(), 1.5);
        EXPECT_EQ(NumRecent.Number(), 1);  // an Integer takes the leading digits
        EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "ElseSift", ""), "1.5");
    }
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "ElseSift", "gone"), "gone");

    // Array indexes count from 0 but the stored names from 1: index 9 is Recent10, index 3 is P4.
    Recent[9].Write("/games/x.pak");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Paths"), "Recent10", ""), "/games/x.pak");
    Main_LstContent_W[3].WriteNumber(-1);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Windows"), "Main_LstContent_P4_W", ""), "-1");
    Srch_CaseSensitive.WriteFlag(true);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Options"), "Srch_CaseSensitive", ""), "1");
    AssociationOf("PAK").Write("1");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Association"), "PAK", ""), "1");
}

TEST(Options, ScopedSettingPutsBackWhatWasStored) {
    const Setting& s = settings::LastSift;
    s.Write("/before");
    {
        testkit::ScopedSetting gone(s, std::nullopt);
        EXPECT_EQ(s.Text("default"), "default");
        // The block ends in reverse order: `set` puts back the absence that `gone` made, then
        // `gone` puts back "/before".
        testkit::ScopedSetting set(s, "/during");
        EXPECT_EQ(s.Text(), "/during");
    }
    EXPECT_EQ(s.Text(), "/before");
    DeleteUserValue(s.KeyPath(), std::string(s.name));
    { testkit::ScopedSetting set(s, "/during"); }
    EXPECT_EQ(s.Text("absent"), "absent");
}

}  // namespace
}  // namespace cvc::foundation

/*
 * Pins down the rules behind an about page: its version labels, choice of music file, lamps, eye
 * and click sequence. Random draws go in as plain numbers, so every outcome is fixed. The lamp
 * bars, the eye and the sequence keep their state between calls, so the order of the calls in
 * those tests is part of what they check.
 */
#include "settings_ui/about_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/byte_writer.h"

namespace cvc::settings_ui {
namespace {

// Text in parentheses becomes the release label if it starts with "Release", even when the closing
// parenthesis is missing. "Beta 3 (Release B)" splits into "Beta 3 " and "Release B", the blank
// before the parenthesis staying in the version; "Alpha (Rel" is not split.
TEST(AboutModel, VersionLabelsFollowTheReleaseText) {
    struct Case {
        const char* release;
        const char* version;
        const char* releaseLabel;
    } cases[] = {
        {"Release A", "4.22.87", "Release A"},
        {"Beta 3 (Release B)", "4.22.87 Beta 3 ", "Release B"},
        {"Beta 3", "4.22.87 Beta 3", ""},
        {"Alpha (Rel", "4.22.87 Alpha (Rel", ""},
        {"x (Release", "4.22.87 x ", "Release"},
    };
    for (const auto& c : cases) {
        const auto labels = MakeAboutVersionLabels("4.22.87", c.release);
        EXPECT_EQ(labels.version, c.version) << c.release;
        EXPECT_EQ(labels.release, c.releaseLabel) << c.release;
    }
}

TEST(AboutModel, MusicFileChoiceAndTitle) {
    testkit::TempFolder dir;
    // Only the XM file: whatever the draw, it plays, without a title.
    std::ofstream(dir.Path() / "ABOUT.XM") << "Extended Module: x";
    EXPECT_EQ(ChooseMusicFile({dir.Path()}, 0.9)->filename(), "ABOUT.XM");
    EXPECT_EQ(SongTitle(dir.Path() / "ABOUT.XM"), "");

    std::ofstream(dir.Path() / "about.mod", std::ios::binary) << std::string("Tune", 4) << std::string(16, '\0');
    std::ofstream(dir.Path() / "about.s3m", std::ios::binary) << std::string(28, 'S');
    // With a MOD and an S3M there, the XM file is no longer chosen: 0.75 rounds to 1, the MOD, and
    // 0.1 to 0, the S3M.
    EXPECT_EQ(ChooseMusicFile({dir.Path()}, 0.75)->filename(), "about.mod");
    EXPECT_EQ(ChooseMusicFile({dir.Path()}, 0.5)->filename(), "about.s3m");  // 0.5 rounds to 0
    EXPECT_EQ(ChooseMusicFile({dir.Path()}, 0.1)->filename(), "about.s3m");
    EXPECT_EQ(SongTitle(dir.Path() / "about.mod"), "Tune");
    EXPECT_EQ(SongTitle(dir.Path() / "about.s3m"), std::string(28, 'S'));

    // The title stops at 20 bytes, so "and more" is cut while the two blanks before it stay.
    std::ofstream(dir.Path() / "full.mod", std::ios::binary) << "Twenty chars title  and more";
    EXPECT_EQ(SongTitle(dir.Path() / "full.mod"), "Twenty chars title  ");

    testkit::TempFolder empty;
    EXPECT_FALSE(ChooseMusicFile({empty.Path(), dir.Path() / "none"}, 0.9));
}

TEST(AboutModel, LampOfPosition) {
    for (int p = 0; p < 13; ++p) EXPECT_EQ(LampOfPosition(p, 13), p);
    // Four positions: 0, 3.25, 6.5 (halves to even) and 9.75.
    EXPECT_EQ(LampOfPosition(0, 4), 0);
    EXPECT_EQ(LampOfPosition(1, 4), 3);
    EXPECT_EQ(LampOfPosition(2, 4), 6);
    EXPECT_EQ(LampOfPosition(3, 4), 10);
    EXPECT_EQ(LampOfPosition(26, 27), 12);  // 12.5 rounds to 12
    EXPECT_EQ(LampOfPosition(27, 28), 12);  // 12.54 would be lamp 13: the last lamp
    EXPECT_EQ(LampOfPosition(5, 0), 0);
}

TEST(AboutModel, MusicBarBlinksTheCurrentLamp) {
    LampBar bar;
    TickMusicBar(bar, 0, 13);  // same lamp as the start: blink on
    EXPECT_TRUE(bar.on[0]);
    EXPECT_FALSE(bar.hearVisible);
    TickMusicBar(bar, 0, 13);
    EXPECT_FALSE(bar.on[0]);
    EXPECT_TRUE(bar.hearVisible);
    TickMusicBar(bar, 5, 13);  // a new lamp is not touched on its first tick
    EXPECT_EQ(bar.lastLamp, 5);
    // Lamp 0 was off after the second tick; the move to 5 lights it again with the others below.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(bar.on[i]);
    for (int i = 6; i < kLampCount; ++i) EXPECT_FALSE(bar.on[i]);
    TickMusicBar(bar, 5, 13);
    EXPECT_TRUE(bar.on[5]);

    LampBar error;
    TickErrorBar(error);
    for (bool lamp : error.on) EXPECT_TRUE(lamp);
    TickErrorBar(error);
    for (bool lamp : error.on) EXPECT_FALSE(lamp);
}

TEST(AboutModel, EyeMovesThenPauses) {
    Eye eye;
    std::vector<int> shown;
    std::optional<int> pause;
    while (!(pause = TickEye(eye, 0.25))) shown.push_back(eye.frame);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 2, 1}));
    EXPECT_EQ(*pause, 2500);
    // The same Eye goes on from its first pause, which is why this run starts at frame 3. The
    // pause follows the draw: 2000 at 0, 2500 at 0.25.
    shown.clear();
    while (!(pause = TickEye(eye, 0.0))) shown.push_back(eye.frame);
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(*pause, 2000);
}

TEST(AboutModel, HiddenSequenceOnlyInOrder) {
    HiddenSequence seq;
    EXPECT_FALSE(seq.Click(2));
    EXPECT_TRUE(seq.Click(0));
    EXPECT_FALSE(seq.Click(2));
    // A wrong click does not start the sequence over: 1 still counts after the stray 2.
    EXPECT_TRUE(seq.Click(1));
    EXPECT_TRUE(seq.Click(2));
    EXPECT_FALSE(seq.Click(2));
    EXPECT_TRUE(IsSpecialTitleDay(6, 30));
    EXPECT_FALSE(IsSpecialTitleDay(30, 6));
}

}  // namespace
}  // namespace cvc::settings_ui

/*
 * Loads module files and renders them into samples, once with the built tune and once with files
 * that must be refused. After a refusal the object reports itself as not loaded, has length 0 and
 * renders nothing.
 */
#include "settings_ui/module_music.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "settings_ui/about_model.h"
#include "testkit/byte_writer.h"

namespace cvc::settings_ui {
namespace {

// The shipped tune, written by the build: it loads, has a title, thirteen
// positions (one lamp each) and makes sound.
TEST(ModuleMusic, ShippedTunePlays) {
    const char* binary = std::getenv("CVC_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const auto file = std::filesystem::path(binary) / "data" / "about.mod";
    ModuleMusic music;
    ASSERT_TRUE(music.Load(file));
    EXPECT_EQ(SongTitle(file), "Crate Tune");
    EXPECT_EQ(music.SongLength(), 13);
    // One second at 44100 Hz with two samples per frame. Render takes and returns frames, so the
    // buffer needs twice the count passed to it.
    std::vector<std::int16_t> samples(2 * 44100);
    EXPECT_EQ(music.Render(samples.data(), 44100, 44100), 44100u);
    int peak = 0;
    for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
}

TEST(ModuleMusic, RefusesWhatIsNotAModule) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "about.xm", "not a module at all");
    testkit::WriteFileBytes(dir / "empty.mod", "");
    // One object takes all three refusals in a row: wrong content, an empty file and a missing
    // one.
    ModuleMusic music;
    EXPECT_FALSE(music.Load(dir / "about.xm"));
    EXPECT_FALSE(music.Load(dir / "empty.mod"));
    EXPECT_FALSE(music.Load(dir / "missing.s3m"));
    EXPECT_FALSE(music.Loaded());
    EXPECT_EQ(music.SongLength(), 0);
    std::int16_t frame[2];
    EXPECT_EQ(music.Render(frame, 1, 44100), 0u);
}

}  // namespace
}  // namespace cvc::settings_ui

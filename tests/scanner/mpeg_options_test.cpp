/*
 * Checks how typed limit texts become plain unsigned numbers, how options load first from defaults
 * and then from stored settings, and how a layer toggle acts on a mixed state.
 */
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "scanner/mpeg_options.h"

namespace cvc::scantest {
namespace {

TEST(MpegOptions, LimitTexts) {
    // Only the leading number counts: 7e has no exponent digits and gives 7, while 5e12 is capped
    // at the largest signed 32-bit integer.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-12abc", "12"}, {"5e12", "2147483647"}, {"  3.25e1x", "32.5"}, {"abc", "0"},
        {"1.5", "1.5"},   {"2048", "2048"},       {"-", "0"},            {"7e", "7"},
    };
    for (const auto& [typed, shown] : cases) EXPECT_EQ(scanner::NormaliseLimitText(typed), shown) << typed;
}

TEST(MpegOptions, DefaultsStoredValuesAndLayerButtons) {
    scanner::MpegOptions defaults = scanner::LoadMpegOptions();
    EXPECT_EQ(defaults.layers[0], (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(defaults.frameMin, 20);
    EXPECT_EQ(defaults.sizeMax, 30000000);
    EXPECT_EQ(defaults.frameMaxOn, 0);

    // Must follow the load of the defaults, which would otherwise return these values.
    foundation::settings::SKF_MP201.Write("2");
    foundation::settings::SKF_MPATAG.Write("7");
    foundation::settings::SKF_MPASizeMinValue.Write("-100.5");
    scanner::MpegOptions stored = scanner::LoadMpegOptions();
    EXPECT_EQ(stored.layers[1][0], 2);
    EXPECT_TRUE(stored.Wanted(1, 1));
    EXPECT_EQ(stored.tag, 1);
    EXPECT_EQ(stored.sizeMin, 100.5);

    scanner::MpegOptions o;
    scanner::ToggleLayer(o, 3);
    EXPECT_EQ(o.layers[2][2], 0);
    // Leaves the layer's column mixed, so the next toggle must set all three entries rather than
    // flip each one.
    o.layers[1][2] = 1;
    scanner::ToggleLayer(o, 3);
    EXPECT_EQ(o.layers[0][2] + o.layers[1][2] + o.layers[2][2], 3);
}

}  // namespace
}  // namespace cvc::scantest

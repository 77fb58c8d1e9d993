/*
 * Renders the bar to an image and reads one pixel per box: filled boxes brighten towards the
 * filled end, the others stay grey.
 */
#include <vector>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "foundation/ui/progress_bar.h"

namespace cvc::foundation {
namespace {

TEST(ProgressBar, DrawsTheBlueRamp) {
    ProgressBar bar;
    bar.resize(500, 10);
    auto blueOfBox = [&](int box) {
        const QImage image = bar.grab().toImage();
        // At 500 pixels for 100 boxes each is 5 wide; box 1 is read at x = 2, box 100 at 497.
        return image.pixelColor(5 * box - 3, 5);
    };
    bar.SetProgress(100);
    EXPECT_EQ(blueOfBox(1), QColor(0, 0, 107));
    EXPECT_EQ(blueOfBox(50), QColor(0, 0, 180));
    EXPECT_EQ(blueOfBox(100), QColor(0, 0, 255));

    struct Case {
        double percent;
        std::vector<int> blues;  // boxes from the first; -1: grey
    };
    // The blues fit 105 + 150 * box / percent: 2.5 gives 165, then 225, and leaves the third box
    // grey.
    const Case cases[] = {
        {0, {-1, -1}}, {-5, {-1}}, {1, {255, -1}}, {2, {180, 255, -1}}, {3, {155, 205, 255, -1}}, {2.5, {165, 225, -1}},
    };
    for (const Case& c : cases) {
        bar.SetProgress(c.percent);
        for (std::size_t i = 0; i < c.blues.size(); ++i) {
            const QColor expected = c.blues[i] < 0 ? QColor(192, 192, 192) : QColor(0, 0, c.blues[i]);
            EXPECT_EQ(blueOfBox(static_cast<int>(i) + 1), expected) << c.percent << " box " << i + 1;
        }
    }
}

}  // namespace
}  // namespace cvc::foundation

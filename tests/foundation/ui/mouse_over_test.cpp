/*
 * Checks that a control's rectangle takes in its far edges, and that its place on the screen can
 * be worked out while the control is hidden.
 */
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/ui/mouse_over.h"

namespace cvc::foundation {
namespace {

TEST(MouseOver, BothEdgesOfTheControlCount) {
    const QRect r(100, 50, 40, 20);  // spans x 100..140, y 50..70
    struct Case {
        QPoint cursor;
        bool over;
    };
    // The far edges are 100 + 40 = 140 and 50 + 20 = 70, and both count, where QRect::contains
    // would stop at 139 and 69.
    const Case cases[] = {{{100, 50}, true},  {{140, 70}, true},  {{120, 60}, true}, {{99, 60}, false},
                          {{141, 60}, false}, {{120, 49}, false}, {{120, 71}, false}};
    for (const Case& c : cases) EXPECT_EQ(clsMouseOver::Contains(r, c.cursor), c.over) << c.cursor.x() << "," << c.cursor.y();
}

TEST(MouseOver, HiddenControlsAreFoundWhereTheyWouldBe) {
    QWidget host;
    host.setGeometry(200, 150, 300, 200);
    auto* panel = new QWidget(&host);
    panel->setGeometry(10, 20, 200, 100);
    auto* image = new QLabel(panel);
    image->setGeometry(5, 7, 30, 12);
    image->hide();
    host.show();
    QApplication::processEvents();

    clsMouseOver mouse;
    EXPECT_EQ(mouse.BorderStyle(), 0);
    mouse.SetBorderStyle(3);
    EXPECT_EQ(mouse.BorderStyle(), 3);
    const QRect rect = clsMouseOver::ScreenRect(&host, image);
    // The offsets of the two parents add up: 10 + 5 across and 20 + 7 down from the host's corner.
    EXPECT_EQ(rect.topLeft(), host.mapToGlobal(QPoint(15, 27)));
    EXPECT_EQ(rect.size(), QSize(30, 12));
    EXPECT_TRUE(clsMouseOver::Contains(rect, rect.topLeft() + QPoint(30, 12)));
}

}  // namespace
}  // namespace cvc::foundation

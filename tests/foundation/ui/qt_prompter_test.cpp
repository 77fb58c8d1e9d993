#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "foundation/ui/qt_prompter.h"

namespace cvc::foundation {
namespace {

// A box with a list: the list's area is as wide as the box's text, so that
// its lines do not wrap three or four times in a narrow strip.
TEST(QtPrompterBox, DetailsTakeTheBoxsWidth) {
    Message m;
    m.key = "ERR001";
    m.path = "/home/user/Documents/a folder with a rather long name/list of the entries.txt";
    for (int i = 0; i < 40; ++i)
        m.items.push_back("textures/base_wall/concrete_" + std::to_string(i) + ".jpg: cannot create a file in /home/user/out: Permission denied");
    const auto box = QtPrompter::MessageBox(m, Buttons::Ok, nullptr);
    box->show();
    QApplication::processEvents();
    // The details show only once asked for, as the user does with the button.
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();
    QApplication::processEvents();
    auto* details = box->findChild<QTextEdit*>();
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible());
    const int most = box->screen()->availableGeometry().width() * 3 / 4;
    EXPECT_GE(details->width(), box->width() - 60);
    EXPECT_GE(details->width(), std::min(most, details->fontMetrics().horizontalAdvance(QString::fromStdString(m.items.back()))) - 40);
    EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
}

}  // namespace
}  // namespace cvc::foundation

/*
 * Paints a percentage as coloured boxes on a grey ground. SetProgress stores the value and
 * repaints at once, and paintEvent takes each box's colour from BoxColor. A left click is emitted
 * as a signal.
 */
#include "foundation/ui/progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "foundation/rounding.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::foundation {

namespace {
const QColor kBackground(192, 192, 192);
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Progress"));
    // Qt then skips clearing the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(Px(160));
    setMinimumWidth(0);
}

QSize ProgressBar::sizeHint() const { return {Px(7260), Px(160)}; }

void ProgressBar::SetProgress(double percent) {
    percent_ = percent;
    repaint();
}

// The ramp stretches with percent: at 50, box 25 gets 105 + 75 = 180 and box 50 gets 255.
QColor ProgressBar::BoxColor(int box, double percent) {
    if (percent <= 0) return kBackground;
    const auto blue = 105 + RoundHalfEven(150.0 * box / percent);
    return QColor(0, 0, static_cast<int>(std::clamp<std::int64_t>(blue, 0, 255)));
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (percent_ <= 0) return;
    const double w = width() / 100.0;
    const double h = height();
    const int boxes = static_cast<int>(std::floor(percent_));
    for (int i = 1; i <= boxes; ++i) {
        const double left = w * (i - 1);
        if (left >= width()) break;
        // Whole-pixel edges so that neighbouring boxes meet without seams.
        const int x0 = static_cast<int>(std::lround(left));
        const int x1 = static_cast<int>(std::lround(w * i));
        // Below 100 pixels some boxes round to no width: at 50 pixels, box 2 runs from 1 to 1.
        if (x1 <= x0) continue;
        painter.fillRect(QRect(x0, 0, x1 - x0, static_cast<int>(h)), BoxColor(i, percent_));
    }
}

void ProgressBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

}  // namespace cvc::foundation

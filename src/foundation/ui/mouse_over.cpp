#include "foundation/ui/mouse_over.h"

#include <QCursor>
#include <QWidget>

namespace cvc::foundation {

QRect clsMouseOver::ScreenRect(const QWidget* host, const QWidget* subject) {
    if (!host || !subject) return {};
    // Hidden controls report their geometry all the same; map it through the
    // visible parent chain by hand.
    QPoint topLeft = subject->pos();
    for (const QWidget* p = subject->parentWidget(); p && p != host && !p->isWindow(); p = p->parentWidget())
        topLeft += p->pos();
    topLeft = host->mapToGlobal(topLeft);
    return QRect(topLeft, subject->size());
}

bool clsMouseOver::Contains(const QRect& screenRect, const QPoint& cursor) {
    if (screenRect.isNull()) return false;
    // Inclusive of the right and bottom edges: x + width counts as over.
    return cursor.x() >= screenRect.x() && cursor.x() <= screenRect.x() + screenRect.width() &&
           cursor.y() >= screenRect.y() && cursor.y() <= screenRect.y() + screenRect.height();
}

bool clsMouseOver::IsMouseOver(const QWidget* host, const QWidget* subject) const {
    return Contains(ScreenRect(host, subject), QCursor::pos());
}

}  // namespace cvc::foundation

#pragma once
#include <QHeaderView>
#include <QTest>

namespace cvc::testkit {

// Drags the right edge of a header section by `dx` pixels with the mouse, as
// the user sizes a column.
inline void DragSectionEdge(QHeaderView* header, int section, int dx) {
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + dx, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + dx, y));
}

}  // namespace cvc::testkit

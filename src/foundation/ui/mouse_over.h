#pragma once
#include <cstdint>

#include <QPoint>
#include <QRect>

class QWidget;

namespace cvc::foundation {

// Tells whether the cursor lies over a control, wherever the cursor is and
// whatever window covers it, so that a window can poll it from a timer.
class clsMouseOver {
public:
    // The host window's border style (0 none ... 5 sizable tool window). Qt maps
    // controls to the screen through the real frame, so the style no longer
    // has to estimate the frame's size; it is kept for the callers.
    void SetBorderStyle(std::int16_t borderStyle) { borderStyle_ = borderStyle; }
    std::int16_t BorderStyle() const { return borderStyle_; }

    // Hidden controls are tested by where they would be.
    bool IsMouseOver(const QWidget* host, const QWidget* subject) const;

    // The control's screen rectangle, right and bottom edges included.
    static bool Contains(const QRect& screenRect, const QPoint& cursor);
    static QRect ScreenRect(const QWidget* host, const QWidget* subject);

private:
    std::int16_t borderStyle_ = 0;
};

}  // namespace cvc::foundation

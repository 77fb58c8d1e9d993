#pragma once
#include <QColor>
#include <QWidget>

namespace cvc::foundation {

// The thin progress bar under the entry list: light grey, filled from the
// left with one box per percent in a blue ramp that ends at (0, 0, 255).
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Redraws at once, even in the middle of long work. 0 or less: empty bar.
    void SetProgress(double percent);
    double Percent() const { return percent_; }

    // Colour of box i (1-based) for a given percent.
    static QColor BoxColor(int box, double percent);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double percent_ = 100;
};

}  // namespace cvc::foundation

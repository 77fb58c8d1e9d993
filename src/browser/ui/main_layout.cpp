// The main window's layout: the two splitters, the preview frame, the list's
// background, and the size, place, state and column widths kept between runs.
#include <algorithm>
#include <cstdint>

#include <QDate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QLocale>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::browser {

namespace {

using foundation::Px;
using foundation::QText;
using foundation::Setting;
using foundation::Twips;
namespace settings = foundation::settings;

// Stored positions and sizes are 32-bit twips.
int ReadTwips(const Setting& setting) {
    // A stored number beyond 32 bits saturates instead of wrapping: 3000000000 becomes 2147483647,
    // not a negative position.
    return static_cast<int>(std::clamp<std::int64_t>(setting.Number(), INT32_MIN, INT32_MAX));
}

}  // namespace

// The tree's width in twips. A size of zero means the splitter is not laid out yet or the tree is
// collapsed, and then the last arranged value stands in, so SaveLayout does not store a zero.
int MainWindow::SplitterX() const {
    const QList<int> sizes = moveBar_->sizes();
    if (sizes.isEmpty() || sizes[0] <= 0) return rememberedX_;
    return Twips(sizes[0]);
}

// Measured from the top of the window, not of the splitter, so the height of what lies above
// moveBar_ is added; ArrangeMain takes the same offset off again. With 60 pixels above and a
// 300-pixel upper pane the result is Twips(360). While the preview is hidden the remembered place
// is returned, ready for its return.
int MainWindow::SplitterY() const {
    if (!previewEnabled_) return rememberedY_;
    const QList<int> sizes = moveBarV_->sizes();
    if (sizes.isEmpty() || sizes[0] <= 0) return rememberedY_;
    return Twips(moveBar_->mapTo(this, QPoint(0, 0)).y() + sizes[0]);
}

// Takes both positions in twips and limits them before use. In a window 6000 wide, an x of 5000
// becomes 4500; in one 2800 wide, x is first raised to 1500 and then cut to 1300. The limited
// values are what is remembered, so a later Rearrange starts from them.
void MainWindow::ArrangeMain(int x, int y) {
    const int windowWidth = Twips(width());
    const int windowHeight = Twips(height());
    if (x < 1500) x = 1500;
    if (x > windowWidth - 1500) x = windowWidth - 1500;  // wins in a window narrower than 3000
    if (y < 1500) y = 1500;
    if (y > windowHeight - 1250) y = windowHeight - 1250;
    rememberedX_ = x;

    // Before the first layout the splitter may have no width, so the window's width stands in. The
    // max calls keep each pane at one pixel or more, as a zero size would collapse it.
    const int total = moveBar_->width() > 0 ? moveBar_->width() : width();
    const int treeWidth = std::max(1, Px(x));
    moveBar_->setSizes({treeWidth, std::max(1, total - treeWidth - moveBar_->handleWidth())});

    frmPreview_->setVisible(previewEnabled_);
    if (previewEnabled_) {
        // Remembered only while the preview shows, so arranging the window without it does not
        // lose its place.
        rememberedY_ = y;
        const int top = moveBar_->mapTo(this, QPoint(0, 0)).y();
        const int totalV = moveBarV_->height() > 0 ? moveBarV_->height() : moveBar_->height();
        const int treeHeight = std::max(1, Px(y) - top);
        moveBarV_->setSizes({treeHeight, std::max(1, totalV - treeHeight - moveBarV_->handleWidth())});
    }
}

// Only the first showing arranges the panes from the remembered values; later ones, such as after
// hiding the window, leave the user's split alone. Activating the layout first gives ArrangeMain
// real widths and heights to work with.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The splitters get their real sizes only now.
    if (layout()) layout()->activate();
    ArrangeMain(rememberedX_, rememberedY_);
}

void MainWindow::Rearrange() { ArrangeMain(rememberedX_, rememberedY_); }

// The flag must change before Rearrange, because ArrangeMain reads it to show or hide the frame
// and to decide whether y applies.
void MainWindow::SetPreviewEnabled(bool enabled) {
    previewEnabled_ = enabled;
    Rearrange();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    progressBar_->setVisible(Twips(height()) > 1500);
    // Before the first showing the splitter has no real sizes, and reading them would overwrite
    // the place set by RestoreLayout.
    if (previewEnabled_ && shownOnce_) rememberedY_ = SplitterY();
    // Full is the bar's resting look while an archive is open; with none
    // open it stays empty.
    progressBar_->SetProgress(archive_ ? 100 : 0);
    // This is where the stored size is written; SaveLayout leaves it out. Maximised and minimised
    // sizes are skipped so that the normal size survives for the next run, and so are resizes
    // during loading or before the window is visible.
    if (!loading_ && !isMaximized() && !isMinimized() && isVisible()) {
        settings::Main_W.WriteNumber(Twips(width()));
        settings::Main_H.WriteNumber(Twips(height()));
    }
}

void MainWindow::SetListBackground() {
    QPixmap picture;
    if (auto back = foundation::FindDataFile("back.jpg")) picture.load(foundation::QPath(*back));
    // An unreadable "back.jpg" gives way to our own picture.
    if (picture.isNull()) picture = ThemePicture(QStringLiteral("default"));
    // The match depends on the system's short date format: only dates that begin with day/month or
    // month/day and a slash can match. On that day the picture replaces even the user's
    // "back.jpg", which is why the test comes last.
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    if (today.startsWith(QLatin1String("25/12")) || today.startsWith(QLatin1String("12/25")))
        picture = ThemePicture(QStringLiteral("noel"));
    for (QAbstractItemView* view : ContentViews()) {
        QPalette palette = view->viewport()->palette();
        palette.setBrush(QPalette::Base, QBrush(picture));
        view->viewport()->setPalette(palette);
        view->viewport()->setAutoFillBackground(true);
    }
}

void MainWindow::ClearListBackground() {
    for (QAbstractItemView* view : ContentViews()) view->viewport()->setPalette(QPalette());
}

// Report has its own view; the other three modes share lstIcons_, which SetListMode reconfigures
// for each.
QAbstractItemView* MainWindow::ContentView() const {
    if (listMode_ == Report) return lstContent_;
    return lstIcons_;
}

QList<QAbstractItemView*> MainWindow::ContentViews() const { return {lstContent_, lstIcons_}; }

// A mode outside LargeIcons to Report changes nothing. The old view and its focus are read before
// listMode_ changes, because ContentView() answers from that field.
void MainWindow::SetListMode(int mode) {
    if (mode < LargeIcons || mode > Report) return;
    QAbstractItemView* before = ContentView();
    const bool hadFocus = before->hasFocus();
    listMode_ = mode;
    const bool big = mode == LargeIcons;
    // The size flag is captured by value, since the model keeps this function after the call has
    // returned.
    model_->iconProvider = [big](const std::string& key) { return FileTypeIcon(QText(key), big); };
    if (mode != Report) {
        QListView* v = lstIcons_;
        const QFontMetrics metrics(v->font());
        int cellWidth = 0;
        // The view mode resets flow, wrapping and movement: it goes first.
        if (mode == LargeIcons) {
            v->setViewMode(QListView::IconMode);
            v->setFlow(QListView::LeftToRight);
            v->setIconSize(QSize(32, 32));
            v->setWordWrap(true);
            v->setGridSize(QSize(std::max(Px(1275), metrics.averageCharWidth() * 13), 32 + 2 * metrics.height() + 10));
            v->setUniformItemSizes(true);
        } else {
            v->setViewMode(QListView::ListMode);
            v->setIconSize(QSize(16, 16));
            v->setWordWrap(false);
            if (mode == SmallIcons) {
                // Rows of equal cells; a name longer than its cell is elided.
                v->setFlow(QListView::LeftToRight);
                // An empty size switches the grid off; otherwise the one set for large icons would
                // stay in force.
                v->setGridSize(QSize());
                cellWidth = std::max(Px(2400), 16 + 8 + metrics.averageCharWidth() * 20);
                v->setUniformItemSizes(true);
            } else {
                // Columns as wide as their longest name.
                v->setFlow(QListView::TopToBottom);
                v->setGridSize(QSize());
                v->setUniformItemSizes(false);
            }
        }
        v->setTextElideMode(Qt::ElideMiddle);
        v->setWrapping(true);
        v->setMovement(QListView::Static);
        v->setResizeMode(QListView::Adjust);
        v->setSpacing(mode == LargeIcons ? 0 : 1);
        // Small icons alone use a fixed width. Writing zero for the other two modes clears what an
        // earlier switch left behind.
        cells_->cellWidth = cellWidth;
    }
    QAbstractItemView* now = ContentView();
    listFaces_->setCurrentWidget(now);
    now->reset();
    if (QItemSelectionModel* selection = now->selectionModel(); selection && selection->currentIndex().isValid())
        now->scrollTo(selection->currentIndex());
    // The stack has just hidden the old view, so its keyboard focus is handed to the new one.
    if (hadFocus) now->setFocus();
    now->viewport()->update();
}

// Result in pixels. On a screen with 1920 by 1040 available, 70 and 75 per cent give 1344 by 780;
// the width grows if the columns need more, and neither side exceeds the available area. Column
// widths and hidden columns must be settled before the call, as they are summed here.
QSize MainWindow::FirstSize() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The tree at its designed width, the splitter and the list's columns
    // whole, with the list's frame and scroll bar.
    int columns = 0;
    for (int c = 0; c < EntryListModel::ColumnCount; ++c)
        if (!lstContent_->isColumnHidden(c)) columns += std::max(lstContent_->columnWidth(c), Px(600));
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * lstContent_->frameWidth() + 4;
    const int needed = Px(2175) + moveBar_->handleWidth() + columns + scrollBar;
    int w = std::max({needed, Px(7290), avail.width() * 70 / 100});
    int h = std::max(Px(4800), avail.height() * 75 / 100);
    return {std::min(w, avail.width()), std::min(h, avail.height())};
}

// The order matters: columns come first because FirstSize adds them up, and the window gets its
// size before the default bar positions are taken as fractions of it.
void MainWindow::RestoreLayout() {
    // Column widths: -1 keeps the designed width, 0 hides the column.
    int columns[4];
    for (int c = 0; c < 4; ++c)
        columns[c] = ReadTwips(settings::Main_LstContent_W[c]);
    // A stored width that is the designed one was never the user's: those
    // columns follow their contents.
    for (int c = 0; c < 4; ++c) {
        if (columns[c] == -1 || columns[c] == kColumnTwips[c]) continue;
        // The value -1 was passed over above, so zero and other negative numbers end up here.
        if (columns[c] <= 0) {
            lstContent_->setColumnHidden(c, true);
        } else {
            lstContent_->setColumnWidth(c, Px(columns[c]));
            userColumns_[c] = true;
        }
    }

    previewEnabled_ = settings::PreviewEnable.Number() == 1;

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Without a stored size the window opens at one that shows the list's
    // columns whole, and the panes share it in their designed proportions.
    const bool sizeStored =
        settings::SavePos.On() && (ReadTwips(settings::Main_W) > 0 || ReadTwips(settings::Main_H) > 1500);
    if (!sizeStored) resize(FirstSize());
    // The defaults are a fifth of the width and five eighths of the height, unless the values
    // already remembered are larger.
    int barX = std::max(rememberedX_, Twips(width() / 5));
    int barY = std::max(rememberedY_, Twips(height() * 5 / 8));
    if (settings::SavePos.On()) {
        const int x = ReadTwips(settings::Main_X);
        const int y = ReadTwips(settings::Main_Y);
        const int w = ReadTwips(settings::Main_W);
        const int h = ReadTwips(settings::Main_H);
        const int bar = ReadTwips(settings::Main_Bar);
        const int barV = ReadTwips(settings::Main_BarV);
        if (w > 0) resize(Px(w), height());
        if (h > 1500) resize(width(), Px(h));
        // Zero stands for no stored position, and the window is then centred on that axis.
        const int left = x != 0 ? Px(x) : avail.x() + (avail.width() - width()) / 2;
        const int top = y != 0 ? Px(y) : avail.y() + (avail.height() - height()) / 2;
        move(left, top);
        // A stored bar counts only when it lies more than 1500 twips from both edges: in a window
        // 9000 wide, 1501 to 7499 is accepted and anything else leaves the default.
        if (bar > 1500 && Twips(width()) - 1500 > bar) barX = bar;
        if (barV > 1500 && Twips(height()) - 1500 > barV) barY = barV;
        const std::int64_t state = settings::Main_S.Number();
        if (state == 2) setWindowState(windowState() | Qt::WindowMaximized);
        else if (state == 0) setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    } else {
        move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
    }
    // The positions are only noted here; the first showEvent applies them, when the splitters have
    // real sizes.
    rememberedX_ = barX;
    rememberedY_ = barY;
    ApplySavedPosition();
}

void MainWindow::ApplySavedPosition() {
    if (isMaximized() || isMinimized()) return;
    QPoint pos = this->pos();
    if (settings::SavePos.On()) {
        const int x = ReadTwips(settings::Main_X);
        const int y = ReadTwips(settings::Main_Y);
        if (x != 0) pos.setX(Px(x));
        if (y != 0) pos.setY(Px(y));
    }
    // A window whose title bar lies on no screen is pulled back onto the
    // nearest one.
    const QRect grip(pos, QSize(std::min(width(), 100), 30));
    bool onScreen = false;
    QScreen* nearest = QGuiApplication::primaryScreen();
    long long bestDistance = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->availableGeometry();
        if (g.intersects(grip)) onScreen = true;
        // The distance is zero on an axis where the corner lies within the screen. For a screen
        // spanning 0 to 1919, a corner at 2500 is 581 away. Squares are compared, in 64 bits so
        // that far-off positions do not overflow.
        const long long dx = std::max({0, g.left() - pos.x(), pos.x() - g.right()});
        const long long dy = std::max({0, g.top() - pos.y(), pos.y() - g.bottom()});
        if (bestDistance < 0 || dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            nearest = s;
        }
    }
    if (!onScreen && nearest) {
        const QRect g = nearest->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // forbids. A window 2000 wide on a screen from 0 to 1919 would give -80, so it is set to
        // the left edge instead.
        pos.setX(std::clamp(pos.x(), g.left(), std::max(g.left(), g.right() - width() + 1)));
        pos.setY(std::clamp(pos.y(), g.top(), std::max(g.top(), g.bottom() - height() + 1)));
    }
    move(pos);
}

void MainWindow::SaveLayout() {
    if (isMinimized()) {
        // A minimised window keeps its stored state and place.
    } else if (isMaximized()) {
        // The position is left alone here, so the stored place remains that of the normal window.
        settings::Main_S.Write("2");
    } else {
        settings::Main_S.Write("0");
        settings::Main_X.WriteNumber(Twips(pos().x()));
        settings::Main_Y.WriteNumber(Twips(pos().y()));
    }
    settings::Main_Bar.WriteNumber(SplitterX());
    settings::Main_BarV.WriteNumber(SplitterY());
    // Only the user's widths are kept: the others follow the contents.
    for (int c = 0; c < 4; ++c) {
        // Three codes that RestoreLayout reads back: 0 for a hidden column, -1 for one that
        // follows its contents, and otherwise the user's width in twips.
        const int w = lstContent_->isColumnHidden(c) ? 0 : ColumnSizedByUser(c) ? Twips(lstContent_->columnWidth(c)) : -1;
        settings::Main_LstContent_W[c].WriteNumber(w);
    }
}


}  // namespace cvc::browser

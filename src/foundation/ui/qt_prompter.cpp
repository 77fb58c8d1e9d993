#include "foundation/ui/qt_prompter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

#include "foundation/common.h"
#include "foundation/texts.h"
#include "foundation/ui/dir_choice.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/qt_translations.h"

namespace cvc::foundation {

namespace {

// A box taller than this many lines of text would push its buttons off a
// small screen: the rest goes to the scrollable details.
constexpr int kMostTextLines = 24;

// Message texts keep the CR LF of the language texts; Qt wants plain line feeds.
QString BoxText(const std::string& text) { return QText(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
        case Icon::Information: return QMessageBox::Information;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Critical: return QMessageBox::Critical;
        case Icon::Question: return QMessageBox::Question;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return QMessageBox::Ok;
        case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
        case Buttons::Abort: return QMessageBox::Abort;
    }
    return QMessageBox::Ok;
}

// Closing a box with its close button counts as its most cautious answer.
Answer EscapeAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::YesNo: return Answer::No;
        case Buttons::AbortRetryIgnore:
        case Buttons::Abort: return Answer::Abort;
        default: return Answer::Cancel;
    }
}

std::filesystem::path PathOf(const QString& file) {
    const QByteArray bytes = file.toUtf8();
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString StartPath(const FileDialogRequest& request) {
    QString start = QText(request.startFolder.string());
    if (!request.fileName.empty()) {
        if (!start.isEmpty() && !start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
        start += QText(request.fileName);
    }
    return start;
}

// The file dialog's list writes sizes and dates by the system's locale,
// which need not speak the program's language: this view of its model
// writes them by the language's own (the kinds of files follow it already,
// by the default locale).
class LanguageFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSize && index.column() != kDate))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        // Folders have no size; a file not yet looked at has neither.
        if (QIdentityProxyModel::data(index, role).toString().isEmpty()) return QString();
        const QLocale locale = LanguageLocale();
        if (index.column() == kSize) return locale.formattedDataSize(files->size(source));
        return locale.toString(files->lastModified(source), QLocale::ShortFormat);
    }

    static constexpr int kSize = 1;
    static constexpr int kKind = 2;
    static constexpr int kDate = 3;
};

// The list's columns are as wide as Qt's own English words need at its own
// opening width, which cuts the language's longer ones ("Dernière
// modification", "document texte brut") and puts the end of the date ("PM")
// past the list's right edge. Every column is widened to what its header and
// cells need, never narrowed: sizes and dates by the longest the language
// writes, names and kinds by those of the folder shown, measured as its rows
// come in and again whenever the list shows another folder (a folder the
// name box has read while its path was typed brings no new rows). The name
// column gives back what it has beyond its longest name before the dialog
// grows. The dialog grows to show every column beside the vertical scroll
// bar, up to its screen's width, when it opens, when the folder or what it
// shows changes and when the scroll bar comes; past the screen the name
// column gives way, down to a third of the list. Once the user has set the
// dialog's width it is theirs, in every folder after: the columns are
// fitted within it, the name column giving way.
class FileColumnsFit : public QObject {
public:
    FileColumnsFit(QFileDialog& dialog, QTreeView& list)
        : QObject(&dialog), dialog_(dialog), list_(list), viewport_(list.viewport()), scrollBar_(list.verticalScrollBar()) {
        const QLocale locale = LanguageLocale();
        for (qint64 bytes : {qint64(1000), qint64(1023) * 1024 + 1000, qint64(1023) << 20, qint64(1023) << 30})
            Need(LanguageFileColumns::kSize, locale.formattedDataSize(bytes));
        for (int hour : {11, 23})
            Need(LanguageFileColumns::kDate,
                 locale.toString(QDateTime(QDate(2000, 12, 28), QTime(hour, 59, 59)), QLocale::ShortFormat));
        pending_.setSingleShot(true);
        connect(&pending_, &QTimer::timeout, this, [this] { Fit(); });
        QAbstractItemModel* rows = list.model();
        connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
            if (parent == list_.rootIndex()) Measure(first, last);
        });
        connect(rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
            if (from.parent() == list_.rootIndex()) Measure(from.row(), to.row());
        });
        // Every way to another folder (a typed path, a double-click, the
        // side bar, back, forward, up) ends in the model's new root; the list
        // takes it just after.
        connect(&dialog, &QFileDialog::directoryEntered, this, [this] { Changed(); });
        if (auto* files = dialog.findChild<QFileSystemModel*>()) {
            connect(files, &QFileSystemModel::rootPathChanged, this, [this] { Changed(); });
            connect(files, &QFileSystemModel::directoryLoaded, this, [this](const QString& folder) {
                if (QDir(folder) == dialog_.directory()) Changed();
            });
        }
        // A column the user has sized is left as they made it.
        connect(list.header(), &QHeaderView::sectionResized, this, [this](int column) {
            if (!fitting_ && column >= 0 && column < static_cast<int>(userSized_.size())) userSized_[column] = true;
        });
        dialog.installEventFilter(this);
        list.installEventFilter(this);
        viewport_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The list shows with the dialog, or once the user asks for details.
        if ((watched == &dialog_ || watched == &list_) && event->type() == QEvent::Show) Changed();
        // The window system reports the sizes the user drags to; the
        // dialog's own resizes, and its layout's, come from within.
        if (watched == &dialog_ && event->type() == QEvent::Resize && event->spontaneous() &&
            dialog_.isVisible()) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width() && resize->oldSize().isValid() &&
                std::find(asked_.begin(), asked_.end(), resize->size().width()) == asked_.end())
                userWidth_ = true;
        }
        // The list's parts are asked for by the pointers kept at the start:
        // they can still be sent events while the list is destroyed.
        if (watched == viewport_ && event->type() == QEvent::Resize) {
            // The vertical scroll bar comes when the rows outgrow the list,
            // after they are in, and takes its width from the columns' room.
            const bool bar = scrollBar_ && scrollBar_->isVisible();
            if (bar != barShown_) {
                barShown_ = bar;
                Changed();
            } else if (!pending_.isActive()) {
                pending_.start(0);
            }
        }
        return false;
    }

private:
    // Something new to show: the dialog may grow for it at the next fit.
    void Changed() {
        grow_ = true;
        if (!pending_.isActive()) pending_.start(0);
    }

    // A cell's text as the list lays it out.
    QStyleOptionViewItem CellOption() const {
        QStyleOptionViewItem option;
        option.initFrom(&list_);
        option.widget = &list_;
        option.font = list_.font();
        // The names' icons, at the size the list draws them.
        const int icon = list_.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list_);
        option.decorationSize = list_.iconSize().isValid() ? list_.iconSize() : QSize(icon, icon);
        return option;
    }

    void Need(int column, const QString& text) {
        QStyleOptionViewItem option = CellOption();
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = text;
        const int width = list_.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list_).width();
        needed_[column] = std::max(needed_[column], width);
    }

    // Rows of the folder shown, measured by the cells' own delegate.
    void Measure(int first, int last) {
        const QStyleOptionViewItem option = CellOption();
        const QAbstractItemModel* rows = list_.model();
        bool more = false;
        for (int row = first; row <= last; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const QModelIndex cell = rows->index(row, column, list_.rootIndex());
                if (!cell.isValid()) continue;
                const QAbstractItemDelegate* delegate = list_.itemDelegateForIndex(cell);
                const int width = delegate ? delegate->sizeHint(option, cell).width() : 0;
                if (width > needed_[column]) {
                    needed_[column] = width;
                    more = true;
                }
            }
        if (more) grow_ = true;
        if (!pending_.isActive()) pending_.start(0);
    }

    bool Fixed(int column) const {
        return column >= list_.header()->count() || list_.header()->isSectionHidden(column) || userSized_[column];
    }

    void Fit() {
        if (measured_ != list_.rootIndex()) {
            measured_ = list_.rootIndex();
            Measure(0, list_.model()->rowCount(list_.rootIndex()) - 1);
            grow_ = true;
        }
        if (!list_.isVisible()) return;
        pending_.stop();
        const QScopedValueRollback<bool> fitting(fitting_, true);
        QHeaderView* header = list_.header();
        for (int column = 0; column < kColumns; ++column) {
            if (Fixed(column)) continue;
            const int wanted = std::max(needed_[column], header->sectionSizeHint(column));
            if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
        }
        // Names in the room the list has left; below their longest one only
        // when the screen has no more.
        GiveWay(std::max(needed_[kName], header->sectionSizeHint(kName)));
        // The list gets part of what the dialog grows by, and the scroll bar
        // may come as it grows: a few rounds make up the rest.
        const bool grow = grow_;
        grow_ = false;
        for (int round = 0; grow && round < 4; ++round) {
            const int over = header->length() - list_.viewport()->width();
            if (over <= 0 || !Grow(over)) break;
        }
        GiveWay(std::max(header->sectionSizeHint(kName), list_.viewport()->width() / 3));
    }

    // Narrows the name column, down to `least`, by what the columns reach
    // past the list's right edge.
    void GiveWay(int least) {
        if (Fixed(kName)) return;
        QHeaderView* header = list_.header();
        const int over = header->length() - list_.viewport()->width();
        const int name = header->sectionSize(kName);
        if (over > 0 && name > least) header->resizeSection(kName, std::max(least, name - over));
    }

    // Wider by `more` pixels, as far as the screen allows, and still centred
    // where it was placed; false when the screen has no more room.
    bool Grow(int more) {
        const QScreen* screen = dialog_.screen();
        if (!screen || !dialog_.isWindow() || userWidth_) return false;
        const QRect room = screen->availableGeometry();
        const QRect frame = dialog_.frameGeometry();
        more = std::min(more, room.width() - frame.width());
        if (more <= 0) return false;
        const bool placed = dialog_.testAttribute(Qt::WA_Moved);
        asked_.push_back(dialog_.width() + more);
        dialog_.resize(asked_.back(), dialog_.height());
        if (!placed) {
            const int rightmost = room.right() + 1 - (frame.width() + more);
            const int left = std::clamp(frame.left() - more / 2, room.left(), rightmost);
            dialog_.move(left, frame.top());
            dialog_.setAttribute(Qt::WA_Moved, false);
        }
        if (QLayout* layout = dialog_.layout()) layout->activate();
        return true;
    }

    static constexpr int kName = 0;
    static constexpr int kColumns = 4;

    QFileDialog& dialog_;
    QTreeView& list_;
    QPointer<QWidget> viewport_;
    QPointer<QScrollBar> scrollBar_;
    std::array<int, kColumns> needed_{};  // by column
    std::array<bool, kColumns> userSized_{};
    QPersistentModelIndex measured_;
    QTimer pending_;
    bool grow_ = true;
    bool barShown_ = false;
    bool fitting_ = false;
    // The widths the dialog grew to: the window system may confirm each with
    // an event of its own, the earlier ones after the later.
    std::vector<int> asked_;
    bool userWidth_ = false;
};

QString SelectedFilter(const FileDialogRequest& request) {
    const QStringList parts = QtPrompter::FilterText(request.filters).split(QStringLiteral(";;"));
    if (request.filterIndex >= 0 && request.filterIndex < parts.size()) return parts[request.filterIndex];
    return {};
}

// Qt keeps a box as narrow as its text, and its details, a list of long lines
// (an entry and its reason), would wrap three or four times in that strip.
// The box is widened to the list's longest line, up to most of the screen.
// The details replace the box's layout, so this comes after them.
void WidenForDetails(QMessageBox& box, const QStringList& details) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const QFontMetrics metrics(box.font());
    int longest = 0;
    for (const QString& line : details) longest = std::max(longest, metrics.horizontalAdvance(line));
    const QScreen* screen = box.screen();
    const int most = screen ? screen->availableGeometry().width() * 3 / 4 : 800;
    const int margins = grid->contentsMargins().left() + grid->contentsMargins().right();
    const int wanted = std::min(longest + margins + box.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16, most);
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The visual lines `details` takes at `width` pixels of text, laid out as
// the strip lays them out (its font, its wrapping), counted up to `most`.
int WrappedLines(const QTextEdit& details, qreal width, int most) {
    const QTextDocument& document = *details.document();
    const QTextOption option = document.defaultTextOption();
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid() && lines <= most; block = block.next()) {
        QTextLayout layout(block.text(), document.defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && lines <= most; line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

// The height one line takes in the strip: as its document lays it out once
// it has, and as a layout of the same font does before.
qreal LineAdvance(const QTextEdit& details) {
    const QTextBlock first = details.document()->begin();
    const QRectF area = details.document()->documentLayout()->blockBoundingRect(first);
    if (first.layout() && first.layout()->lineCount() > 0 && area.height() > 0)
        return area.height() / first.layout()->lineCount();
    QTextLayout layout(QStringLiteral("X"), details.document()->defaultFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.height() : details.fontMetrics().lineSpacing();
}

// Qt gives the details a fixed strip of 100 pixels, which cuts their sixth
// line in half. The strip is made as tall as its lines wrapped at its width,
// up to a third of the screen, always a whole number of lines; a longer list
// scrolls a line at a time. Its width is known only once it is laid out, and
// a name longer than the strip is wide takes several lines: the height
// follows each change of width. The lines start at the strip's top and end
// at its bottom: a margin there would show a sliver of the line beyond it
// once the list scrolls.
class DetailsHeight : public QObject {
public:
    explicit DetailsHeight(QTextEdit* details) : QObject(details), details_(details) {
        QTextFrame* root = details->document()->rootFrame();
        QTextFrameFormat format = root->frameFormat();
        format.setTopMargin(0);
        format.setBottomMargin(0);
        root->setFrameFormat(format);
        details->installEventFilter(this);
        Fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == details_ && event->type() == QEvent::Resize &&
            static_cast<QResizeEvent*>(event)->size().width() != static_cast<QResizeEvent*>(event)->oldSize().width())
            Fit();
        return false;
    }

private:
    void Fit() {
        const qreal advance = LineAdvance(*details_);
        if (advance <= 0) return;
        const QScreen* screen = details_->screen();
        const int room = screen ? screen->availableGeometry().height() / 3 : 300;
        const int frames = 2 * details_->frameWidth();
        const int most = std::max(1, static_cast<int>((room - frames) / advance));
        // Measured without a scroll bar: the one shown while the strip was
        // too short goes once the lines fit.
        const QTextFrameFormat format = details_->document()->rootFrame()->frameFormat();
        const qreal width = details_->width() - frames - format.leftMargin() - format.rightMargin();
        const int lines = std::clamp(WrappedLines(*details_, std::max<qreal>(width, 1), most), 1, most);
        details_->setFixedHeight(static_cast<int>(std::ceil(lines * advance)) + frames);
        details_->verticalScrollBar()->setSingleStep(std::max(1, qRound(advance)));
    }

    QTextEdit* details_;
};

// A narrow window would have its title cut by the window manager ("Corvid
// Cra...22 - Error"): the width that shows it whole, measured in the bold
// face that title bars commonly use, with room on each side for three
// buttons, as a centred title beside its buttons needs.
int TitleWidth(const QWidget& window) {
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int button = metrics.height() + 12;
    const QScreen* screen = window.screen();
    const int most = screen ? screen->availableGeometry().width() * 3 / 4 : 800;
    return std::min(metrics.horizontalAdvance(window.windowTitle()) + 2 * 3 * button, most);
}

// Message boxes and input boxes set their own sizes from their layouts: the
// title's width goes into the layout, as a spacer under the rest.
void WidenForTitle(QWidget& window) {
    QLayout* layout = window.layout();
    if (!layout) return;
    auto* spacer = new QSpacerItem(TitleWidth(window), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    else layout->addItem(spacer);
}

}  // namespace

QString QtPrompter::FilterText(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const auto& f : filters) {
        QStringList patterns;
        for (const auto& p : f.patterns) patterns << QText(p);
        QString label = QText(f.label);
        // Qt takes the patterns from the brackets that end an entry, split at
        // blanks: a label that does not end with exactly its patterns (one
        // without brackets, or whose brackets hold other text) gets them.
        const QString wanted = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        if (!label.endsWith(wanted, Qt::CaseInsensitive)) label += QLatin1Char(' ') + wanted;
        parts << label;
    }
    return parts.join(QStringLiteral(";;"));
}

std::unique_ptr<QMessageBox> QtPrompter::MessageBox(const Message& message, Buttons buttons, QWidget* parent) {
    QStringList lines = BoxText(MessageText(message)).split(QLatin1Char('\n'));
    QStringList details;
    if (lines.size() > kMostTextLines) {
        details = lines.mid(kMostTextLines - 1);
        lines = lines.mid(0, kMostTextLines - 1);
        lines << QStringLiteral("...");
    }
    if (!message.items.empty()) details << BoxText(MessageItems(message)).split(QLatin1Char('\n'));
    auto box = std::make_unique<QMessageBox>(BoxIcon(message.icon), BoxText(MessageTitle(message)),
                                             lines.join(QLatin1Char('\n')), BoxButtons(buttons), parent);
    if (!details.isEmpty()) {
        box->setDetailedText(details.join(QLatin1Char('\n')));
        WidenForDetails(*box, details);
        if (auto* strip = box->findChild<QTextEdit*>()) new DetailsHeight(strip);
    }
    WidenForTitle(*box);
    return box;
}

Answer QtPrompter::Ask(const Message& message, Buttons buttons) {
    const std::unique_ptr<QMessageBox> box = MessageBox(message, buttons, parent_);
    const int result = box->exec();
    switch (result) {
        case QMessageBox::Ok: return Answer::Ok;
        case QMessageBox::Cancel: return Answer::Cancel;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Abort: return Answer::Abort;
        case QMessageBox::Retry: return Answer::Retry;
        case QMessageBox::Ignore: return Answer::Ignore;
        default: return EscapeAnswer(buttons);
    }
}

std::optional<std::string> QtPrompter::AskPassword(const std::string& prompt, const std::string& entryName,
                                                   bool again) {
    QString label;
    if (again) label = BoxText(GetLanguageText("ZIP917")) + QStringLiteral("\n");
    label += BoxText(prompt);
    // The core gives the name as it is shown everywhere: UTF-8 already.
    if (!entryName.empty()) label += QStringLiteral("\n") + QText(entryName);
    QInputDialog box(parent_);
    box.setWindowTitle(QText(ProductCaption()));
    box.setLabelText(label);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    // The box makes its layout when it is first sized.
    box.adjustSize();
    WidenForTitle(box);
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return StdText(box.textValue());
}

std::unique_ptr<QFileDialog> QtPrompter::FileDialog(const FileDialogRequest& request, bool save, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QText(request.title), StartPath(request),
                                                FilterText(request.filters));
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    const QString filter = SelectedFilter(request);
    if (!filter.isEmpty()) dialog->selectNameFilter(filter);
    dialog->setProxyModel(new LanguageFileColumns(dialog.get()));
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) new FileColumnsFit(*dialog, *list);
    return dialog;
}

namespace {

std::optional<std::filesystem::path> RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return PathOf(files.front());
}

}  // namespace

std::optional<std::filesystem::path> QtPrompter::OpenFile(const FileDialogRequest& request) {
    return RunFileDialog(*FileDialog(request, false, parent_));
}

std::optional<std::filesystem::path> QtPrompter::SaveFile(const FileDialogRequest& request) {
    return RunFileDialog(*FileDialog(request, true, parent_));
}

std::optional<std::filesystem::path> QtPrompter::ChooseFolder(const std::string& title,
                                                              const std::filesystem::path& start) {
    return DirChoice::Choose(parent_, start, QText(title), places ? places() : std::vector<std::filesystem::path>{});
}

std::optional<std::size_t> QtPrompter::Choose(const std::string& title, const std::vector<std::string>& options) {
    QStringList items;
    for (const auto& o : options) items << QText(o);
    bool ok = false;
    const QString picked = QInputDialog::getItem(parent_, QText(title), QText(title), items, 0, false, &ok);
    if (!ok) return std::nullopt;
    const qsizetype i = items.indexOf(picked);
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
}

}  // namespace cvc::foundation

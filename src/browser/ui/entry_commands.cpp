#include <functional>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "browser/entry_commands.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "browser/ui/preview.h"
#include "drivers/format_table.h"
#include "foundation/options.h"

namespace cvc::browser {

namespace {

void Enable(MainWindow& w, const char* name, bool enabled) {
    if (QAction* a = w.Action(QString::fromLatin1(name))) a->setEnabled(enabled);
}

void ApplyConversionItems(MainWindow& w, const char* menuPrefix, const ConversionItems& items) {
    const std::pair<const char*, bool> states[] = {{"BMP", items.bmp}, {"M8", items.m8},       {"WAL", items.wal},
                                                   {"TGA", items.tga}, {"TGA24", items.tga24}, {"NoConvert", items.noConvert}};
    for (const auto& [name, shown] : states)
        if (QAction* a = w.Action(QString::fromLatin1(menuPrefix) + QString::fromLatin1(name))) a->setVisible(shown);
}

bool OpenFileDefault() { return foundation::settings::OpenFileDefault.On(); }

int SelectedCount(MainWindow& w) {
    QItemSelectionModel* selection = w.ContentList()->selectionModel();
    return selection ? static_cast<int>(selection->selectedRows().size()) : 0;
}

void ItemClick(MainWindow& w, int row) {
    const OpenArchive* archive = w.Archive();
    if (!archive || row < 0 || row >= w.ContentModel()->rowCount()) return;
    Enable(w, "extract", true);
    const std::size_t index = w.ContentModel()->EntryIndexAt(row);
    if (index >= archive->entries.size()) return;
    const std::int32_t lumpType = archive->entries[index].DataX;
    const std::string& tag = archive->FormatTag;
    const drivers::FormatRow& format = drivers::FormatOf(tag);
    if (format.wadLumps()) {
        ApplyConversionItems(w, "Pop_Edit_Extract_", ConversionItemsForLump(lumpType));
        for (const char* name : {"edit", "voir", "Pop_Edit_Edit", "Pop_Edit_Voir"}) Enable(w, name, false);
    } else if (format.pictures == drivers::PictureKind::None) {
        for (const char* name : {"edit", "voir", "Pop_Edit_Edit", "Pop_Edit_Voir"}) Enable(w, name, true);
        Enable(w, "convert", false);
    }
    PreviewEntry(w, index, PreviewKind(tag, w.ContentModel()->RowAt(row).text, lumpType));
}

void ListContextMenu(MainWindow& w, QAbstractItemView* view, const QPoint& pos) {
    const OpenArchive* archive = w.Archive();
    EntryListModel* model = w.ContentModel();
    if (!archive || model->rowCount() == 0) return;
    const QPoint global = view->viewport()->mapToGlobal(pos);
    if (SelectedCount(w) >= 2) {
        if (IsWadTag(archive->FormatTag)) {
            std::vector<std::int32_t> types;
            for (const QModelIndex& row : w.ContentList()->selectionModel()->selectedRows()) {
                std::size_t i = model->EntryIndexAt(row.row());
                types.push_back(i < archive->entries.size() ? archive->entries[i].DataX : 0);
            }
            ApplyConversionItems(w, "Pop_EditM_Extract_", ConversionItemsForSelection(types));
        }
        w.Menu("Pop_EditM")->popup(global);
        return;
    }
    QMenu* menu = w.Menu("Pop_Edit");
    menu->setDefaultAction(OpenFileDefault() ? w.Action("Pop_Edit_Voir") : nullptr);
    menu->popup(global);
}

void DoubleClick(MainWindow& w) {
    int selected = SelectedCount(w);
    if (selected == 1) {
        if (OpenFileDefault()) ViewEntry(w);
        else ExtractSelectedEntry(w);
    } else if (selected >= 2) {
        ExtractSelectedEntries(w);
    }
}

void TreeContextMenu(MainWindow& w, const QPoint& pos) {
    QTreeWidget* tree = w.IndexTree();
    QTreeWidgetItem* node = tree->currentItem();
    const OpenArchive* archive = w.Archive();
    if (!node || !archive || tree->topLevelItemCount() == 0) return;
    const QPoint global = tree->viewport()->mapToGlobal(pos);
    if (!node->parent()) {
        w.Action("Pop_Infos_Extract")->setVisible(true);
        w.Menu("Pop_Infos")->setDefaultAction(w.Action("Pop_Infos_Infos"));
        w.Menu("Pop_Infos")->popup(global);
    } else if (FolderMenuOffered(archive->FormatTag)) {
        w.Menu("Pop_ExtractDir")->popup(global);
    }
}

void GoUp(MainWindow& w);

// The list and tree controls the program was designed for report a keyboard
// move of the current item as a click. The views here report clicks only, so
// a current-item change made by a key press runs the click's work once the
// key has been handled (and the selection follows it). Changes made by code
// run nothing. Return on the list does what a double click does.
class KeyboardClicks : public QObject {
public:
    KeyboardClicks(MainWindow& w, QAbstractItemView* view, std::function<void()> click, bool returnIsDoubleClick)
        : QObject(view), w_(w), view_(view), click_(std::move(click)), returnIsDoubleClick_(returnIsDoubleClick) {
        view->installEventFilter(this);
    }

    // Connected to the view's current-item change.
    void CurrentChanged() {
        if (!inKeyPress_ || pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            if (view_ && view_->isEnabled()) click_();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != view_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // The Return or Backspace that a name editor passes on once it has
        // used it belongs to the edit, not to the list. The editor is the
        // focus of the list's window, also while another window is the
        // active one (the application's focus is then elsewhere, or none).
        const QWidget* focus = view_->window()->focusWidget();
        if (focus && focus != view_ && view_->isAncestorOf(focus)) return QObject::eventFilter(watched, event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && returnIsDoubleClick_ && key->modifiers() == Qt::NoModifier) {
            DoubleClick(w_);
            return true;
        }
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
            GoUp(w_);
            return true;
        }
        inKeyPress_ = true;
        QTimer::singleShot(0, this, [this] { inKeyPress_ = false; });
        return QObject::eventFilter(watched, event);
    }

private:
    MainWindow& w_;
    QPointer<QAbstractItemView> view_;
    std::function<void()> click_;
    bool returnIsDoubleClick_;
    bool inKeyPress_ = false;
    bool pending_ = false;
};

// The preview's menu is reached from the keyboard too: the preview takes the
// focus by Tab, shows that it has it, and opens its menu on the Menu key or
// Shift+F10 as a right-click would. Qt turns neither key into a menu request
// on every platform, so the keys are read here.
class PreviewKeys : public QObject {
public:
    explicit PreviewKeys(QWidget* preview) : QObject(preview), preview_(preview) {
        preview->setFocusPolicy(Qt::TabFocus);
        preview->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != preview_) return QObject::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
                const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
                if (!menuKey && !shiftF10) break;
                const QPoint centre = preview_->rect().center();
                QContextMenuEvent request(QContextMenuEvent::Keyboard, centre, preview_->mapToGlobal(centre));
                QCoreApplication::sendEvent(preview_, &request);
                return true;
            }
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                preview_->update();
                break;
            case QEvent::Paint:
                if (preview_->hasFocus()) {
                    QPainter painter(preview_);
                    QStyleOptionFocusRect option;
                    option.initFrom(preview_);
                    preview_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, preview_);
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* preview_;
};

// Backspace lists the folder above the one shown.
void GoUp(MainWindow& w) {
    QTreeWidgetItem* node = w.IndexTree()->currentItem();
    if (w.Archive() && node && node->parent()) ListNode(w, node->parent());
}

// The click's work for the list's current item, when the keyboard moved it
// onto a selected row.
void CurrentItemClick(MainWindow& w) {
    QItemSelectionModel* selection = w.ContentList()->selectionModel();
    if (!selection) return;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), {})) ItemClick(w, current.row());
}

}  // namespace

// A node click lists that folder exactly as the refresh button lists the
// selected one.
void ListNode(MainWindow& w, QTreeWidgetItem* node) {
    if (!w.Archive() || !node) return;
    if (w.IndexTree()->currentItem() != node) w.IndexTree()->setCurrentItem(node);
    RefreshListing(w);
}

CVC_MAIN_FEATURE(InstallEntryCommands) {
    MainWindow* win = &w;
    for (QAbstractItemView* list : w.ContentViews()) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QAbstractItemView::clicked, win,
                         [win](const QModelIndex& index) { ItemClick(*win, index.row()); });
        QObject::connect(list, &QWidget::customContextMenuRequested, win,
                         [win, list](const QPoint& pos) { ListContextMenu(*win, list, pos); });
        QObject::connect(list, &QAbstractItemView::doubleClicked, win, [win] { DoubleClick(*win); });
        auto* keys = new KeyboardClicks(w, list, [win] { CurrentItemClick(*win); }, true);
        // Both faces share one selection model: each reacts to the keys it gets.
        QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, keys,
                         [keys] { keys->CurrentChanged(); });
    }
    // A row made current after an edit acts as a row the user clicked.
    QObject::connect(win, &MainWindow::rowChosen, win, [win](int row) { ItemClick(*win, row); });
    // The rename rewrites and reopens the archive, which must not happen
    // while the list is still inside the edit.
    QObject::connect(
        w.ContentModel(), &EntryListModel::renameRequested, win,
        [win](int, std::size_t entryIndex, const QString& name) { RenameListedEntry(*win, entryIndex, name); },
        Qt::QueuedConnection);

    QTreeWidget* tree = w.IndexTree();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QTreeWidget::itemClicked, win, [win](QTreeWidgetItem* node) { ListNode(*win, node); });
    auto* treeKeys = new KeyboardClicks(w, tree, [win] { ListNode(*win, win->IndexTree()->currentItem()); }, false);
    QObject::connect(tree, &QTreeWidget::currentItemChanged, treeKeys, [treeKeys] { treeKeys->CurrentChanged(); });
    QObject::connect(tree, &QWidget::customContextMenuRequested, win,
                     [win](const QPoint& pos) { TreeContextMenu(*win, pos); });

    for (QWidget* preview : {w.PreviewFrame(), static_cast<QWidget*>(w.PreviewImage())}) {
        if (!preview) continue;
        preview->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(preview, &QWidget::customContextMenuRequested, win, [win, preview](const QPoint& pos) {
            win->SetPreviewClickPoint(preview->mapTo(win->PreviewFrame(), pos));
            win->Menu("Pop_Preview")->popup(preview->mapToGlobal(pos));
        });
    }
    if (QWidget* frame = w.PreviewFrame()) new PreviewKeys(frame);

    const std::pair<const char*, void (*)(MainWindow&)> handlers[] = {
        {"Pop_Edit_Extract_Sans", ExtractSelectedEntry},
        {"Pop_EditM_Extract_Sans", ExtractSelectedEntries},
        {"Pop_ExtractDir_Extract", ExtractSelectedFolder},
        {"Pop_Infos_Extract", ExtractWholeArchive},
        {"Pop_Edit_Voir", ViewEntry},
        {"voir", ViewEntry},
        {"Pop_Edit_Edit", EditEntry},
        {"edit", EditEntry},
        {"Pop_Edit_Remove", RemoveSelectedEntry},
        {"Pop_Edit_Rename", StartRename},
    };
    for (const auto& [name, handler] : handlers) w.OnTriggered(name, [win, h = handler] { h(*win); });
    // The keys of the list's own commands work where the list has the focus,
    // and never inside a name being edited.
    for (const char* name : {"Pop_Edit_Remove", "Pop_Edit_Rename"}) {
        QAction* action = w.Action(QString::fromLatin1(name));
        if (!action) continue;
        action->setShortcutContext(Qt::WidgetShortcut);
        for (QAbstractItemView* list : w.ContentViews()) list->addAction(action);
    }
    w.OnTriggered("extract", [win] {
        if (SelectedCount(*win) < 2) ExtractSelectedEntry(*win);
        else ExtractSelectedEntries(*win);
    });
}

}  // namespace cvc::browser

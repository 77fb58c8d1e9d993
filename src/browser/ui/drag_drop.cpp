/*
 * Lets entries be dragged out of the content list as files and files be dropped onto it. One event
 * filter on the views' viewports watches the mouse, turns a long enough move into a drag filled by
 * DragOutData, and passes drops to DropFiles, which adds them to the archive and reopens it. A
 * flag held for the length of a drag links the two directions, so that the list refuses its own
 * files.
 */
#include "browser/ui/drag_drop.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>

#include "browser/entry_commands.h"
#include "browser/entry_editing.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/options.h"

namespace cvc::browser {

namespace {

// Set around QDrag::exec, which does not return until the drag is over but keeps delivering events
// meanwhile, among them those of the list's own filter.
bool gDragSelf = false;

bool DropsAllowed(MainWindow& w) {
    const OpenArchive* archive = w.Archive();
    return archive && EditingAllowed(*archive);
}

// One local file is enough to accept; DropFiles leaves out the other URLs of a mixed drop.
bool CarriesFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// Starts drags out of the list and takes drops on it; the list itself
// neither drags nor drops on its own.
class ListDragDrop : public QObject {
public:
    explicit ListDragDrop(MainWindow& w) : QObject(&w), w_(w) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                // Only a left press on an entry can begin a drag; one on empty space is left to
                // the view.
                pressed_ = e->button() == Qt::LeftButton &&
                           w_.ContentView()->indexAt(e->position().toPoint()).isValid();
                pressPos_ = e->position().toPoint();
                break;
            }
            case QEvent::MouseButtonRelease:
                pressed_ = false;
                break;
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (!pressed_ || !(e->buttons() & Qt::LeftButton)) break;
                // The two directions are added up: with a distance of 10, a move of 6 across and 3
                // down makes 9 and does not start a drag yet.
                if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) break;
                // Disarmed first, since the release that ends the drag may not reach this filter,
                // and the next move would then start another.
                pressed_ = false;
                StartDrag();
                return true;
            }
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
                auto* e = static_cast<QDragMoveEvent*>(event);
                if (!gDragSelf && CarriesFiles(e->mimeData()) && DropsAllowed(w_)) {
                    e->setDropAction(Qt::CopyAction);
                    e->accept();
                } else {
                    e->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                // The source learns whether anything was copied at all.
                if (!gDragSelf && CarriesFiles(e->mimeData()) && DropFiles(w_, e->mimeData()->urls())) {
                    e->setDropAction(Qt::CopyAction);
                    e->accept();
                } else {
                    e->setDropAction(Qt::IgnoreAction);
                    e->ignore();
                }
                return true;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void StartDrag() {
        // The copies are made here, before the drag starts; null means there is nothing to carry.
        QMimeData* data = DragOutData(w_);
        if (!data) return;
        auto* drag = new QDrag(w_.ContentView());
        // From here on the drag owns the data.
        drag->setMimeData(data);
        gDragSelf = true;
        drag->exec(Qt::CopyAction);
        gDragSelf = false;
    }

    MainWindow& w_;
    bool pressed_ = false;
    QPoint pressPos_;
};

}  // namespace

bool DragSelf() { return gDragSelf; }

// Copies the selected entries to temporary files and returns their URLs, or null if no archive is
// open, nothing is selected or no copy was made. The caller owns the result.
QMimeData* DragOutData(MainWindow& w) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return nullptr;
    std::vector<std::size_t> indexes = w.SelectedEntryIndexes();
    if (indexes.empty()) return nullptr;
    OpenArchive snapshot = *archive;
    std::vector<std::filesystem::path> files;
    // A return placed between here and the restore below would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (indexes.size() == 1) {
        auto one = MakeTempCopy(snapshot, indexes.front(), &w.Progress(), false, &w.Prompter());
        if (one) files.push_back(*one);
    } else {
        // Each entry's name, size and the time left show in the panels while
        // the copies are made, which then get their texts back.
        const QString nb = w.Panel("nb");
        const QString taille = w.Panel("taille");
        auto many = MakeTempCopies(snapshot, indexes, w.Progress(), &w.Prompter(),
                                   [&w](const std::string& entry, const std::string& size) {
                                       w.SetPanel("nb", QString::fromStdString(entry));
                                       w.SetPanel("taille", QString::fromStdString(size));
                                   });
        w.SetPanel("nb", nb);
        w.SetPanel("taille", taille);
        if (many) files = std::move(*many);
    }
    QApplication::restoreOverrideCursor();
    if (files.empty()) return nullptr;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// True means at least one file was added, even if others were not. The archive is reopened and the
// report given in either case.
bool DropFiles(MainWindow& w, const QList<QUrl>& urls) {
    if (gDragSelf || !DropsAllowed(w)) return false;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return false;
    const std::string folderKey = w.GetSelectedFolderKey();
    OpenArchive snapshot = *w.Archive();
    const std::string path = snapshot.ArchivePath;
    // Taken before the files are added, as FirstAddedRow needs the old end of the list to find the
    // new rows.
    const std::int64_t lastRecord = LastRecordOf(snapshot);
    DropReport report = AddDroppedFiles(snapshot, folderKey, files, w.Progress(),
                                        [&w](const std::string& nb) { w.SetPanel("nb", QString::fromStdString(nb)); });
    if (ReopenAfterEdit(w, path, folderKey)) w.SetCurrentRow(FirstAddedRow(w, lastRecord));
    ReportDrop(report, w.Prompter());
    return report.added > 0;
}

// One filter serves all the views and is owned by the window. It sits on the viewports because
// that is where item views receive mouse and drag events.
CVC_MAIN_FEATURE(InstallListDragDrop) {
    auto* filter = new ListDragDrop(w);
    for (QAbstractItemView* view : w.ContentViews()) view->viewport()->installEventFilter(filter);
}

}  // namespace cvc::browser

/*
 * Carries out the window's extraction commands, for one entry, for the selected rows, and for a
 * folder or the whole archive. Each takes its own copy of the open archive before the work starts.
 * The commands for several entries ask for a target folder first, then run inside an
 * ExtractionScope, which locks the window, shows progress in two status panels and puts the window
 * back when it ends. Their summary comes after that, on an unlocked window. The single entry goes
 * without a scope and reports its own failure.
 */
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include "browser/extraction.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "drivers/driver.h"
#include "foundation/common.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::browser {

namespace {

using foundation::QText;


// SummaryMessage may have nothing to tell; no box appears then.
void ShowSummary(MainWindow& w, const ExtractSummary& summary) {
    if (auto box = SummaryMessage(summary)) w.Prompter().Ask(*box, foundation::Buttons::Ok);
}

// A key that matches no folder gives 0, the same start that ExtractFolderOf uses for an empty key.
std::size_t FolderFirstIndex(const OpenArchive& archive, const std::string& key) {
    const auto folder = drivers::FindFolder(archive, key);
    return folder ? archive.folders[*folder].Tag : 0;
}

}  // namespace

// The two panel texts are read first, because ShowStatus overwrites them during the work and the
// destructor writes them back. The stop action is enabled after LockInterface, so that it can be
// used whatever the lock does to the actions.
ExtractionScope::ExtractionScope(MainWindow& w) : w_(w) {
    nb_ = w.Panel("nb");
    taille_ = w.Panel("taille");
    w.LockInterface();
    if (QAction* stop = w.Action("stop")) stop->setEnabled(true);
    w.installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// The event filter goes before the wanted close is asked for, or the filter would swallow that
// close too. The close is queued rather than called, so that it runs from an event loop after this
// destructor has finished.
ExtractionScope::~ExtractionScope() {
    QApplication::restoreOverrideCursor();
    w_.removeEventFilter(this);
    w_.UnlockInterface();
    if (QAction* stop = w_.Action("stop")) stop->setEnabled(false);
    w_.SetPanel("nb", nb_);
    w_.SetPanel("taille", taille_);
    if (closeWanted_) QMetaObject::invokeMethod(&w_, "close", Qt::QueuedConnection);
}

// A close during the work is put off, not lost: the wish is kept for the destructor, the stop
// action is triggered and the event is refused. Returning true keeps the window's own close
// handling from running while the extraction still uses the window.
bool ExtractionScope::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &w_ && event->type() == QEvent::Close) {
        closeWanted_ = true;
        if (QAction* stop = w_.Action("stop")) stop->trigger();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ExtractionScope::ShowStatus(const std::string& nb, const std::string& taille) {
    w_.SetPanel("nb", QText(nb));
    w_.SetPanel("taille", QText(taille));
}

// The focused row counts only while it is selected; otherwise the first row the selection reports
// is taken, which need not be the topmost. With the focus on row 4 and only row 7 selected the
// answer is 7; with nothing selected it is -1, even though a row has the focus.
int CurrentRow(MainWindow& w) {
    QTreeView* list = w.ContentList();
    if (!list || !list->selectionModel()) return -1;
    QModelIndex current = list->currentIndex();
    if (current.isValid() && list->selectionModel()->isRowSelected(current.row(), {})) return current.row();
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

namespace {

// Passes every question on and keeps the file the save dialog chose, which
// a failure report names.
class ChosenFile : public foundation::Prompter {
public:
    // Keeps a reference, so the inner prompter must outlive this object.
    explicit ChosenFile(foundation::Prompter& inner) : inner_(inner) {}
    std::optional<std::filesystem::path> chosen;

    foundation::Answer Ask(const foundation::Message& m, foundation::Buttons b) override { return inner_.Ask(m, b); }
    std::optional<std::string> AskPassword(const std::string& prompt, const std::string& entry, bool again) override {
        return inner_.AskPassword(prompt, entry, again);
    }
    std::optional<std::filesystem::path> OpenFile(const foundation::FileDialogRequest& r) override {
        return inner_.OpenFile(r);
    }
    // The last dialog wins: a cancelled one empties `chosen` again, and a report then names no
    // file.
    std::optional<std::filesystem::path> SaveFile(const foundation::FileDialogRequest& r) override {
        chosen = inner_.SaveFile(r);
        return chosen;
    }
    std::optional<std::filesystem::path> ChooseFolder(const std::string& title,
                                                      const std::filesystem::path& start) override {
        return inner_.ChooseFolder(title, start);
    }
    std::optional<std::size_t> Choose(const std::string& title, const std::vector<std::string>& options) override {
        return inner_.Choose(title, options);
    }

private:
    foundation::Prompter& inner_;
};

}  // namespace

void ShowNoEntrySelected(MainWindow& w) {
    foundation::Message m;
    m.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("EXT000");
    m.icon = foundation::Icon::Information;
    m.key = "EXTNOE";
    w.Prompter().Show(m);
}

void ExtractSelectedEntry(MainWindow& w) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    std::optional<std::size_t> index;
    // With no current row the index stays empty and the call is made all the same. An error that
    // comes back with the key EXTNOE is told as information, not as a failed extraction.
    if (int row = CurrentRow(w); row >= 0) index = w.ContentModel()->EntryIndexAt(row);
    OpenArchive snapshot = *archive;
    ChosenFile prompter(w.Prompter());
    auto done = ExtractSingleEntry(snapshot, index, prompter, w.Progress());
    if (done) return;
    const foundation::Error& error = done.error();
    if (error.key == "EXTNOE") {
        ShowNoEntrySelected(w);
        return;
    }
    foundation::Message m;
    m.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("EXT000");
    // A target that cannot be written is an extraction that failed, told
    // with the file and the reason.
    m.icon = foundation::Icon::Warning;
    m.key = "EXT951";
    // An error without details of its own is explained by the language text of its key; otherwise
    // its detail becomes the reason.
    if (error.detail.empty()) m.detail = "\r\n" + foundation::GetLanguageText(error.key);
    else m.reason = error.detail;
    if (prompter.chosen) m.path = prompter.chosen->string();
    w.Prompter().Show(m);
}

void ExtractSelectedEntries(MainWindow& w) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    auto target = ChooseTargetFolder(w.Prompter(), archive->ArchivePath, true);
    if (!target) return;
    // The work runs on a copy that shares the open file, so that nothing the
    // window does meanwhile can pull the table away.
    OpenArchive snapshot = *archive;
    std::vector<SelectionRow> rows;
    EntryListModel* model = w.ContentModel();
    QItemSelectionModel* selection = w.ContentList()->selectionModel();
    // All listed rows are passed in list order, each with its selected flag, not just the chosen
    // ones.
    for (int r = 0; r < model->rowCount(); ++r)
        rows.push_back({model->EntryIndexAt(r), selection && selection->isRowSelected(r, {})});
    // Declared outside the block so that it outlives the scope: the wait cursor and the lock are
    // gone before a summary box opens.
    ExtractSummary summary;
    {
        ExtractionScope scope(w);
        summary = ExtractSelection(snapshot, rows, *target, w.Progress(),
                                   [&](const std::string& nb, const std::string& t) { scope.ShowStatus(nb, t); },
                                   &w.Prompter());
    }
    // A selection ends silently when every entry went where it was asked to.
    if (summary.failed > 0 || summary.stopped || !summary.halted.empty() || !summary.renamed.empty())
        ShowSummary(w, summary);
}

namespace {

// An empty `folder` stands for the whole archive and starts at index 0. Unlike the selection
// command, this one hands its summary to ShowSummary even when nothing went wrong.
void ExtractFolderOf(MainWindow& w, const std::string& folder) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    auto target = ChooseTargetFolder(w.Prompter(), archive->ArchivePath, false);
    if (!target) return;
    OpenArchive snapshot = *archive;
    std::size_t first = folder.empty() ? 0 : FolderFirstIndex(snapshot, folder);
    ExtractSummary summary;
    {
        ExtractionScope scope(w);
        summary = browser::ExtractFolder(
            snapshot, folder, *target, first, w.Progress(),
            [&](const std::string& nb, const std::string& t) { scope.ShowStatus(nb, t); }, &w.Prompter());
    }
    ShowSummary(w, summary);
}

}  // namespace

void ExtractSelectedFolder(MainWindow& w) { ExtractFolderOf(w, w.GetSelectedFolderKey()); }

void ExtractWholeArchive(MainWindow& w) { ExtractFolderOf(w, std::string()); }

}  // namespace cvc::browser

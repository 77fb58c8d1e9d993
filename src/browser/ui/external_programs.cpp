#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include "browser/entry_commands.h"
#include "browser/entry_editing.h"
#include "browser/extraction.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::browser {

namespace {

using foundation::QText;

// The temporary copy that the view and edit commands hand to other
// programs; listed for deletion at shut-down. A copy that cannot be made (a
// wrong or withheld password, damaged data) is explained, naming `location`.
// With no entry selected the command says so, in `nothingDoneKey`'s words.
std::optional<QString> TempCopyOfSelection(MainWindow& w, const std::string& location, const char* nothingDoneKey) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return std::nullopt;
    int row = CurrentRow(w);
    if (row < 0) {
        foundation::Message m;
        m.title = foundation::ProductCaption();
        m.icon = foundation::Icon::Information;
        m.key = nothingDoneKey;
        w.Prompter().Show(m);
        return std::nullopt;
    }
    OpenArchive snapshot = *archive;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto copy = MakeTempCopy(snapshot, w.ContentModel()->EntryIndexAt(row), &w.Progress(), false, &w.Prompter());
    QApplication::restoreOverrideCursor();
    if (!copy) {
        ShowCommandFailure(w, copy.error(), location);
        return std::nullopt;
    }
    QString path = foundation::QPath(*copy);
    w.AppendToDel(path);
    return path;
}

}  // namespace

namespace {

// The desktop's default application for a MIME type, as the desktop's own
// tool reports it; nullopt when the tool is missing or fails.
std::optional<bool> DesktopHasApplication(const QString& path) {
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return std::nullopt;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

void ReportNotOpened(MainWindow& w, const QString& path, const std::string& why) {
    foundation::Message m;
    m.icon = foundation::Icon::Warning;
    m.text = foundation::GetLanguageText("PRG901") +
             "\r\n" + why;
    m.path = path.toStdString();
    w.Prompter().Show(m);
}

std::string NoApplicationText() {
    return foundation::GetLanguageText("PRG902");
}

std::string OpenerFailedText() {
    return foundation::GetLanguageText("PRG903");
}

// The program of the options (or the system's default), given the path as
// its one argument, never through a shell. False when there is none or it
// does not start; the failure is reported.
bool StartFallback(MainWindow& w, const QString& path, const std::string& whyNone) {
    const std::string program = FallbackProgram();
    if (program.empty()) {
        ReportNotOpened(w, path, whyNone);
        return false;
    }
    if (Desktop().start(QText(program), path)) return true;
    ReportNotOpened(w, path,
                    foundation::GetLanguageText("PRG904") + " " +
                        program);
    return false;
}

}  // namespace

DesktopOpener& Desktop() {
    static DesktopOpener desktop{
        DesktopHasApplication,
        [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        [](const QString& program, const QString& path) { return QProcess::startDetached(program, {path}); },
    };
    return desktop;
}

void ViewEntry(MainWindow& w) {
    auto path = TempCopyOfSelection(w, "Main:Pop_Edit_Voir_Click-", "PRG906");
    if (!path) return;
    // Without an application for the type the desktop would only complain:
    // the default program of the options takes the file instead.
    if (Desktop().hasApplication(*path) == false) {
        StartFallback(w, *path, NoApplicationText());
        return;
    }
    if (Desktop().open(*path)) return;
    StartFallback(w, *path, OpenerFailedText());
}

// The desktop has no separate "edit" verb: the file opens with the program
// that opens it, without a fallback.
void EditEntry(MainWindow& w) {
    auto path = TempCopyOfSelection(w, "Main:Pop_Edit_Edit_Click-", "PRG907");
    if (!path) return;
    if (Desktop().hasApplication(*path) == false) {
        ReportNotOpened(w, *path,
                        foundation::GetLanguageText("PRG905"));
        return;
    }
    if (!Desktop().open(*path)) ReportNotOpened(w, *path, OpenerFailedText());
}

void StartRename(MainWindow& w) {
    // The focused row is the one renamed, selected or not.
    const QModelIndex focused = w.ContentView()->currentIndex();
    const int row = focused.isValid() ? focused.row() : CurrentRow(w);
    if (row < 0) return;
    QAbstractItemView* list = w.ContentView();
    QModelIndex index = w.ContentModel()->index(row, EntryListModel::Name);
    list->setCurrentIndex(index);
    list->edit(index);
}

void SelectAndListFolder(MainWindow& w, const std::string& folderKey) {
    QTreeWidget* tree = w.IndexTree();
    QTreeWidgetItem* root = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
    QTreeWidgetItem* found = root;
    if (!folderKey.empty()) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            tree->setCurrentItem(*it);
            if (w.GetSelectedFolderKey() == folderKey) {
                found = *it;
                break;
            }
        }
    }
    // A folder that held only the removed entry is gone: the root is shown.
    if (!found) return;
    tree->setCurrentItem(found);
    tree->scrollToItem(found);
    ListNode(w, found);
}

bool ReopenAfterEdit(MainWindow& w, const std::string& archivePath, const std::string& folderKey) {
    w.CloseArchive();
    auto reopened = ReopenPak(archivePath, w.Progress(), &w.Prompter());
    if (!reopened) {
        foundation::Message m;
        m.key = reopened.error().key.empty() ? "ERR203" : reopened.error().key;
        m.path = archivePath;
        w.Prompter().Ask(m, foundation::Buttons::Ok);
        return false;
    }
    w.ApplyArchive(std::move(reopened.value()));
    SelectAndListFolder(w, folderKey);
    return true;
}

int RowOfEntryNamed(MainWindow& w, const std::string& name) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return -1;
    const EntryListModel* model = w.ContentModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::size_t index = model->EntryIndexAt(row);
        if (index < archive->entries.size() && archive->entries[index].Name == name) return row;
    }
    return -1;
}

std::int64_t LastRecordOf(const OpenArchive& archive) {
    std::int64_t last = -1;
    for (const auto& entry : archive.entries) last = std::max<std::int64_t>(last, entry.DataX);
    return last;
}

int FirstAddedRow(MainWindow& w, std::int64_t lastRecord) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return -1;
    const EntryListModel* model = w.ContentModel();
    int first = -1;
    std::int64_t firstRecord = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::size_t index = model->EntryIndexAt(row);
        if (index >= archive->entries.size()) continue;
        const std::int64_t record = archive->entries[index].DataX;
        if (record > lastRecord && (first < 0 || record < firstRecord)) {
            first = row;
            firstRecord = record;
        }
    }
    return first;
}

namespace {

// The entry that takes the place of removed ones in the list: the one that
// followed the first of them, else the one before it; none when the list
// keeps nothing.
std::optional<std::string> EntryAfterRemoval(MainWindow& w, const std::vector<std::size_t>& removed) {
    const OpenArchive* archive = w.Archive();
    const EntryListModel* model = w.ContentModel();
    std::vector<std::size_t> sorted = removed;
    std::sort(sorted.begin(), sorted.end());
    auto gone = [&](int row) { return std::binary_search(sorted.begin(), sorted.end(), model->EntryIndexAt(row)); };
    auto nameAt = [&](int row) { return archive->entries[model->EntryIndexAt(row)].Name; };
    int first = 0;
    while (first < model->rowCount() && !gone(first)) ++first;
    if (first == model->rowCount()) return std::nullopt;
    for (int row = first + 1; row < model->rowCount(); ++row)
        if (!gone(row)) return nameAt(row);
    if (first > 0) return nameAt(first - 1);
    return std::nullopt;
}

}  // namespace

void RemoveSelectedEntry(MainWindow& w) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    // Every selected entry goes, in one rewrite; the current row stands for
    // the selection only when nothing is selected.
    std::vector<std::size_t> indexes = w.SelectedEntryIndexes();
    if (indexes.empty()) {
        const int row = CurrentRow(w);
        if (row < 0) return;
        indexes.push_back(w.ContentModel()->EntryIndexAt(row));
    }
    const std::string folderKey = w.GetSelectedFolderKey();
    const std::string path = archive->ArchivePath;
    const std::optional<std::string> next = EntryAfterRemoval(w, indexes);
    const std::string firstChosen =
        indexes.front() < archive->entries.size() ? archive->entries[indexes.front()].Name : "";
    OpenArchive snapshot = *archive;
    auto removed = RemoveEntries(snapshot, indexes, w.Prompter(), &w.Progress());
    if (!removed) {
        // The file is as the editor found it: showing it again shows what it
        // really holds, also when it changed since it was opened.
        w.Prompter().Show(EditFailureMessage("DEL950", path, removed.error()));
        if (ReopenAfterEdit(w, path, folderKey)) w.SetCurrentRow(RowOfEntryNamed(w, firstChosen));
        return;
    }
    if (removed.value() && ReopenAfterEdit(w, path, folderKey))
        w.SetCurrentRow(next ? RowOfEntryNamed(w, *next) : -1);
}

void RenameListedEntry(MainWindow& w, std::size_t entryIndex, const QString& typed) {
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    // Other formats refuse the edit: the row keeps its old text.
    if (!EditingAllowed(*archive)) return;
    const std::string folderKey = w.GetSelectedFolderKey();
    const std::string path = archive->ArchivePath;
    const std::string oldName = entryIndex < archive->entries.size() ? archive->entries[entryIndex].Name : "";
    auto renamed = RenameEntry(*archive, entryIndex, foundation::StdText(typed));
    if (!renamed) {
        if (auto refused = RenameRefusalMessage(renamed.error())) w.Prompter().Show(*refused);
        else w.Prompter().Show(EditFailureMessage("REN950", path, renamed.error()));
    }
    // The entry stays the current one, under its new name or its old one.
    if (ReopenAfterEdit(w, path, folderKey)) w.SetCurrentRow(RowOfEntryNamed(w, renamed ? *renamed : oldName));
}

void ShowCommandFailure(MainWindow& w, const foundation::Error& error, const std::string& location) {
    foundation::Message m;
    m.key = "ERR001";
    m.icon = foundation::Icon::Critical;
    m.detail = "\r\n\r\n" + location;
    if (error.detail.empty()) m.detail += ": " + foundation::GetLanguageText(error.key);
    else m.reason = error.detail;
    w.Prompter().Ask(m, foundation::Buttons::Ok);
}

}  // namespace cvc::browser

#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "browser/open_archive.h"
#include "foundation/result.h"

class QTreeWidgetItem;

namespace cvc::browser {

class MainWindow;

// The entry commands of the main window. Each works on the window's open
// archive and selection, as its menu item or button does.
void ExtractSelectedEntry(MainWindow& w);    // one entry, through a save dialog
void ExtractSelectedEntries(MainWindow& w);  // the selection, side by side into a folder
void ExtractSelectedFolder(MainWindow& w);   // the selected tree folder with its sub-folders
void ExtractWholeArchive(MainWindow& w);
void ViewEntry(MainWindow& w);  // open a temporary copy with its associated program
void EditEntry(MainWindow& w);
void RemoveSelectedEntry(MainWindow& w);
void StartRename(MainWindow& w);
void RenameListedEntry(MainWindow& w, std::size_t entryIndex, const QString& typed);

// Lists the folder of a tree node (the root: the archive's root folder).
void ListNode(MainWindow& w, QTreeWidgetItem* node);
// Selects the node of `folderKey` (the root when empty or gone) and lists it.
void SelectAndListFolder(MainWindow& w, const std::string& folderKey);
// After an edit: the archive opened again, the folder that was shown listed
// again. False when it could not be opened again (the box said why).
bool ReopenAfterEdit(MainWindow& w, const std::string& archivePath, const std::string& folderKey);

// The list's row of the entry stored under `name`; -1 when it is not listed.
int RowOfEntryNamed(MainWindow& w, const std::string& name);
// The highest directory index (DataX) of the archive's entries, -1 for none:
// what an addition appends comes after it.
std::int64_t LastRecordOf(const OpenArchive& archive);
// The list's row of the first entry added after `lastRecord` (the one of
// lowest directory index among those listed); -1 when none is listed.
int FirstAddedRow(MainWindow& w, std::int64_t lastRecord);

// The generic error box of a failed command: ERR001, the location of the
// command and the reason.
void ShowCommandFailure(MainWindow& w, const foundation::Error& error, const std::string& location);

// What the desktop does for the view and edit commands; tests replace it.
struct DesktopOpener {
    // Whether the desktop has an application for the file's type; nullopt
    // when it cannot tell.
    std::function<std::optional<bool>(const QString& path)> hasApplication;
    std::function<bool(const QString& path)> open;  // the desktop's own opener
    std::function<bool(const QString& program, const QString& path)> start;
};
DesktopOpener& Desktop();

// The entry list's row of the current item, or -1.
int CurrentRow(MainWindow& w);

// What a command on one entry says when no entry is selected.
void ShowNoEntrySelected(MainWindow& w);

// True while the list drags its own entries out.
bool DragSelf();

// Keeps a long extraction safe: the interface locked but for the stop
// button, the panels "nb" and "taille" restored afterwards, and a close of
// the window during the work turned into a stop, the close following once
// the work has ended.
class ExtractionScope : public QObject {
public:
    explicit ExtractionScope(MainWindow& w);
    ~ExtractionScope() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ShowStatus(const std::string& nb, const std::string& taille);

private:
    MainWindow& w_;
    QString nb_;
    QString taille_;
    bool closeWanted_ = false;
};

}  // namespace cvc::browser

// File > Scan, the hand-off of files no reader took, and the renaming of
// findings in the list.
#include <QAbstractItemView>
#include <QAction>
#include <QTreeView>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "scanner/ui/scan_findings.h"
#include "scanner/ui/siftrake_window.h"

namespace cvc::scanner {

CVC_MAIN_FEATURE(InstallScanner) {
    w.OnTriggered("Menu_Fichier_Ripper", [&w] { ShowSiftrake(w); });
    browser::SetScannerHandOff([](browser::MainWindow& main, const std::string& path) { ShowSiftrake(main, path); });
    QObject::connect(&w, &browser::MainWindow::archiveApplied, &w, [&w] {
        const drivers::OpenArchive* archive = w.Archive();
        if (!archive || archive->renamableSkf.empty()) return;
        if (QAction* rename = w.Action(QStringLiteral("Pop_Edit_Rename"))) rename->setEnabled(true);
        w.ContentModel()->SetNamesEditable(true);
        w.ContentList()->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    });
    // The rename rewrites and reopens the file, which must not happen while
    // the list is still inside the edit.
    QObject::connect(
        w.ContentModel(), &browser::EntryListModel::renameRequested, &w,
        [&w](int, std::size_t entryIndex, const QString& name) { RenameFinding(w, entryIndex, name); },
        Qt::QueuedConnection);
}

}  // namespace cvc::scanner

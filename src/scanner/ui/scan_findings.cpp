/*
 * Puts scan results, or the findings of an SKF file, into the main window, and renames a finding
 * inside such a file. Both ways end in ApplyFindings, which hands the archive to the window and
 * then fills the list and the two panels from it. A rename goes through the file: it is changed
 * there, closed, reopened and listed afresh.
 */
#include "scanner/ui/scan_findings.h"

#include "browser/listing.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "drivers/driver.h"
#include "foundation/ui/qt_convert.h"
#include "scanner/scan_archive.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_rename.h"

namespace cvc::scanner {

using foundation::QText;

void ApplyFindings(browser::MainWindow& main, drivers::OpenArchive archive) {
    main.ApplyArchive(std::move(archive));
    // The archive was moved into the window above, so the listing has to be built from the
    // window's own.
    const browser::Listing listing = browser::DriverListing(*main.Archive());
    main.ShowListing(listing);
    main.SetPanel("nb", QText(browser::CountPanelText(static_cast<std::int64_t>(listing.rows.size()))));
    main.SetPanel("taille", QText(browser::BytesPanelText(listing.totalBytes)));
}

void ShowScanResult(browser::MainWindow& main, const ScanOutcome& outcome, const std::string& renamableSkf) {
    drivers::OpenArchive archive = ScanArchive(outcome);
    // Must be set before the hand-over; an empty path makes RenameFinding do nothing.
    archive.renamableSkf = renamableSkf;
    ApplyFindings(main, std::move(archive));
}

void ResetMainWindow(browser::MainWindow& main) { main.CloseArchive(); }

namespace {

// The row of the finding at the place and with the size of `finding` that
// the reopened file lists as `listed` (the rename's outcome, named as the
// reader names it); -1 when none is.
int RowOfFinding(browser::MainWindow& w, const std::string& listed, const foundation::ArchiveEntry& finding) {
    const drivers::OpenArchive* archive = w.Archive();
    if (!archive) return -1;
    const browser::EntryListModel* model = w.ContentModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        // A row number is not an index into the entries, so the model translates it; rows without
        // a matching entry are passed over.
        const std::size_t index = model->EntryIndexAt(row);
        if (index >= archive->entries.size()) continue;
        const foundation::ArchiveEntry& e = archive->entries[index];
        if (e.Offset == finding.Offset && e.Size == finding.Size && e.Name == listed) return row;
    }
    return -1;
}

}  // namespace

void RenameFinding(browser::MainWindow& w, std::size_t entryIndex, const QString& typed) {
    const drivers::OpenArchive* archive = w.Archive();
    if (!archive || archive->renamableSkf.empty() || entryIndex >= archive->entries.size()) return;
    const std::string skf = archive->renamableSkf;
    // Path and entry are copied because CloseArchive comes before their last use, and `archive`
    // must not be relied on after it.
    const foundation::ArchiveEntry entry = archive->entries[entryIndex];
    const SkfRenameOutcome renamed = RenameSKFEntry(skf, typed.toStdString(), entry.Name, entry.Size, entry.Offset);
    // A refusal does not end the function: the file is still reopened, so the list shows what it
    // really holds.
    if (renamed.refused) w.Prompter().Show(*renamed.refused);
    w.CloseArchive();
    drivers::OpenOutcome reopened =
        drivers::OpenWithinBudget(&OpenSKF, drivers::OpenRequest{skf, &w.Progress(), &w.Prompter()});
    if (!reopened.ok()) {
        // The window stays without an archive here; a refusal with an empty key is not shown.
        if (!reopened.refusal().message.key.empty()) w.Prompter().Show(reopened.refusal().message);
        return;
    }
    ApplyFindings(w, std::move(reopened.archive()));
    // The finding stays the current one, under its new name or its old one.
    w.SetCurrentRow(RowOfFinding(w, renamed.listed, entry));
}

}  // namespace cvc::scanner

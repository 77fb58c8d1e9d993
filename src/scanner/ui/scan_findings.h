#pragma once
#include <cstddef>
#include <string>

#include <QString>

#include "drivers/archive.h"
#include "scanner/scan_engine.h"

namespace cvc::browser {
class MainWindow;
}

namespace cvc::scanner {

// The main window as a scan leaves it: the findings as an archive of format
// "Sift" over the still open source. `renamableSkf` names the version-1 SKF
// file the scan wrote, whose entries then take new names.
void ShowScanResult(browser::MainWindow& main, const ScanOutcome& outcome, const std::string& renamableSkf);
// The main window before a scan, and after findings the user discards.
void ResetMainWindow(browser::MainWindow& main);
// Publishes an archive of findings with the list its reader described.
void ApplyFindings(browser::MainWindow& main, drivers::OpenArchive archive);
// A version-1 result takes new names in the list: the SKF file is rewritten
// and opened again, and the finding is the current, selected row, under its
// new name or, when the name was refused, its old one.
void RenameFinding(browser::MainWindow& w, std::size_t entryIndex, const QString& typed);

}  // namespace cvc::scanner

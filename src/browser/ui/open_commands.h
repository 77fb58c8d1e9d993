#pragma once
#include <functional>
#include <string>

#include <QString>

#include "browser/listing.h"

namespace cvc::browser {

class MainWindow;

// Lists entries of the window's archive into its entry list and shows the
// totals in the panels "nb" and "taille" (an empty list without an archive).
Listing ListEntries(MainWindow& w, const ListRequest& request);

// The dispatch of a path and what follows it in the window: the archive is
// applied and its root listed. The caller has closed the previous archive.
void OpenArchivePath(MainWindow& w, const std::string& path);

// OpenArchivePath, and an archive that opened takes the first place among
// the recent files, as one chosen with File > Open does.
void OpenAndRemember(MainWindow& w, const std::string& path);

// Takes a path that no reader took when the option ElseSift hands such files
// to the scanner; the scanner's window sets it.
using ScannerHandOff = std::function<void(MainWindow& w, const std::string& path)>;
void SetScannerHandOff(ScannerHandOff handOff);

// Rebuilds the recent items of the File menu from the settings.
void ApplyRecentMenu(MainWindow& w);

// File > Open, the recent items, the command line.
void OpenCommand(MainWindow& w);
void RecentCommand(MainWindow& w, std::size_t slot);
void CommandLineOpen(MainWindow& w, const QString& commandLine);

// The toolbar's buttons of the open and list commands, by key, and the
// refresh of the selected folder.
void ToolbarButtonClick(MainWindow& w, const QString& key);
void RefreshListing(MainWindow& w);

}  // namespace cvc::browser

/*
 * Builds an opened archive from a scan's outcome: each finding gives one entry and one row, and
 * the source's details and the totals come from the outcome.
 */
#include "scanner/scan_archive.h"

#include "drivers/driver.h"

namespace cvc::scanner {

drivers::DriverInfo SiftrakeInfo() {
    return drivers::DriverInfo{"Siftrake", "CmdGo", "4.2", std::string(drivers::kAuthor), "-+( Siftrake )+-", "-",
                               "SKF v0/v1/v2 compatible"};
}

drivers::OpenArchive ScanArchive(const ScanOutcome& outcome) {
    drivers::OpenArchive a;
    a.entries.reserve(outcome.findings.size());
    std::vector<drivers::DriverRow> rows;
    for (const Finding& f : outcome.findings) {
        // The row takes the entry count before its own entry is added, so the first row holds 0
        // and each row's number is its entry's index. Adding the entry first would shift them all
        // by one.
        rows.push_back(drivers::DriverRow{a.entries.size(), std::string(f.iconKey), "", std::string(f.description)});
        a.entries.push_back(EntryOf(f));
    }
    a.driverRows = std::move(rows);
    a.listsItself = true;
    a.ArchivePath = outcome.source.string();
    a.ArchiveFile = outcome.sourceFile;
    a.FormatTag = "Sift";
    a.driverInfo = SiftrakeInfo();
    a.rootText = outcome.source.filename().string();
    a.rootIconKey = "siftrake";
    a.ArchiveLength = outcome.sourceLength;
    a.panelCount = static_cast<std::int64_t>(outcome.findings.size());
    a.panelBytes = outcome.totalBytes;
    a.gameLabel = "-";
    return a;
}

}  // namespace cvc::scanner

#pragma once
#include "drivers/archive.h"
#include "scanner/scan_engine.h"

namespace cvc::scanner {

// The scanner as the current driver.
drivers::DriverInfo SiftrakeInfo();

// A scan's findings as an opened archive: format "Sift", one root node named
// after the source, the entries in the order found, read as ranges of the
// still open source.
drivers::OpenArchive ScanArchive(const ScanOutcome& outcome);

}  // namespace cvc::scanner

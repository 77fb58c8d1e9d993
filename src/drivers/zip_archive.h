#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "drivers/driver.h"
#include "drivers/zip_bridge.h"
#include "drivers/zip_directory.h"
#include "foundation/result.h"

namespace cvc::drivers {

// The ZIP family (ZIP, PK3, CRF, GRO, RVI, RVM, RVR, MGZ, VL2 and ZIP-based
// PAC files). The listing reads the central directory itself; the entries'
// data is read through libzip: the open archive holds no file, and each
// entry's Offset is its own index in the sorted table. The archive's entry
// source keeps, for each entry, the index of its record in the central
// directory: entries are reached by that index, never by name, so entries
// of the same name stay apart. Folder keys of the tree are upper-cased, so
// folders that differ only in case share one node.
OpenOutcome OpenZIP(const OpenRequest& request);

// The archive's directory: its entries in directory order (folder records
// left out), with their directory index in Offset; progress moves from 0 to
// 15. Read by the own reader, or by the library where that cannot follow it.
foundation::Result<ZipDirectory> ListZip(const std::filesystem::path& path, foundation::Progress* progress);

DriverInfo InfoPkwareZIP();

}  // namespace cvc::drivers

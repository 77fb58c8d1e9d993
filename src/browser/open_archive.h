#pragma once
#include "drivers/archive.h"

namespace cvc::browser {

using drivers::DriverInfo;
using drivers::FolderNode;
using drivers::OpenArchive;
using foundation::ArchiveEntry;

}  // namespace cvc::browser

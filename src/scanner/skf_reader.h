#pragma once
#include <cstdint>
#include <string_view>

#include "drivers/archive.h"

namespace cvc::scanner {

// The SKF reader as the current driver.
drivers::DriverInfo InfoSKF();

// Opens an SKF result file as the archive of its findings. The scanned file
// (the source) is looked for beside the SKF file under the base name the
// header stores; when it is not there the user is asked for it, and the name
// chosen is written back into the header. Version-2 files may have their
// entries checked against the source's bytes; entries that fail are left out.
drivers::OpenOutcome OpenSKF(const drivers::OpenRequest& request);

// How an entry of a type code is listed: the extension appended to its
// stored name, the list's icon key and the description key (empty: none;
// unknown codes are described as "???"). Code 199 keeps the stored name as it
// is, but only from version 1 on: version 0 stores no names.
struct SkfTypeView {
    std::string_view extension;
    std::string_view iconKey;
    std::string_view descriptionKey;
    bool known = true;
};
SkfTypeView ViewOfType(std::uint8_t typeCode, int version);

}  // namespace cvc::scanner

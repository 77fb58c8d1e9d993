#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/archive.h"

namespace cvc::scanner {

// The SKF reader as the current driver.
drivers::DriverInfo InfoSKF();

// Opens an SKF result file as the archive of its findings. The scanned file
// (the source) is looked for beside the SKF file under the base name the
// header stores (or, when that name stands for several because the code
// page lacked a character of it or it was cut to its field, as the one file
// there of the scanned size whose name is stored alike), then where it was last chosen or scanned for this SKF file
// (the user's settings); when it is in neither place the user is asked for
// it, by its name and size, until a file of its size is chosen: only then is
// that file's name written into the header, and its place remembered (a
// header that cannot be written keeps the old name, which the user is told).
// A file of another size in one of those places is told as not being the
// scanned file, with both sizes, before the user is asked, and only then.
// Version-2 files may have their entries checked against the source's bytes;
// entries that fail are left out.
drivers::OpenOutcome OpenSKF(const drivers::OpenRequest& request);

// Remembers in the user's settings where the source of the SKF file `skf`
// lies, so that later openings find it without asking; a source that lies
// beside the SKF file under `storedName` (the header's SourceName field), or
// that an opening finds there as the one file stored alike, needs no memory,
// and any older one is forgotten.
void KeepSkfSource(const std::filesystem::path& skf, std::string_view storedName,
                   const std::filesystem::path& source);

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

// The name the list shows for an entry of a version-1 or version-2 file: its
// stored name field up to the first zero byte, without the blanks that pad
// it, and the extension of its type (ViewOfType). The reader lists entries by
// it, and a rename finds the renamed finding by it.
std::string ListedSkfName(std::string_view field, std::uint8_t typeCode, int version);

}  // namespace cvc::scanner

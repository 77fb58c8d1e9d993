#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::drivers {

// An entry name of the ZIP family as the table keeps it (cut at its first
// NUL and at 248 bytes, trailing blanks removed); a UTF-8 name is never cut
// inside a character.
std::string ZipEntryName(std::string_view raw, bool utf8);

// The central directory read straight from the file, for the listing: one
// read and one pass, where the library's own open costs far more on large
// archives (the library still reads every entry's data). Entries come in
// directory order with their record's index in Offset; folder records
// (names ending in "/") are left out but keep their index. Names flagged as
// UTF-8 (general purpose bit 11) that are valid UTF-8 are marked so.
// Progress moves from 0 to 15. A directory this reader cannot follow is an
// error: the caller then lists through the library.
foundation::Result<std::vector<foundation::ArchiveEntry>> ReadZipDirectory(const foundation::BinaryFile& file,
                                                                           foundation::Progress* progress);

}  // namespace cvc::drivers

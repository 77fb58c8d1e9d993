#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/prompter.h"

namespace cvc::scanner {

// The SKF type a name's extension (after its last ".", compared in upper
// case) stands for; 199 for any other extension or none.
std::uint8_t TypeOfName(std::string_view name);

// Gives the entries of a version-1 SKF file that are listed as `oldName` at
// `offset` (0-based) with `size` bytes the name `newName`: its extension
// becomes the type code and the rest the stored name (the whole name when
// the extension has no code). Names are Windows-1252 bytes. The file is
// rewritten whole (beside it, then renamed over it) when an entry matched.
// A missing file (ERR201), a file that is no version-1 SKF file (ERR306) or
// a failed write gives a message; a version-0 file is left alone in silence.
// A new name of blanks alone (ASCII white space) or empty is refused with
// REN950 and REN951's reason, the file unchanged.
std::optional<foundation::Message> RenameSKFEntry(const std::filesystem::path& skfPath, std::string_view newName,
                                                  std::string_view oldName, std::int64_t size, std::int64_t offset);

}  // namespace cvc::scanner

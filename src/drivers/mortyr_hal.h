#pragma once
#include <filesystem>
#include <string>

#include "foundation/result.h"

namespace cvc::drivers {

// The HAL writers. Each builds the whole archive in a file beside `archive`
// and renames it over `archive` only once it is complete, so a failure leaves
// nothing behind (and an existing file as it was). Names are given as host
// file names (UTF-8) and stored as Windows-1252 bytes, cut to 16 bytes.
//
// Failures: a missing source, or a folder without a file to pack, is ERR201
// (detail: the path); a write that fails, or an archive that would pass
// 2 GiB, is ERR001 with the reason.

// One entry, `entryName`, holding the bytes of `source`.
foundation::Status CreateAPUKFromFile(const std::filesystem::path& archive, const std::filesystem::path& source,
                                      const std::string& entryName);

// Every file directly in `folder` (no sub-folders, no hidden files, never
// the archive itself), sorted by upper-cased name. Two files whose stored
// names agree once cut to 16 bytes are refused with CRE903 (detail: the
// second file's name) before anything is written.
foundation::Status CreateAPUKFromDir(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace cvc::drivers

#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/archive.h"
#include "foundation/prompter.h"

namespace cvc::console {

// The folder records of the archive (by their number in its source's
// Folders()) that `wanted` asks for: a listed path that names the folder or
// one that holds it. Each path that names one is marked in `matched`.
std::vector<std::size_t> FolderRecordsAsked(const drivers::OpenArchive& archive,
                                            const std::vector<std::string>& wanted, std::vector<bool>& matched);

// The lines of `cvcrate list` for the folder records of the archive, as
// entries' lines are made but with a "/" at the path's end and "-" for a
// position (a record holds no data), in the table's order: each goes
// before the entry `before` (the entries' count: after the last).
struct FolderLine {
    std::size_t before = 0;
    std::string line;
};
std::vector<FolderLine> FolderLines(const drivers::OpenArchive& archive);

// `cvcrate cat`: the bytes of the entries at the listed paths (a folder's
// path takes what lies below it, in the list's order) on `out`, and nothing
// else; a path that matches nothing and an entry that cannot be read are
// told on `err`, one line each. An exit status.
int CatEntries(const drivers::OpenArchive& archive, const std::vector<std::string>& paths,
               foundation::Prompter& prompter, std::FILE* out, std::FILE* err);

// `cvcrate test`: every entry read as an extraction reads it (the CRC
// checked where the format has one) and dropped; each that is not whole is
// told on `err`, one line each. An exit status.
int TestEntries(const drivers::OpenArchive& archive, foundation::Prompter& prompter, std::FILE* err);

}  // namespace cvc::console

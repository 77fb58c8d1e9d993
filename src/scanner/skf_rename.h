#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/prompter.h"

namespace cvc::scanner {

// The SKF type a name's extension (after its last ".", compared in upper
// case) stands for; 199 for any other extension or none.
std::uint8_t TypeOfName(std::string_view name);

// What a rename did: the finding's name as the list shows it once the file
// is opened again (Windows-1252 bytes, as ListedSkfName makes it: the new
// name, or the old one as the reader lists it when nothing was renamed, or
// the old name given when the file holds no such entry), and why nothing was
// renamed, for the user.
struct SkfRenameOutcome {
    std::string listed;
    std::optional<foundation::Message> refused;
};

// Gives the entries of a version-1 SKF file that the list shows as `oldName`
// (Windows-1252, as the reader names it, or as the scan that wrote the file
// named it before its name was cut to the field) at `offset` (0-based) with
// `size` bytes (as the reader lists it, cut at the end of the source) the name
// `typed`, which is UTF-8 as the user typed it. The blanks at its ends go as
// for every typed name (foundation::TrimTypedName); the extension of a known
// type becomes the type code and the rest the stored name, any other name is
// stored whole. The file is rewritten whole (beside it, then renamed over it)
// when an entry matched.
//
// A name is taken only when the list will show it as typed (a known
// extension in upper case excepted: the list writes the type's own, in lower
// case) and extraction will write it under that name. Every refusal leaves
// the file as it was and says why, in the user's language: a missing file
// (ERR201); a file that is no version-1 SKF file (ERR306); under REN950's
// headline, an empty name (REN951), one with characters that Windows-1252
// has not (REN953, the characters and the name given), one with a folder
// separator, "/" or "\" (REN956), a name that is "." or ".." (REN954), a
// known extension with nothing before it (REN957), a name that ends with a
// dot (REN958) or has blanks before a known extension (REN959), which the
// field does not keep, a stored part over the 32 characters of the name
// field (REN952, the name given), any other name the list would show
// otherwise (REN960, with the name it would show), one that extraction
// would write under another name, a drive prefix or a control character
// (REN961, with that name); no entry that matches
// (REN955, the entry named); a failed write (ERR001 with the reason). A
// version-0 file, whose entries have no names, is left alone.
SkfRenameOutcome RenameSKFEntry(const std::filesystem::path& skfPath, std::string_view typed, std::string_view oldName,
                                std::int64_t size, std::int64_t offset);

}  // namespace cvc::scanner

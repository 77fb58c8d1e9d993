#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/open_archive.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::browser {

// The editing commands apply: the archive's format can be edited and the
// option DisableCreate switches creation on.
bool EditingAllowed(const OpenArchive& archive);

// The remove command for the selected entries: asks first (Yes/No), naming
// the entry (DEL001), the entries (DEL002) or, for many, their count; the
// temporary copies made for open-with go in any case after a Yes; a PACK
// archive is rewritten once without all of them. True when the archive
// changed and must be reopened; false after No or for a format that cannot
// be edited.
foundation::Result<bool> RemoveEntries(const OpenArchive& archive, const std::vector<std::size_t>& indexes,
                                       foundation::Prompter& prompter, foundation::Progress* progress = nullptr);

// The rename after a label edit in a PACK archive: the typed text, blanks
// and separators turned to "_", becomes the entry's name within its folder.
// Returns the entry's whole new name; other formats refuse (the list keeps
// the old text).
foundation::Result<std::string> RenameEntry(const OpenArchive& archive, std::size_t index, const std::string& typed);

// The box of a rename refused because another entry has the name: an
// ordinary refusal, which names the entry. None for any other failure.
std::optional<foundation::Message> NameTakenMessage(const foundation::Error& error);

// Files dropped on an open, editable PACK archive are added below the
// selected folder (lower-cased names, blanks turned to "_"), all in one
// rewrite. Missing files, folders and names the archive holds already are
// passed over; a rewrite that fails adds none of them, each named with the
// reason. Returns how many were added; a drop on anything else adds nothing.
struct DropReport {
    std::size_t added = 0;
    std::vector<std::string> skipped;  // "path: reason"
};
DropReport AddDroppedFiles(const OpenArchive& archive, const std::string& folderKey,
                           const std::vector<std::filesystem::path>& files, foundation::Progress& progress,
                           const std::function<void(const std::string& nb)>& status = {});

// Opens the PACK archive again after an edit.
foundation::Result<OpenArchive> ReopenPak(const std::string& path, foundation::Progress& progress,
                                          foundation::Prompter* prompter);

}  // namespace cvc::browser

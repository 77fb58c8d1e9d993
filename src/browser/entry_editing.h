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

// The rename after a label edit in a PACK archive: the typed text (UTF-8),
// without the blanks at its ends and with the other blanks and separators
// turned to "_", becomes the entry's name within its folder, in
// Windows-1252. Returns the entry's whole new name (as stored); a
// name with characters the code page cannot store is refused with PAK956 and
// the whole new name in UTF-8, an empty one or one of blanks alone with
// REN951 alone, "." or ".." with REN954 alone (the program's own refusals,
// which have no system reason);
// other formats refuse (the list keeps the old text).
foundation::Result<std::string> RenameEntry(const OpenArchive& archive, std::size_t index, const std::string& typed);

// The box of a rename refused because another entry has the name, the name
// is over the limit or holds characters the archive cannot store: an
// ordinary refusal, which names the entry. None for any other failure.
std::optional<foundation::Message> RenameRefusalMessage(const foundation::Error& error);

// The box of a rename (REN950) or a removal (DEL950) that failed: what was
// not done, the archive, and the reason, as the system gave it where it did.
foundation::Message EditFailureMessage(const std::string& headlineKey, const std::string& archivePath,
                                       const foundation::Error& error);

// Files dropped on an open, editable PACK archive are added below the
// selected folder (lower-cased names, blanks turned to "_"), all in one
// rewrite. Missing files, folders, names the archive holds already and names
// with characters it cannot store are passed over; a rewrite that fails adds
// none of them, each named with the reason. Returns how many were added; a drop on anything else adds nothing.
struct DropReport {
    std::size_t added = 0;
    std::vector<std::string> skipped;  // "path: reason"
    std::vector<std::string> taken;    // entry names the archive held already, as stored
};
DropReport AddDroppedFiles(const OpenArchive& archive, const std::string& folderKey,
                           const std::vector<std::filesystem::path>& files, foundation::Progress& progress,
                           const std::function<void(const std::string& nb)>& status = {});

// Tells the user what a drop left out: files passed over only because the
// archive holds their names get the headline the add window gives, the
// entries named; other reasons are listed file by file. Nothing when all went in.
void ReportDrop(const DropReport& report, foundation::Prompter& prompter);

// Opens the PACK archive again after an edit.
foundation::Result<OpenArchive> ReopenPak(const std::string& path, foundation::Progress& progress,
                                          foundation::Prompter* prompter);

}  // namespace cvc::browser

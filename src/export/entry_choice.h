#pragma once
// Which entries a list export takes, and the parts of an entry's name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/archive_entry.h"

namespace cvc::exporting {

using foundation::ArchiveEntry;

enum class ListMode { All, Selection, Folder };

struct EntryChoice {
    ListMode mode = ListMode::All;
    // Folder mode: the key of the folder selected in the tree ("" for the
    // root); none when no folder is selected.
    std::optional<std::string> folderKey;
    bool subFolders = true;
    // Selection mode: the selected entries' indexes, in the list's order.
    std::vector<std::size_t> selected;
};

// The stored name split at its last separator ("\" when it holds one, else
// "/"). `folder` keeps no trailing separator; `folderWithSeparator` does.
struct NameParts {
    std::string folder;
    std::string folderWithSeparator;
    std::string file;
};
NameParts SplitEntryName(const std::string& name);

// True when the entry's folder part matches the key, ignoring case: equal, or
// with sub-folders beginning with it (a plain prefix of characters, so the
// folder maps also takes maps2).
bool InFolder(const std::string& entryFolder, const std::string& key, bool subFolders);

// The indexes of the chosen entries, in the order the export writes them.
// Fails (none) in folder mode without a selected folder, and when a selected
// index is not an entry of the table.
std::optional<std::vector<std::size_t>> ChooseEntries(const std::vector<ArchiveEntry>& entries,
                                                      const EntryChoice& choice);

// Lists are written as UTF-8. A stored name is Windows-1252 bytes, or UTF-8
// where the archive marks it so (`utf8`, the entry's flag). Every control
// character, and every mark that would turn the rest of a line around or
// break it, is shown as a visible character of its own, so that no list
// line moves or splits in a viewer.
std::string DisplayName(const std::string& storedName, bool utf8);
// The same for a text of this system (a path): bytes that are no UTF-8
// are each shown as U+FFFD.
std::string DisplayText(std::string_view text);
// The columns the UTF-8 text takes on a monospaced display: two for a wide
// character, none for a combining mark.
std::size_t DisplayWidth(std::string_view utf8);

}  // namespace cvc::exporting

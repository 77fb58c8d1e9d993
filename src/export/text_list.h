#pragma once
// The text list of entries: a table (names padded to one width, number
// columns right-aligned, optional heading and footer) or raw blank-separated
// lines for other programs. Lines end with CR LF.
#include <filesystem>
#include <string>
#include <vector>

#include "export/entry_choice.h"
#include "foundation/guarded_files.h"
#include "foundation/result.h"

namespace cvc::exporting {

struct TextListOptions {
    bool path = true;   // LT_Path: names with their folders
    bool raw = false;   // LT_Raw
    bool size = true;   // LT_Size
    bool pos = true;    // LT_Pos
    bool dataX = false;
    bool dataY = false;
    bool head = true;   // LT_Head
    EntryChoice choice;
};

struct TextListSource {
    const std::vector<ArchiveEntry>* entries = nullptr;
    std::string archivePath;
    std::string dateText;  // the heading's date and time, as the window formats them
    std::string timeText;
    // The files of the open archive: the list never replaces them.
    foundation::GuardedFiles guarded = {};
};

// The whole list as text.
foundation::Result<std::string> MakeTextList(const TextListSource& source, const TextListOptions& options);
// Writes it to `target`, replacing the file only when complete.
foundation::Status WriteTextList(const std::filesystem::path& target, const TextListSource& source,
                                 const TextListOptions& options);

// The save dialog's proposal: the folder of the last list saved + the
// archive's file name without its extension + ".txt" (or another extension).
std::filesystem::path ProposeListName(const std::string& lastSaved, const std::string& archivePath,
                                      const std::string& extension);

}  // namespace cvc::exporting

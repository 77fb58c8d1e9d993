#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/open_archive.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"
#include "foundation/target_folder.h"

namespace cvc::browser {

using foundation::Status;

using drivers::ExtractToFile;

// Writes entry `index` of the archive, as stored, to `path`. The entry's
// bytes come from the archive's entry source. A file already there is
// replaced only once the whole entry is written (a link: the file it leads
// to), and one the user may not write is refused with a message naming it,
// as is a file the archive reads; a failed or short copy leaves `path` as it
// was.
// `prompter` answers the password questions of encrypted ZIP entries (null:
// such entries are skipped).
Status ExtractEntryToPath(const OpenArchive& archive, std::size_t index, const std::filesystem::path& path,
                          foundation::Progress* progress = nullptr, std::size_t bufferLen = 0,
                          foundation::Prompter* prompter = nullptr);

// The entry's bytes into `out`, a new file of `folder`, which then takes the
// mode and time the archive keeps for the entry: every copy of an entry
// into a folder (an extraction, a drag out, a copy to open) is written so.
Status WriteStampedEntry(foundation::TargetFolder& folder, const OpenArchive& archive,
                         const foundation::ArchiveEntry& entry, foundation::BinaryFile& out,
                         const drivers::EntryCopy& how);

// The bytes of one entry in memory (the preview's pictures); an entry larger
// than `limit` is refused.
foundation::Result<std::string> ReadEntryBytes(const OpenArchive& archive, std::size_t index, std::int64_t limit,
                                               foundation::Prompter* prompter = nullptr);

// "HH:MM:SS" of a number of seconds; each field keeps its last two digits.
std::string RemainingTimeText(std::int64_t seconds);

// The estimate of the extraction loops: the positions still to go times the
// mean time per position so far, rounded half to even.
std::int64_t RemainingSeconds(std::int64_t positions, std::int64_t position, double elapsed);

using drivers::ExtractSummary;

// Where an entry named `name` goes below the target ("/" between parts):
// the name made safe by SafeRelativeName, with ".raw" added when `raw` says
// so. A name whose file part is blank (empty or blanks only) gets a
// generated name in its folder, never a hidden ".raw"; so does a name that
// reduces to nothing.
std::string ExtractedPlace(const std::string& name, bool raw, bool keepFolders, bool utf8, bool slashOnly = false);

// The box that ends a folder extraction, or nothing when there is nothing to
// say (no entry matched and no stop). The success text appears only when
// every entry was written.
std::optional<foundation::Message> SummaryMessage(const ExtractSummary& summary);

// How a folder or whole-path extraction treats what it meets.
struct ExtractOptions {
    // A file (or anything) already at an entry's place before the run stays
    // as it is, and the summary names it.
    bool keepExisting = false;
    // ExtractEntries: the archive's own folder records (by their number in
    // its source's Folders()) to make too, as the folders asked for hold them.
    std::vector<std::size_t> folderRecords;
};

// The texts of the status panels "nb" and "taille" while an entry is written.
using StatusSink = std::function<void(const std::string& nb, const std::string& taille)>;

// Every entry below `folder` (its path inside the archive, either separator;
// empty for the whole archive), from `firstIndex` on, written below `target`
// with its sub-folders: the folder and whole-archive commands of every
// format. The folder is compared without regard to case where the format's
// folders are. Names go through SafeEntryPath, so nothing lands outside
// `target`; a name without any "." gets ".raw" where the format says so; a
// second entry that would land on a file already written in this run (also
// through a file system that folds case) gets a numbered name. The stop flag
// of `progress` is cleared at the start, tested after every entry and
// cleared again at the end. A full disk ends the run.
// The files take the mode and time the archive keeps for them; the folders
// the archive records below `folder` are made, empty ones too, and take
// theirs once every file is written.
ExtractSummary ExtractFolder(const OpenArchive& archive, const std::string& folder, const std::filesystem::path& target,
                             std::size_t firstIndex, foundation::Progress& progress, const StatusSink& status = {},
                             foundation::Prompter* prompter = nullptr, const ExtractOptions& options = {});

// The entries of `indexes` (in that order), each written below `target` at
// its whole path as the whole-archive command writes it: the same names, the
// same ".raw", the same modes and times, the same guards.
ExtractSummary ExtractEntries(const OpenArchive& archive, const std::vector<std::size_t>& indexes,
                              const std::filesystem::path& target, foundation::Progress& progress,
                              const StatusSink& status = {}, foundation::Prompter* prompter = nullptr,
                              const ExtractOptions& options = {});

// One row of the entry list as the selection extraction sees it.
struct SelectionRow {
    std::size_t entryIndex = 0;
    bool selected = false;
};

// The selected rows of the list, each written side by side into `target`
// under its file name (".raw" added when the name has no "."). Positions for
// the remaining time count every row of the list.
ExtractSummary ExtractSelection(const OpenArchive& archive, const std::vector<SelectionRow>& rows,
                                const std::filesystem::path& target, foundation::Progress& progress,
                                const StatusSink& status = {}, foundation::Prompter* prompter = nullptr);

// The name the single-entry command proposes in its save dialog.
std::string ProposedFileName(const std::string& listedName, const std::string& formatTag, std::int32_t lumpType);

// The start folder of the target chooser: the start text cut before its
// last separator (LastExtract is stored with one at its end).
std::filesystem::path ChooserStartFolder(const std::string& startText);

// The folder the single-entry save dialog opens in: the start text when it
// is a folder, else the folder that holds it (LastExtract may name the last
// file written). Empty for an empty text.
std::filesystem::path SaveDialogStartFolder(const std::string& startText);

// Asks for the target folder of an extraction. Nothing changes on cancel;
// the chosen folder is stored as LastExtract (with a trailing "/") at once.
// The selection command starts at LastExtract only when the LastDir option
// says so (else at the current folder); the folder and whole-archive
// commands always do. An empty start falls back to the archive's path.
std::optional<std::filesystem::path> ChooseTargetFolder(foundation::Prompter& prompter, const std::string& archivePath,
                                                        bool selectionCommand);

// The single-entry extraction command: proposes a name, asks where to save,
// stores LastExtract and copies. Nothing happens when the dialog is cancelled.
// Returns the written path, or nothing when cancelled. Without an entry (none
// selected) no dialog is shown and the error's key is EXTNOE.
foundation::Result<std::optional<std::filesystem::path>> ExtractSingleEntry(const OpenArchive& archive,
                                                                            std::optional<std::size_t> index,
                                                                            foundation::Prompter& prompter,
                                                                            foundation::Progress& progress);

}  // namespace cvc::browser

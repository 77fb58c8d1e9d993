#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drivers/entry_source.h"
#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::drivers {

using foundation::ArchiveEntry;

// A folder of the archive's tree. `Text` is the folder's own part of the
// path, as the first name under it spells it; `Parent` is the number of the
// node it lies in (kTop: the root), which comes before it in the list;
// `Tag` is the index of the first entry of the sorted table that lies in
// the folder or below it. The folder's key, its whole path, is made from
// the texts when asked for (FolderKey), so that a node costs its own part
// only, however deep it lies.
struct FolderNode {
    static constexpr std::uint32_t kTop = UINT32_MAX;
    std::string Text;
    std::size_t Tag = 0;
    std::uint32_t Parent = kTop;
    bool Utf8 = false;      // Text comes from a name the archive marks as UTF-8
};

// The description of the driver that opened the archive.
struct DriverInfo {
    std::string ModuleName;
    std::string OpenProcName;
    std::string Version;
    std::string Author;
    std::string Games;
    std::string Extensions;
    std::string Comment;
};

// A row of the entry list that a driver fills itself while it reads: the
// entry's name, size and offset with the driver's own type picture and
// description (a text key, then a suffix that is not translated).
struct DriverRow {
    std::size_t entryIndex = 0;
    std::string iconKey;
    std::string descriptionKey;  // empty: no description
    std::string descriptionSuffix;
};

// A file the driver did not open. An empty message key and text means the
// driver has nothing to show. `skipFallback` keeps the dispatcher from trying
// the signature dispatcher and the scanner after this driver's own message;
// `recognised` says that the driver knew the file's signature.
struct Refusal {
    foundation::Message message;
    foundation::Buttons buttons = foundation::Buttons::Ok;
    bool skipFallback = false;
    bool recognised = false;
};

// An opened archive, as a driver returns it and the main window shows it.
struct OpenArchive {
    std::vector<ArchiveEntry> entries;      // sorted by name when the format has folders
    std::string ArchivePath;                // the file that holds the entries' data
    std::string openedPath;                 // the file the user opened: an index beside ArchivePath, or it
    std::shared_ptr<foundation::BinaryFile> ArchiveFile;  // null for the ZIP family
    std::shared_ptr<EntrySource> source;    // null: ranges of ArchiveFile
    std::string FormatTag;
    DriverInfo driverInfo;
    std::string rootText;                   // the tree's root node (UTF-8): the file name or a stored title
    std::string rootIconKey;
    char separator = 0;                     // '/' or '\\'; 0 for a flat format
    std::vector<FolderNode> folders;
    bool upperCaseKeys = false;             // folder keys are upper-cased (folders differing in case are one)
    std::int64_t ArchiveLength = 0;         // length of the archive's file
    std::int64_t panelCount = 0;            // status panel "nb"
    std::int64_t panelBytes = 0;            // status panel "taille"
    std::string gameLabel;                  // the game the driver names; empty: none named
    bool editable = false;                  // the format takes the PAK editing commands (the option decides)
    bool listsItself = false;               // the driver shows its own list (no root listing)
    std::optional<std::vector<DriverRow>> driverRows;  // that list, when the driver describes its rows
    // A scan's findings: the version-1 SKF file whose entries take new names
    // (empty: renaming is off) and the texts of a version-2 SKF file.
    std::string renamableSkf;
    std::string skfTitle, skfAuthor, skfUrl;
    // Set by the last steps of an open that found the archive damaged after
    // its reading (a folder tree past what the file allows): the outcome
    // made of this archive is this refusal, whatever the driver does after.
    std::optional<Refusal> refusal;

    bool IsOpen() const { return ArchiveFile != nullptr || source != nullptr; }
};

// A progress that shows nothing, for opens nobody watches.
foundation::Progress* SilentProgress();

struct OpenRequest {
    std::filesystem::path path;
    foundation::Progress* progress = SilentProgress();  // never null
    foundation::Prompter* prompter = nullptr;  // may be null: no questions can be asked
};

class OpenOutcome {
public:
    OpenOutcome(OpenArchive archive) : state_(Settled(std::move(archive))) {}
    OpenOutcome(Refusal refusal) : state_(std::move(refusal)) {}
    bool ok() const { return state_.index() == 0; }
    OpenArchive& archive() { return std::get<0>(state_); }
    const Refusal& refusal() const { return std::get<1>(state_); }

private:
    using State = std::variant<OpenArchive, Refusal>;
    static State Settled(OpenArchive&& archive) {
        if (archive.refusal) return State(std::in_place_index<1>, std::move(*archive.refusal));
        return State(std::in_place_index<0>, std::move(archive));
    }
    State state_;
};

using OpenProc = OpenOutcome (*)(const OpenRequest&);

}  // namespace cvc::drivers

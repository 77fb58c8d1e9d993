#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::drivers {

// The PAK editors. Each one writes a complete new file beside the archive and
// renames it over the archive only once it is whole, so a failure at any step
// leaves the archive as it was; the failure comes back as an error whose text
// key says it all (only ERR001 carries its reason as detail) and nothing is
// shown. Entries are addressed by their index in
// the directory (an opened PAK entry carries it in DataX). The callers reopen
// the archive with OpenQPACK afterwards.
//
// Entry names: 1 to 55 bytes (CREQPK when longer), folders separated by "/",
// no "\", no empty folder part and no part "." or ".." (CRE908 / ADD910),
// which would be extracted as its folder or the one above. A name already in
// the directory, compared exactly, is CRE903. A missing source file is ERR201.
// A directory the editors cannot rewrite safely (data overlapping the header
// or the directory) is ERR203; a write that fails is ERR001 with the reason.
// An archive the user may not write (no permission, a read-only medium, or a
// file without any write permission) is refused with ERR001 before anything
// is written; the rewritten file keeps the archive's mode and, where the
// system allows, its owner and group.

// Writes a new PAK at `destination` holding `source` as its one entry, named
// `entryName` without the blanks at its ends (foundation::TrimTypedName); a
// name that is then empty, or that has an empty, "." or ".." part, is CRE908.
foundation::Status CreatePAK(const std::filesystem::path& destination, const std::filesystem::path& source,
                             const std::string& entryName);

// Appends `source` as a new entry; its data goes where the directory was and
// the directory, one record longer, follows it. Adding the archive to itself
// is refused (ADD910).
foundation::Status AddFileToPAK(const std::filesystem::path& pak, const std::filesystem::path& source,
                                const std::string& entryName);

// Many files in one rewrite: with `createNew` a new PAK at `pak` holding
// them, otherwise the archive at `pak` with them appended. A file that cannot
// go in (a refused or duplicate name, a missing source, the archive itself)
// is left out and reported with its key; the others are written together, and
// a failed write leaves the old file as it was. A new archive needs at least
// one file that goes in (CRE908 otherwise, nothing written). `adding` hears
// of each addition (by index) as its bytes are copied in.
struct PakAddition {
    std::filesystem::path source;
    std::string entryName;
};
struct PakBatchReport {
    std::vector<std::size_t> added;                             // indexes into the additions
    std::vector<std::pair<std::size_t, std::string>> refused;  // index and text key
};
foundation::Result<PakBatchReport> WritePAKWithAdditions(const std::filesystem::path& pak,
                                                         const std::vector<PakAddition>& additions, bool createNew,
                                                         foundation::Progress* progress = nullptr,
                                                         const std::function<void(std::size_t)>& adding = {});

// An entry as the caller listed it when the archive was opened. The file may
// have changed since (another window, another program): an edit goes ahead
// only while the record at `index` still holds this name, position and
// length, and is refused with ERR203 otherwise, before anything is written.
//
// Two edits of one archive at once (two windows, two instances) take turns:
// each editor holds an advisory lock on the archive from its read to its
// rename, and the one that waited reads what the other wrote. A program that
// takes no lock and writes or replaces the archive meanwhile makes the edit
// refused with the same ERR203 ("has changed since it was opened"): the
// path must still name the very file that was read, with its size and time.
struct ListedRecord {
    std::size_t index = 0;
    std::string name;  // as the reader stores it (StoredEntryName)
    std::int64_t position = 0;
    std::int64_t length = 0;
};

// Renames the entry at `directoryIndex` within its folder: `typedName` is the
// new file part (trimmed as foundation::TrimTypedName does, then blanks
// become "_"; "/" or "\" in it is refused with ADD910, an empty one with
// REN951, "." or ".." with REN954, and so is a whole new name that its folder
// makes no file name).
// Returns the entry's whole new name; a name another entry has is CRE903
// with that whole name as its detail, for the box that names it; so is a
// whole name over the limit (CREQPK).
foundation::Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex,
                                               const std::string& typedName);
foundation::Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed,
                                               const std::string& typedName);

// Rewrites the archive without the entry at `directoryIndex`: its data goes
// (unless another entry shares it) and the later data and positions close up.
foundation::Status RemovePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex,
                                  foundation::Progress* progress = nullptr);
foundation::Status RemovePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed,
                                  foundation::Progress* progress = nullptr);
// Several entries in one rewrite; the edit is refused whole (ERR203) when
// any of them is no longer where it was listed.
foundation::Status RemovePAKEntries(const std::filesystem::path& pak, const std::vector<ListedRecord>& listed,
                                    foundation::Progress* progress = nullptr);

// Runs after the new file is complete and just before it replaces the
// archive; a failing status stops the edit there. For tests that must
// interrupt an edit; empty by default.
using PakReplaceHook = std::function<foundation::Status(const std::filesystem::path& newFile)>;
void SetPakReplaceHook(PakReplaceHook hook);

// Names are Windows-1252 bytes: the bytes of a UTF-8 name, or PAK956 with the
// name as its detail when the code page has no byte for some of its
// characters (a '?' in their place would store another name).
foundation::Result<std::string> PakNameBytes(const std::string& utf8);
// The reason of PAK956 in the user's language, naming the characters of
// `name` (UTF-8) that cannot be stored (foundation::UnstorableCharacters).
std::string UnstorableReason(const std::string& name);

// The box of files left out because the archive holds their names (UTF-8):
// the headline says so and the entries are named.
foundation::Message TakenNamesMessage(const std::vector<std::string>& names);

}  // namespace cvc::drivers

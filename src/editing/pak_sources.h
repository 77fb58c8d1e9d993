#pragma once
// What goes into a PAK archive that the user creates or adds to: the files of
// a source folder (breadth first, optionally with its sub-folders) under
// entry names made of their relative paths.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/guarded_files.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::editing {

// The files of `folder`: first its own, then those of its sub-folders (only
// with `subFolders`), breadth first, each folder's names in name order.
// Relative paths use "\" between folders, as the names are stored raw; hidden
// files and folders (names starting with ".") are passed over, and so is
// `skip` (the archive being written, when it lies in the folder).
struct SourceFile {
    std::filesystem::path path;
    std::string relative;  // Windows-1252 bytes, "\" between folders
    // The relative path in UTF-8 when the code page cannot store some of its
    // characters: such a file cannot go in. Empty otherwise.
    std::string unstorable = {};
};
std::vector<SourceFile> WalkSourceFolder(const std::filesystem::path& folder, bool subFolders,
                                         const std::filesystem::path& skip = {});

// The entry name of a relative path below an archive folder: "\" becomes
// "/", letters lower case, blanks "_".
std::string PakEntryName(const std::string& relative, const std::string& archiveFolder = {});

// An archive folder as typed: "\" and "/" both separate, empty parts go; a
// "." or ".." part makes it refused (none).
std::optional<std::string> NormaliseArchiveFolder(const std::string& typed);

// A file as an archive names it: its name in Windows-1252, or its name in
// UTF-8 as `unstorable` when the code page cannot store it.
SourceFile NamedSource(const std::filesystem::path& file);

// What a creation or an addition did.
struct PakWriteSummary {
    std::size_t added = 0;
    std::vector<std::string> tooLong;   // relative paths left out: name over the limit
    std::vector<std::string> refused;   // entry names left out: already in the archive, unreadable
    std::int64_t archiveBytes = 0;
    double seconds = 0;
    std::vector<std::string> refusedKeys = {};  // why each of `refused` was left out (CRE903: the name is taken)
    // Names left out (UTF-8) because the code page cannot store some of
    // their characters (PAK956).
    std::vector<std::string> unstorable = {};
};

// Whether a new PAK may be written at `destination`: never over a file the
// open archive reads (`keep`), nor over the one file to be packed
// (`sourceFile`; empty for a folder, whose walk passes the destination over).
// The window asks it before anything is closed or asked.
foundation::Status CheckPakDestination(const std::filesystem::path& destination,
                                       const std::filesystem::path& sourceFile, const foundation::GuardedFiles& keep);

// A new PAK from the files of `folder`. An existing destination is replaced
// only once the new archive is complete; a folder with nothing to add leaves
// it as it was and gives an error.
foundation::Result<PakWriteSummary> CreatePakFromFolder(const std::filesystem::path& destination,
                                                        const std::filesystem::path& folder, bool subFolders,
                                                        foundation::Progress* progress,
                                                        const foundation::GuardedFiles& keep = {});
// A new PAK holding one file under its own name, case and blanks kept. A
// name over the limit is CREQPK with that name (Windows-1252) as its detail,
// a name the code page cannot store PAK956 with the name (UTF-8); nothing is
// written.
foundation::Result<PakWriteSummary> CreatePakFromFile(const std::filesystem::path& destination,
                                                      const std::filesystem::path& source,
                                                      const foundation::GuardedFiles& keep = {});
// Files added to an existing PAK below `archiveFolder` ("" for the root): one
// file, or the files of a folder. A file whose whole entry name, folder
// included, is over the limit is left out and listed in `tooLong` under that
// name, one whose name the code page cannot store in `unstorable`; when
// nothing is left to add the archive is not touched.
foundation::Result<PakWriteSummary> AddToPak(const std::filesystem::path& pak, const std::filesystem::path& source,
                                             bool sourceIsFolder, bool subFolders, const std::string& archiveFolder,
                                             foundation::Progress* progress);

// The box of one file left out: the headline, the file's name (UTF-8) and
// the reason, each in the user's language (for PAK956 the characters that
// cannot be stored named).
foundation::Message LeftOutMessage(const std::string& headlineKey, const std::string& name,
                                   const std::string& reasonKey);

// Tells the user what an addition from `source` left out and why, each
// reason in its headline and the entry named; nothing when all went in.
void ReportAddition(const foundation::Result<PakWriteSummary>& added, const std::filesystem::path& source,
                    foundation::Prompter& prompter);

// Elapsed time in tenths of a second: "0.4", "3", "12.7".
std::string ElapsedText(double seconds);

// The summary box of a creation from a folder.
foundation::Message CreationSummaryMessage(const PakWriteSummary& summary, const std::filesystem::path& destination);

}  // namespace cvc::editing

#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "drivers/zip_bridge.h"
#include "foundation/result.h"

namespace cvc::drivers {

// The ZIP family (ZIP, PK3, CRF, GRO, RVI, RVM, RVR, MGZ, VL2 and ZIP-based
// PAC files). The listing reads the central directory itself; the entries'
// data is read through libzip: the open archive holds no file, and each
// entry's Offset is its own index in the
// sorted table. The archive's entry source keeps, for each entry, the index
// of its record in the central directory: entries are reached by that
// index, never by name, so entries of the same name stay apart. Folder keys
// of the tree are upper-cased, so folders that differ only in case share one
// node.
OpenOutcome OpenZIP(const OpenRequest& request);

// The archive's entries in directory order (folder records left out), with
// their directory index in Offset; progress moves from 0 to 15.
foundation::Result<std::vector<ArchiveEntry>> ListZip(const std::filesystem::path& path,
                                                      foundation::Progress* progress);

DriverInfo InfoPkwareZIP();

// The central-directory record of entry `index` of an archive that OpenZIP
// opened; nothing for any other archive or index.
std::optional<std::uint64_t> ZipRecordOf(const OpenArchive& archive, std::size_t index);

// Takes entry `index` of the open archive out into a fresh file of the
// private temporary folder and returns that file's path; the caller deletes
// it when done. A failure (no such entry, no or a wrong password, a method
// the library cannot decode, damaged data) leaves no file and says why in
// the error's detail. Encrypted entries ask for a password through
// `prompter` (may be null: the entry is then skipped).
foundation::Result<std::filesystem::path> ExtractZipEntry(const OpenArchive& archive, std::size_t index,
                                                          foundation::Prompter* prompter);

// What a many-entry extraction did.
struct ZipExtractReport {
    struct Failure {
        std::string entryName;  // raw stored name
        bool utf8 = false;      // the name is marked as UTF-8
        ZipFailure reason = ZipFailure::None;
        std::string detail;
    };
    std::size_t done = 0;     // entries written
    std::size_t failed = 0;   // entries not written, skipped ones included
    std::size_t skipped = 0;  // encrypted entries passed over after an empty password answer
    std::int64_t bytes = 0;   // bytes of the entries written
    bool stopped = false;     // the stop button ended the loop early
    std::vector<Failure> failures;
    std::vector<std::string> renamed;  // "name -> numbered name"
};

// Every entry of the open archive into `target`, keeping the stored folders
// (through SafeRelativeName and TargetFolder, so nothing lands outside
// `target`, not even through a link inside it). Existing files are
// replaced; a second entry that would land on a file written in this run
// gets a numbered name. Tests the stop flag after each entry and clears it
// when it ends the loop.
ZipExtractReport ExtractZipAll(const OpenArchive& archive, const std::filesystem::path& target,
                               foundation::Progress& progress, foundation::Prompter* prompter,
                               const EntryStarted& started = {});

// The entries of one folder of the tree and its sub-folders ("/" between
// parts, no trailing "/"; compared without regard to case) into `target`:
// the folder's own entries go into `target` itself, those of its sub-folders
// into matching sub-folders. An empty folder means the whole archive, as
// ExtractZipAll (which can be stopped); a folder's loop cannot.
ZipExtractReport ExtractZipFolder(const OpenArchive& archive, const std::string& folder,
                                  const std::filesystem::path& target, foundation::Progress& progress,
                                  foundation::Prompter* prompter, const EntryStarted& started = {});

}  // namespace cvc::drivers

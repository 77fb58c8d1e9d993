#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "foundation/guarded_files.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::foundation {
class TargetFolder;
}

namespace cvc::drivers {

struct OpenArchive;

// What an extraction run did, whichever way the entries were written.
// Counts say what was written and what was not.
struct ExtractSummary {
    std::size_t files = 0;    // entries written in full
    std::size_t failed = 0;   // entries that could not be written
    std::int64_t bytes = 0;   // bytes written
    double seconds = 0;
    bool stopped = false;
    // Why the run ended by itself before its last entry (a full disk), and
    // how many entries it did not try; empty and 0 for a whole run.
    std::string halted;
    std::size_t notTried = 0;
    std::vector<std::string> renamed;   // "name -> numbered name"
    std::vector<std::string> kept;      // files already there, left as they were
    // "name: reason", entries not written: `failures` with the reason the
    // system or a library gave (an errno), `refusals` with the program's own.
    std::vector<std::string> failures;
    std::vector<std::string> refusals;
    std::filesystem::path folder;       // where the files went (empty: not told)
    bool AnyMatched() const { return files + failed + kept.size() > 0; }
    // An entry not written: a reason that carries the system's error number
    // is the system's; any other is the program's own.
    void Failed(std::string line, const foundation::Error& error) {
        ++failed;
        (error.code != 0 ? failures : refusals).push_back(std::move(line));
    }
};

// How one entry is written: the bar that moves with the copy (may be null),
// the piece size of buffered copies (the BufferLen setting when 0), who
// answers questions such as passwords (may be null: nobody can be asked),
// and whose stop button ends the copy midway (may be null: the entry is
// written whole). A stopped copy fails with StoppedCopy.
struct EntryCopy {
    foundation::Progress* progress = nullptr;
    std::size_t bufferLen = 0;
    foundation::Prompter* prompter = nullptr;
    foundation::Progress* stopper = nullptr;
};

using foundation::FileStamp;

// A folder that the archive records by itself (a ZIP folder record), which
// extraction makes even when no entry lies in it.
struct FolderRecord {
    std::string name;  // "/" or "\" between parts, without a separator at its end
    bool utf8 = false;
    bool slashOnly = false;  // as ArchiveEntry::SlashOnly
    FileStamp stamp;
};

// Where the bytes of an archive's entries come from. Extraction, preview,
// drag-out and open-with read entries only through the source of the
// archive value; a driver whose entries are not plain ranges of its file
// sets its own.
class EntrySource {
public:
    virtual ~EntrySource() = default;

    // Writes the entry's bytes to a new file at `target` (nothing is there
    // yet). A failure may leave a partial file; the caller removes it. The
    // default creates the file (never through a link) and calls WriteInto.
    virtual foundation::Status Write(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                     const std::filesystem::path& target, const EntryCopy& how);

    // Writes the entry's bytes into `out`, a new empty file open for writing.
    // Nothing: the source writes only by path (Write).
    virtual std::optional<foundation::Status> WriteInto(const OpenArchive&, const foundation::ArchiveEntry&,
                                                        foundation::BinaryFile& /*out*/, const EntryCopy&) {
        return std::nullopt;
    }

    // The entry's bytes in memory. The default writes a temporary copy and
    // reads it back; an entry larger than `limit` is refused.
    virtual foundation::Result<std::string> Read(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                 std::int64_t limit, foundation::Prompter* prompter);

    // The mode and time the archive keeps for the entry's file; nothing
    // where the format keeps none.
    virtual FileStamp StampOf(const OpenArchive&, const foundation::ArchiveEntry&) const { return {}; }
    // The folders the archive records by themselves.
    virtual const std::vector<FolderRecord>& Folders() const;

    // Many entries in a row: a source may keep what it opened until the run
    // ends.
    virtual void BeginRun(const OpenArchive&) {}
    virtual void EndRun() {}
};

// The default: ranges of the archive's file at Offset, copied inside the
// kernel where the system can, else through a buffer.
class FileRangeSource : public EntrySource {
public:
    std::optional<foundation::Status> WriteInto(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                foundation::BinaryFile& out, const EntryCopy& how) override;
    foundation::Result<std::string> Read(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                         std::int64_t limit, foundation::Prompter* prompter) override;
};

// The archive's own source, or the default one.
EntrySource& SourceOf(const OpenArchive& archive);

// The entry's bytes into `out` (a new empty file open for writing) through
// the archive's source; a source that writes only by path writes a private
// temporary copy first.
foundation::Status WriteEntryInto(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                  foundation::BinaryFile& out, const EntryCopy& how);

// Keeps `folder` from replacing the files a run over the entries of
// `archive` reads: an archive extracted into its own folder may hold an entry
// of its own name.
void ProtectArchiveFiles(foundation::TargetFolder& folder, const OpenArchive& archive);

// The same files, for a command that writes one file the user names while
// `archive` is open: GuardedFiles::Check refuses them.
foundation::GuardedFiles ArchiveFiles(const OpenArchive& archive);

// A run of many entries of one archive: begun on construction, ended on
// destruction.
class EntryRun {
public:
    explicit EntryRun(const OpenArchive& archive);
    ~EntryRun();
    EntryRun(const EntryRun&) = delete;
    EntryRun& operator=(const EntryRun&) = delete;

private:
    EntrySource& source_;
};

// Copies `length` bytes of `source` from `offset` (0-based) to the target's
// current position. The copy is refused before anything is written when the
// source does not hold the whole range; the target must end exactly `length`
// bytes past where it started. With `progress` the bar moves with the copy;
// with `stop` a stop ends it between pieces.
foundation::Status ExtractToFile(foundation::BinaryFile& source, foundation::BinaryFile& target, std::int64_t offset,
                                 std::int64_t length, foundation::Progress* progress = nullptr,
                                 std::size_t bufferLen = 0, foundation::CopyStop* stop = nullptr);

}  // namespace cvc::drivers

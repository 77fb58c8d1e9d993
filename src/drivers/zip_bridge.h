#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drivers/zip_directory.h"
#include "drivers/zip_result.h"
#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

struct zip;

namespace cvc::drivers {

// The password answers of one archive. The password that worked is used
// again; an empty or cancelled answer skips the encrypted entries of the
// request in hand (one command) without asking again, and the next request
// asks again. Opening another archive starts afresh.
class ZipPasswords {
public:
    // Forgets everything when `archivePath` is not the archive of the answers so far.
    void UseArchive(const std::string& archivePath);
    void Reset(const std::string& archivePath);
    // A new command: a skip answered earlier no longer holds.
    void BeginRequest() { skip_ = false; }

    // The password for an encrypted entry as the user typed it (UTF-8): the
    // one that worked last, or a new answer from the prompter. Nothing when
    // the user declines. `again`: the answer given last for this entry did
    // not open it, which the box says.
    std::optional<std::string> PasswordFor(const std::string& entryName, bool utf8Name, foundation::Prompter* prompter,
                                           bool again = false);
    // The password failed: the next entry asks again.
    void Rejected() {
        password_.reset();
        confirmed_.reset();
    }
    // The forms of the password to try (ZipPasswordBytes), the one that
    // has taken an entry out first.
    std::vector<std::string> Forms() const;
    // `bytes` took an entry out whole: they are the password's right form,
    // and data that fails under them is damaged.
    void Confirmed(const std::string& bytes) { confirmed_ = bytes; }
    bool IsConfirmed(const std::string& bytes) const { return confirmed_ && *confirmed_ == bytes; }

private:
    std::string archive_;
    std::optional<std::string> password_;
    std::optional<std::string> confirmed_;
    bool skip_ = false;
};

// The bytes a writer may have encrypted with when the user typed `typed`:
// its UTF-8 bytes (what writers on Linux use), then its Windows-1252 bytes
// (what writers on Windows use) when every character has one there and
// they differ.
std::vector<std::string> ZipPasswordBytes(const std::string& typed);

// The answers of the archive the user works with now.
ZipPasswords& CurrentZipPasswords();

class ZipFileWindow;

// What the listing showed of an entry, checked again when it is taken out:
// the file may have changed since.
struct ZipListedEntry {
    const std::string* name = nullptr;  // as the listing kept it
    bool utf8 = false;
    ZipRecordPlace place;
};

// A ZIP archive opened through libzip, read only.
class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&& other) noexcept;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The library reads the file with `patches` laid over it (the listing's,
    // for a directory it would refuse), unless the file no longer holds what
    // they replace.
    static foundation::Result<ZipReader> Open(const std::filesystem::path& path,
                                              const std::vector<ZipPatch>& patches = {});

    // Records of the central directory, folder records included.
    std::uint64_t RecordCount() const;

    // Names and uncompressed sizes in directory order, read through the
    // library (for directories the own reader cannot follow); folder
    // records (names ending in "/") are left out. Offset holds the record's
    // directory index. Progress moves from 0 to 15.
    foundation::Result<std::vector<foundation::ArchiveEntry>> List(foundation::Progress* progress) const;

    // Writes the record's uncompressed bytes into `out`. An encrypted entry
    // that a password answer fails on is tried again with the next answer.
    // With `listed` the record must still hold the listed name, or it is
    // not the entry that was listed, and a local header must start where
    // the listing found its offset. An empty entry must have the checksum of
    // nothing. With `stop` a stop ends the copy midway (code ECANCELED). On
    // failure the caller removes the file.
    ZipExtractResult ExtractTo(std::uint64_t index, foundation::BinaryFile& out, ZipPasswords& passwords,
                               foundation::Prompter* prompter, const ZipListedEntry* listed = nullptr,
                               foundation::CopyStop* stop = nullptr);

private:
    ::zip* archive_ = nullptr;
    ZipFileWindow* file_ = nullptr;  // the library's source; lives as long as archive_
};

// The library's version text.
std::string GetUnzipVersion();

// The prompt of the password box.
inline constexpr const char* kZipPasswordPrompt = "Please Enter The Password!";

}  // namespace cvc::drivers

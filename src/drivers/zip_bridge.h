#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

struct zip;

namespace cvc::drivers {

// Why one entry could not be taken out of a ZIP archive.
enum class ZipFailure {
    None,
    NotFound,           // no entry under that name
    PasswordSkipped,    // encrypted, and the user gave no password for this archive
    WrongPassword,      // the password given does not decrypt the entry
    UnsupportedMethod,  // a compression or encryption method the library cannot decode
    Damaged,            // the entry's data cannot be read back intact
    WriteFailed,        // the output file could not be written
};

struct ZipExtractResult {
    ZipFailure failure = ZipFailure::None;
    std::string detail;
    bool ok() const { return failure == ZipFailure::None; }
};

// The password answers of one archive. An empty answer skips every
// encrypted entry of that archive without asking again; opening another
// archive starts afresh.
class ZipPasswords {
public:
    // Forgets everything when `archivePath` is not the archive of the answers so far.
    void UseArchive(const std::string& archivePath);
    void Reset(const std::string& archivePath);

    // The password for an encrypted entry: the one that worked last, or a new
    // answer from the prompter. Nothing when the user declines.
    std::optional<std::string> PasswordFor(const std::string& entryName, foundation::Prompter* prompter);
    void Rejected() { password_.reset(); }

private:
    std::string archive_;
    std::optional<std::string> password_;
    bool skip_ = false;
};

// The answers of the archive the user works with now.
ZipPasswords& CurrentZipPasswords();

// A ZIP archive opened through libzip, read only.
class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&& other) noexcept;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    static foundation::Result<ZipReader> Open(const std::filesystem::path& path);

    // Records of the central directory, folder records included.
    std::uint64_t RecordCount() const;

    // Names (raw bytes, as entry names are stored) and uncompressed sizes in
    // directory order; folder records (names ending in "/") are left out.
    // Offset holds the record's directory index. Progress moves from 0 to 15.
    foundation::Result<std::vector<foundation::ArchiveEntry>> List(foundation::Progress* progress) const;

    // The directory index of the first record whose stored name is `storedName`.
    std::optional<std::uint64_t> Find(const std::string& storedName);

    // Writes the record's uncompressed bytes to `target`; on failure no file
    // is left at `target`.
    ZipExtractResult ExtractTo(std::uint64_t index, const std::filesystem::path& target, ZipPasswords& passwords,
                               foundation::Prompter* prompter);

private:
    ::zip* archive_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> byName_;
    bool indexed_ = false;
};

// The library's version text.
std::string GetUnzipVersion();

// The prompt of the password box.
inline constexpr const char* kZipPasswordPrompt = "Please Enter The Password!";

}  // namespace cvc::drivers

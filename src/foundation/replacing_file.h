#pragma once
// A file written whole beside its target and renamed over it only when
// complete, so that a failure at any point leaves the target as it was.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::foundation {

class ReplacingFile {
public:
    // Creates the temporary file in the target's folder; `ok()` tells whether
    // that worked, `error()` why not.
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();  // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return !failed_; }
    const Error& error() const { return error_; }
    const std::filesystem::path& TemporaryPath() const { return temp_; }

    bool Write(std::string_view bytes);
    // Flushes, gives the file the target's permissions when the target exists
    // (else the usual ones for a new file), renames it over the target.
    // With `sync` the data reaches the disk before the rename.
    Status Commit(bool sync = true);

private:
    void Fail(const std::string& what);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    Error error_;
};

// Writes `bytes` as the whole new content of `target` through a ReplacingFile.
Status ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, bool sync = true);

}  // namespace cvc::foundation

#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::drivers {

// A new file written beside its target under a name of its own, flushed and
// renamed over the target by Commit; removed again when Commit never ran or
// failed, so the target is either the old file or the whole new one.
// Failures come back as ERR001 with the reason.
class FileRewrite {
public:
    // A target reached through a symbolic link is rewritten where it lies,
    // so the link stays a link.
    explicit FileRewrite(const std::filesystem::path& target);
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    foundation::Status Begin();
    foundation::Status Append(std::string_view bytes);
    // Copies `length` bytes of `source` from `from` to the end of the new file.
    foundation::Status AppendRange(foundation::BinaryFile& source, std::int64_t from, std::int64_t length,
                                   foundation::Progress* progress, int first, int last);
    foundation::Status Patch(std::int64_t at, std::string_view bytes);
    std::int64_t Written() const { return written_; }

    // `beforeReplace` runs on the complete new file just before the rename;
    // a failing status stops there.
    using ReplaceCheck = std::function<foundation::Status(const std::filesystem::path& newFile)>;
    foundation::Status Commit(const ReplaceCheck& beforeReplace = {});

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    foundation::BinaryFile file_;
    std::int64_t written_ = 0;
};

}  // namespace cvc::drivers

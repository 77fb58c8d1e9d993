/*
 * Builds the replacement for a file in a temporary file and swaps it in with a single rename.
 * Begin has to succeed first, since it creates and opens the temporary; Append and AppendRange
 * then extend it at written_, and Patch overwrites bytes at a given place. Commit ends the
 * writing, and while temp_ is non-empty the destructor removes the file it names.
 */
#include "drivers/file_rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/block_copy.h"

namespace cvc::drivers {

using foundation::BinaryFile;
using foundation::Error;
using foundation::Status;

namespace {

Error WriteError(const std::string& what) { return Error{"ERR001", what}; }

}  // namespace

FileRewrite::FileRewrite(const std::filesystem::path& target) : target_(target) {
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        // A rename onto the link would replace the link itself, so the path it resolves to is
        // used.
        auto real = std::filesystem::canonical(target, ec);
        if (!ec) target_ = real;
    }
}

FileRewrite::~FileRewrite() {
    file_.Close();
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

Status FileRewrite::Begin() {
    // The same directory keeps both names on one file system, which rename needs; mkstemp
    // overwrites the X's in place, hence the writable, NUL-terminated copy.
    std::string pattern = target_.string() + ".cvc4-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return WriteError("cannot create a file beside " + target_.string());
    ::close(fd);
    temp_ = name.data();
    auto opened = BinaryFile::Open(temp_, BinaryFile::Mode::Create);
    if (!opened) return WriteError("cannot open " + temp_.string());
    file_ = std::move(opened.value());
    return Status::Ok();
}

Status FileRewrite::Append(std::string_view bytes) {
    if (!file_.WriteAt(written_, bytes.data(), bytes.size())) return WriteError("cannot write " + temp_.string());
    written_ += static_cast<std::int64_t>(bytes.size());
    return Status::Ok();
}

Status FileRewrite::AppendRange(BinaryFile& source, std::int64_t from, std::int64_t length,
                                foundation::Progress* progress, int first, int last) {
    if (length <= 0) return Status::Ok();
    Status s = progress ? foundation::CopyBlockProgress(source, from, length, file_, written_, first, last, *progress)
                        : foundation::CopyBlock(source, from, length, file_, written_);
    if (!s) return s;
    written_ += length;
    return Status::Ok();
}

// Leaves written_ alone, so a patch reaching past Written() would be overwritten by the next
// Append.
Status FileRewrite::Patch(std::int64_t at, std::string_view bytes) {
    if (!file_.WriteAt(at, bytes.data(), bytes.size())) return WriteError("cannot write " + temp_.string());
    return Status::Ok();
}

Status FileRewrite::Commit(const ReplaceCheck& beforeReplace) {
    bool flushed = file_.Flush();
    file_.Close();
    if (!flushed) return WriteError("cannot write " + temp_.string());
    // The new file takes the target's permissions, or those of any new file
    // when there was none (mkstemp made it private).
    std::error_code ec;
    auto perms = std::filesystem::status(target_, ec).permissions();
    if (ec || perms == std::filesystem::perms::unknown) {
        // The mask can only be read by setting it, so it is put back at once; 022 gives 0666 &
        // ~022 = 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        perms = static_cast<std::filesystem::perms>(0666 & ~mask);
    }
    std::filesystem::permissions(temp_, perms, ec);
    if (beforeReplace) {
        if (Status s = beforeReplace(temp_); !s) return s;
    }
    std::filesystem::rename(temp_, target_, ec);
    if (ec) return WriteError("cannot replace " + target_.string() + ": " + ec.message());
    // After the rename the temporary name is gone, and the destructor has nothing to remove.
    temp_.clear();
    return Status::Ok();
}

}  // namespace cvc::drivers

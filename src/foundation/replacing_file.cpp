#include "foundation/replacing_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace cvc::foundation {

namespace {

constexpr int kMostLinks = 40;  // as the system's own limit on a path

// Where a chain of symbolic links ends, even when its last link leads to a
// file that does not exist yet (that file is then created).
Result<std::filesystem::path> FollowLinks(std::filesystem::path path) {
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const auto next = std::filesystem::read_symlink(path, ec);
        if (ec) return Error{"", "cannot follow the link " + path.string() + ": " + ec.message()};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return Error{"", "cannot follow the link " + path.string() + ": " + std::strerror(ELOOP)};
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)), destination_(target_) {
    auto followed = FollowLinks(target_);
    if (!followed) {
        failed_ = true;
        error_ = followed.error();
        return;
    }
    destination_ = *followed;
    // Renaming over a file needs only its folder to be writable, so the
    // file's own permission is asked first.
    struct stat st {};
    if (::stat(destination_.c_str(), &st) == 0) {
        if (::access(destination_.c_str(), W_OK) != 0) {
            Fail("cannot write " + destination_.string());
            return;
        }
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            Fail("cannot write " + destination_.string(), "the file is write-protected");
            return;
        }
    }
    const auto folder = FolderOf(destination_);
    std::string pattern = (folder / ("." + destination_.filename().string().substr(0, 200) + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot create a file in " + folder.string());
        return;
    }
    temp_ = name.data();
    // Writers name their file in their failures: the user knows the file
    // being replaced, not the hidden one that takes its place.
    out_ = BinaryFile::Adopt(fd, destination_, true);
}

ReplacingFile::~ReplacingFile() {
    out_.Close();
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::Fail(const std::string& what) { Fail(what, std::strerror(errno)); }

void ReplacingFile::Fail(const std::string& what, const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    error_ = Error{"", what + ": " + reason};
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (!ok() || !out_.IsOpen()) return false;
    if (!out_.Write(bytes.data(), bytes.size())) {
        Fail("cannot write " + destination_.string());
        return false;
    }
    return true;
}

Status ReplacingFile::Commit(bool sync) {
    if (!ok() || !out_.IsOpen()) return error_;
    const int fd = out_.Descriptor();
    struct stat existing {};
    mode_t mode = 0666;
    if (::stat(destination_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
        // The owner goes first: a change of owner may clear permission bits.
        // Where the system refuses the owner, the group alone may still go.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd, mode) != 0) Fail("cannot set the permissions of " + destination_.string());
    if (ok() && sync && !out_.Flush()) Fail("cannot write " + destination_.string());
    if (!out_.Close() && ok()) Fail("cannot write " + destination_.string());
    if (ok() && ::rename(temp_.c_str(), destination_.c_str()) != 0) Fail("cannot replace " + destination_.string());
    if (!ok()) return error_;
    committed_ = true;
    return {};
}

Status ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, bool sync) {
    ReplacingFile file(target);
    if (!file.Write(bytes)) return file.error();
    return file.Commit(sync);
}

Result<std::string> ReadForRewrite(const std::filesystem::path& path) {
    std::error_code ec;
    const auto state = std::filesystem::status(path, ec);
    if (state.type() == std::filesystem::file_type::not_found) return std::string();
    if (ec) return Error{"", "cannot read " + path.string() + ": " + ec.message()};
    if (state.type() == std::filesystem::file_type::directory)
        return Error{"", "cannot read " + path.string() + ": " + std::strerror(EISDIR)};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"", "cannot read " + path.string() + ": " + std::strerror(errno)};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return Error{"", "cannot read " + path.string() + ": " + std::strerror(errno)};
    return bytes.str();
}

RewriteLock::RewriteLock(const std::filesystem::path& file) {
    auto followed = FollowLinks(file);
    const auto folder = FolderOf(followed ? *followed : file);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = Error{"", "cannot lock " + folder.string() + ": " + std::strerror(errno)};
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error_ = Error{"", "cannot lock " + folder.string() + ": " + std::strerror(errno)};
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

RewriteLock::~RewriteLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace cvc::foundation

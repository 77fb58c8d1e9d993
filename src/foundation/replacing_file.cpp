#include "foundation/replacing_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace cvc::foundation {

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + target_.filename().string().substr(0, 200) + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        Fail("cannot create a file in " + folder.string());
        return;
    }
    temp_ = name.data();
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    error_ = Error{"", what + ": " + std::strerror(errno)};
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (!ok() || fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail("cannot write " + target_.string());
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Status ReplacingFile::Commit(bool sync) {
    if (!ok() || fd_ < 0) return error_;
    struct stat existing {};
    mode_t mode = 0666;
    if (::stat(target_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd_, mode) != 0) Fail("cannot set the permissions of " + target_.string());
    if (ok() && sync && ::fsync(fd_) != 0) Fail("cannot write " + target_.string());
    if (ok() && ::close(fd_) != 0) Fail("cannot write " + target_.string());
    fd_ = -1;
    if (ok() && ::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace " + target_.string());
    if (!ok()) return error_;
    committed_ = true;
    return {};
}

Status ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, bool sync) {
    ReplacingFile file(target);
    if (!file.Write(bytes)) return file.error();
    return file.Commit(sync);
}

}  // namespace cvc::foundation

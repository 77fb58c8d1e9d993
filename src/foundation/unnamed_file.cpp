#include "foundation/unnamed_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/common.h"

namespace cvc::foundation {

namespace {

constexpr std::string_view kPrefix = ".cvc-";
constexpr std::string_view kSuffix = ".part";
constexpr int kTries = 8;

// An unnamed file is named through its /proc link; without /proc it could
// never get a name, so the hidden name is used from the start.
bool ProcLinks() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::string ProcLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the unnamed file `fd` as `name` in `dir`. Straight from the handle
// where the kernel lets the user who opened it do so (Linux 6.10 on; root
// always), which spares the walk through /proc; else through its /proc link.
int LinkUnnamed(int fd, int dir, const char* name) {
    static std::atomic<bool> fromHandle{true};
    if (fromHandle.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    }
    if (::linkat(AT_FDCWD, ProcLink(fd).c_str(), dir, name, AT_SYMLINK_FOLLOW) != 0) return errno;
    fromHandle.store(false, std::memory_order_relaxed);
    return 0;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The process id in a name TemporaryName made; false for any other name.
bool TemporaryOf(std::string_view name, pid_t& pid) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == name.size()) return false;
    long long id = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + (c - '0');
    }
    for (char c : name.substr(dash + 1))
        if (!IsHex(c)) return false;
    pid = static_cast<pid_t>(id);
    return id > 0;
}

}  // namespace

std::string TemporaryName() {
    return std::string(kPrefix) + std::to_string(::getpid()) + "-" + GetRandomHex() + std::string(kSuffix);
}

UnnamedFile::~UnnamedFile() {
    if (named_)
        Close();
    else
        Discard();
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : dir_(other.dir_), fd_(other.fd_), hidden_(std::move(other.hidden_)), named_(other.named_), lent_(other.lent_) {
    other.fd_ = -1;
    other.hidden_.clear();
}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
    if (this != &other) {
        if (named_)
            Close();
        else
            Discard();
        dir_ = other.dir_;
        fd_ = other.fd_;
        hidden_ = std::move(other.hidden_);
        named_ = other.named_;
        lent_ = other.lent_;
        other.fd_ = -1;
        other.hidden_.clear();
    }
    return *this;
}

void UnnamedFile::Close() {
    if (fd_ >= 0 && !lent_) ::close(fd_);
    fd_ = -1;
    lent_ = false;
}

void UnnamedFile::Discard() {
    if (!named_ && !hidden_.empty()) ::unlinkat(dir_, hidden_.c_str(), 0);
    hidden_.clear();
    Close();
}

int UnnamedFile::Create(int dir, mode_t mode) {
    Discard();
    dir_ = dir;
    named_ = false;
    if (ProcLinks()) {
        fd_ = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) return 0;
        // Any refusal (no such support on this file system, mostly) is
        // answered by the hidden name, which fails in its turn when the
        // folder cannot take a file at all.
    }
    for (int tries = 0; tries < kTries; ++tries) {
        std::string name = TemporaryName();
        fd_ = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            hidden_ = std::move(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int UnnamedFile::Name(const std::string& name) {
    if (fd_ < 0 || named_) return EBADF;
    if (hidden_.empty()) {
        if (const int code = LinkUnnamed(fd_, dir_, name.c_str()); code != 0) return code;
        named_ = true;
        return 0;
    }
    bool moved = ::renameat2(dir_, hidden_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        // A hard link never replaces either.
        if (::linkat(dir_, hidden_.c_str(), dir_, name.c_str(), 0) == 0) {
            ::unlinkat(dir_, hidden_.c_str(), 0);
            moved = true;
        } else if (errno == EEXIST) {
            return EEXIST;
        }
    }
    if (!moved) {
        // Neither (FAT through FUSE): the name is looked at just before.
        struct stat st {};
        if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        if (::renameat(dir_, hidden_.c_str(), dir_, name.c_str()) != 0) return errno;
    }
    hidden_.clear();
    named_ = true;
    return 0;
}

int UnnamedFile::Replace(const std::string& name, bool sync) {
    if (fd_ < 0 || named_) return EBADF;
    if (sync && ::fsync(fd_) != 0) return errno;
    if (hidden_.empty()) {
        // Only a name can be renamed over another.
        for (int tries = 0; hidden_.empty(); ++tries) {
            std::string temp = TemporaryName();
            const int code = LinkUnnamed(fd_, dir_, temp.c_str());
            if (code == 0)
                hidden_ = std::move(temp);
            else if (code != EEXIST || tries + 1 == kTries)
                return code;
        }
    }
    if (::renameat(dir_, hidden_.c_str(), dir_, name.c_str()) != 0) return errno;
    hidden_.clear();
    named_ = true;
    return 0;
}

void RemoveStaleTemporaries(int dir, std::unordered_set<std::string>* listed) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(listing)) {
        pid_t pid = 0;
        // EPERM from kill: the process runs, under another user.
        struct stat st {};
        if (TemporaryOf(e->d_name, pid) && pid != self && ::kill(pid, 0) != 0 && errno == ESRCH &&
            ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(fd, e->d_name, 0) == 0)
            continue;
        if (listed) listed->insert(e->d_name);
    }
    ::closedir(listing);
}

}  // namespace cvc::foundation

#include "foundation/replacing_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace cvc::foundation {

namespace {

constexpr int kMostLinks = 40;  // as the system's own limit on a path
constexpr std::string_view kAccessList = "system.posix_acl_access";
constexpr std::string_view kUserAttributes = "user.";
constexpr std::string_view kOurMark = ".cvc-";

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

// The machine's name as it may stand in a file name: a folder shared over
// the network may hold the hidden files of processes on other machines,
// whose process ids mean nothing here.
const std::string& MachineTag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return std::string("host");
        std::string out;
        for (const char* c = name; *c && out.size() < 32; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            out += plain ? *c : '_';
        }
        return out.empty() ? std::string("host") : out;
    }();
    return tag;
}

// ".<name>.cvc-<pid>-<machine>-" : what every hidden new file of ours starts
// with, six random characters following.
std::string HiddenPrefix(const std::filesystem::path& destination) {
    return "." + destination.filename().string().substr(0, 200) + std::string(kOurMark) +
           std::to_string(::getpid()) + "-" + MachineTag() + "-";
}

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string out;
    for (int i = 0; i < 6; ++i) out += kLetters[pick(random)];
    return out;
}

// The process whose hidden file this is, when it is one of ours made on this
// machine; 0 otherwise.
pid_t OwnerOfHidden(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    const std::string tail = "-" + MachineTag() + "-";
    const auto mark = name.rfind(kOurMark);
    if (mark == std::string::npos) return 0;
    const std::string rest = name.substr(mark + kOurMark.size());  // <pid>-<machine>-XXXXXX
    const auto digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos) return 0;
    if (rest.compare(digits, tail.size(), tail) != 0 || rest.size() != digits + tail.size() + 6) return 0;
    try {
        return static_cast<pid_t>(std::stol(rest.substr(0, digits)));
    } catch (...) {
        return 0;
    }
}

// A process killed while it wrote a file on a file system without nameless
// files leaves its hidden file behind; the first rewrite of this process in
// that folder removes those of processes that are gone. A process id still
// in use (perhaps by another program) keeps its file.
void RemoveLeftovers(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    static std::mutex guard;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!cleaned.insert({st.st_dev, st.st_ino}).second) return;
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = OwnerOfHidden(name);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat file {};
        if (::lstat(it->path().c_str(), &file) == 0 && S_ISREG(file.st_mode)) ::unlink(it->path().c_str());
    }
}

// Gives a nameless file the name `path`; fails with EEXIST when it is taken.
bool LinkNameless(int fd, const std::filesystem::path& path) {
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, the descriptor itself (which needs more privilege).
    if (errno != ENOENT) return false;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// The value of one extended attribute; nullopt with errno set on failure.
std::optional<std::string> ReadAttribute(const std::filesystem::path& file, const std::string& name) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;  // grew in between: ask again
    }
    return std::nullopt;
}

// The names of a file's extended attributes that go with its content: its
// access list and the user's own. Empty where the file system has none.
std::optional<std::vector<std::string>> AttributesToKeep(const std::filesystem::path& file) {
    std::string names;
    for (int tries = 0;; ++tries) {
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::listxattr(file.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || tries == 4) return std::nullopt;
    }
    std::vector<std::string> kept;
    for (std::size_t at = 0; at < names.size();) {
        const auto end = names.find('\0', at);
        const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (name == kAccessList || name.starts_with(kUserAttributes)) kept.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return kept;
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
        if (S_ISDIR(st.st_mode)) {
            Fail("cannot write " + destination_.string(), std::strerror(EISDIR));
            return;
        }
        // Renaming over a device or a pipe would put a plain file in its
        // place: /dev/null, for one, is not ours to replace.
        if (!S_ISREG(st.st_mode)) {
            Fail("cannot write " + destination_.string(), "not a regular file");
            return;
        }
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
    RemoveLeftovers(folder);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        nameless_ = true;
        temp_ = "/proc/self/fd/" + std::to_string(fd);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without nameless files (FUSE, network shares).
        std::string pattern = (folder / (HiddenPrefix(destination_) + "XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) temp_ = name.data();
    }
    if (fd < 0) {
        Fail("cannot create a file in " + folder.string());
        return;
    }
    // Writers name their file in their failures: the user knows the file
    // being replaced, not the hidden one that takes its place.
    out_ = BinaryFile::Adopt(fd, destination_, true);
}

ReplacingFile::~ReplacingFile() {
    out_.Close();
    if (!committed_ && !nameless_ && !temp_.empty()) ::unlink(temp_.c_str());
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

bool ReplacingFile::PutInPlace(int fd, bool replaces) {
    if (!nameless_) {
        if (::rename(temp_.c_str(), destination_.c_str()) == 0) return true;
        Fail("cannot replace " + destination_.string());
        return false;
    }
    // A new file takes its name at once. One that replaces another, or a new
    // one whose name was taken meanwhile, gets a hidden name first and is
    // renamed over the file, which no link can do.
    if (!replaces) {
        if (LinkNameless(fd, destination_)) return true;
        if (errno != EEXIST) {
            Fail("cannot write " + destination_.string());
            return false;
        }
    }
    const auto folder = FolderOf(destination_);
    std::filesystem::path hidden;
    for (int tries = 0;; ++tries) {
        hidden = folder / (HiddenPrefix(destination_) + RandomSuffix());
        if (LinkNameless(fd, hidden)) break;
        if (errno != EEXIST || tries == 100) {
            Fail("cannot replace " + destination_.string());
            return false;
        }
    }
    if (::rename(hidden.c_str(), destination_.c_str()) == 0) return true;
    Fail("cannot replace " + destination_.string());
    ::unlink(hidden.c_str());
    return false;
}

Status ReplacingFile::Commit(bool sync) {
    if (!ok() || !out_.IsOpen()) return error_;
    const int fd = out_.Descriptor();
    struct stat existing {};
    mode_t mode = 0666;
    const bool replaces = ::stat(destination_.c_str(), &existing) == 0;
    if (replaces) {
        if (!S_ISREG(existing.st_mode)) {
            Fail("cannot write " + destination_.string(),
                 S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : "not a regular file");
            return error_;
        }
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
    if (::fchmod(fd, mode) != 0) {
        // A file system without permissions of its own (a FAT stick) refuses
        // any change and gives every file the same mode: the new file then
        // grants what the old one did.
        const int why = errno;
        struct stat now {};
        const bool noPermissions = why == ENOSYS || why == EOPNOTSUPP || why == EPERM;
        if (!noPermissions || ::fstat(fd, &now) != 0 || (replaces && (now.st_mode & 07777) != mode)) {
            errno = why;
            Fail("cannot set the permissions of " + destination_.string());
        }
    }
    if (ok() && replaces) {
        // The mode's group bits are the access list's mask: the list must
        // come along, or its named users lose their access and the group
        // gains the mask's. A list the new file got from its folder's
        // default goes, so that the rewrite grants nobody more.
        const auto names = AttributesToKeep(destination_);
        if (!names) Fail("cannot read the attributes of " + destination_.string());
        bool hadList = false;
        for (const auto& name : names ? *names : std::vector<std::string>{}) {
            if (!ok()) break;
            hadList |= name == kAccessList;
            const auto value = ReadAttribute(destination_, name);
            if (!value) {
                if (errno != ENODATA) Fail("cannot read the attributes of " + destination_.string());
                continue;
            }
            if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0)
                Fail(name == kAccessList ? "cannot copy the access list of " + destination_.string()
                                         : "cannot copy the attributes of " + destination_.string());
        }
        if (ok() && !hadList && ::fremovexattr(fd, std::string(kAccessList).c_str()) != 0 && errno != ENODATA &&
            errno != ENOTSUP)
            Fail("cannot set the access list of " + destination_.string());
    }
    if (ok() && (sync || replaces) && !out_.Flush()) Fail("cannot write " + destination_.string());
    // A nameless file is linked through a descriptor of its own, once the
    // close has told of any late write error.
    int linkFrom = -1;
    if (ok() && nameless_ && (linkFrom = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)
        Fail("cannot write " + destination_.string());
    if (!out_.Close() && ok()) Fail("cannot write " + destination_.string());
    if (ok()) PutInPlace(linkFrom, replaces);
    if (linkFrom >= 0) ::close(linkFrom);
    if (!ok()) return error_;
    committed_ = true;
    if (sync) {
        const int folder = ::open(FolderOf(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);  // the file is in place already: a folder that takes no sync changes nothing
            ::close(folder);
        }
    }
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

namespace {

// Every lock this process holds, by file identity. A child made by fork
// inherits the table and the openings but not the locks' ownership: it
// forgets them (closing its copies releases nothing of the parent's) and
// takes its own.
struct LockTable {
    struct Holder {
        int fd = -1;  // -1 while the owner waits for other processes
        std::thread::id owner;
        std::size_t count = 0;
    };
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::pair<dev_t, ino_t>, Holder> held;
    pid_t pid = ::getpid();

    void ForgetParentsLocks() {
        if (pid == ::getpid()) return;
        for (auto& [key, holder] : held)
            if (holder.fd >= 0) ::close(holder.fd);
        held.clear();
        pid = ::getpid();
    }
};

LockTable& Locks() {
    static auto* table = new LockTable;  // never destroyed: locks may be released during exit
    return *table;
}

}  // namespace

InodeLock::InodeLock(InodeLock&& other) noexcept
    : device_(other.device_), inode_(other.inode_), held_(std::exchange(other.held_, false)) {}

InodeLock& InodeLock::operator=(InodeLock&& other) noexcept {
    if (this != &other) {
        Release();
        device_ = other.device_;
        inode_ = other.inode_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

int InodeLock::Lock(int fd) {
    Release();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    auto& table = Locks();
    std::unique_lock<std::mutex> guard(table.mutex);
    table.ForgetParentsLocks();
    for (auto it = table.held.find(key); it != table.held.end(); it = table.held.find(key)) {
        if (it->second.owner == std::this_thread::get_id()) {
            ++it->second.count;
            device_ = key.first;
            inode_ = key.second;
            held_ = true;
            return 0;
        }
        table.released.wait(guard);
    }
    table.held[key] = LockTable::Holder{-1, std::this_thread::get_id(), 1};
    guard.unlock();
    // Our own opening: the caller's descriptor may close before the release.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int failure = own < 0 ? errno : 0;
    while (own >= 0 && ::flock(own, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        failure = errno;
        ::close(own);
        own = -1;
    }
    guard.lock();
    if (failure != 0) {
        table.held.erase(key);
        table.released.notify_all();
        return failure;
    }
    table.held[key].fd = own;
    device_ = key.first;
    inode_ = key.second;
    held_ = true;
    return 0;
}

void InodeLock::Release() {
    if (!std::exchange(held_, false)) return;
    auto& table = Locks();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.ForgetParentsLocks();
    const auto it = table.held.find({device_, inode_});
    if (it == table.held.end() || --it->second.count > 0) return;
    // Unlocked before the close: a child started meanwhile may still hold a
    // copy of the descriptor, which would keep the lock alive.
    (void)::flock(it->second.fd, LOCK_UN);
    ::close(it->second.fd);
    table.held.erase(it);
    table.released.notify_all();
}

RewriteLock::RewriteLock(const std::filesystem::path& file) {
    auto followed = FollowLinks(file);
    const auto folder = FolderOf(followed ? *followed : file);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int failure = fd < 0 ? errno : lock_.Lock(fd);
    if (fd >= 0) ::close(fd);
    if (failure != 0) error_ = Error{"", "cannot lock " + folder.string() + ": " + std::strerror(failure)};
}

}  // namespace cvc::foundation

#include "foundation/target_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/common.h"

namespace cvc::foundation {

namespace fs = std::filesystem;

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PlainPart(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// Why `name` in the folder `dir` cannot be used as a folder.
std::string NotAFolder(int dir, const std::string& name, const std::string& shown, int openError) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return shown + ": a symbolic link is in the way";
        if (!S_ISDIR(st.st_mode)) return shown + ": a file is in the way";
    }
    return shown + ": " + std::strerror(openError);
}

}  // namespace

TargetFolder::~TargetFolder() {
    SettleLast();
    CloseFd(cachedFd_);
    CloseFd(root_);
}

TargetFolder::TargetFolder(TargetFolder&& other) noexcept
    : root_(other.root_),
      path_(std::move(other.path_)),
      cachedFolder_(std::move(other.cachedFolder_)),
      cachedFd_(other.cachedFd_),
      claimed_(std::move(other.claimed_)),
      slots_(std::move(other.slots_)),
      nextNumber_(std::move(other.nextNumber_)),
      lastDir_(other.lastDir_),
      lastPlace_(std::move(other.lastPlace_)),
      lastName_(std::move(other.lastName_)),
      lastHidden_(std::move(other.lastHidden_)),
      made_(std::move(other.made_)) {
    other.root_ = -1;
    other.cachedFd_ = -1;
    other.lastDir_ = -1;
}

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
    if (this != &other) {
        SettleLast();
        CloseFd(cachedFd_);
        CloseFd(root_);
        lastDir_ = other.lastDir_;
        lastPlace_ = std::move(other.lastPlace_);
        lastName_ = std::move(other.lastName_);
        lastHidden_ = std::move(other.lastHidden_);
        root_ = other.root_;
        path_ = std::move(other.path_);
        cachedFolder_ = std::move(other.cachedFolder_);
        cachedFd_ = other.cachedFd_;
        claimed_ = std::move(other.claimed_);
        slots_ = std::move(other.slots_);
        nextNumber_ = std::move(other.nextNumber_);
        made_ = std::move(other.made_);
        other.root_ = -1;
        other.cachedFd_ = -1;
        other.lastDir_ = -1;
    }
    return *this;
}

Result<TargetFolder> TargetFolder::Open(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    TargetFolder t;
    t.path_ = folder;
    t.root_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t.root_ < 0) return SystemError(folder.string(), errno);
    return t;
}

int TargetFolder::Folder(std::string_view relative, std::string& error, int& errorCode) {
    if (relative.empty()) return root_;
    if (cachedFd_ >= 0 && relative == cachedFolder_) return cachedFd_;
    int dir = root_;
    std::size_t start = 0;
    // A folder below the one held open starts from there.
    if (cachedFd_ >= 0 && relative.size() > cachedFolder_.size() && relative[cachedFolder_.size()] == '/' &&
        relative.compare(0, cachedFolder_.size(), cachedFolder_) == 0) {
        dir = cachedFd_;
        start = cachedFolder_.size() + 1;
    }
    int owned = -1;  // the handle opened last on the walk, when it is not root_ or the cached one
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        const std::string shown = (path_ / std::string(relative.substr(0, end))).string();
        if (!PlainPart(part)) {
            error = shown + ": not a plain folder name";
            CloseFd(owned);
            return -1;
        }
        int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
                errorCode = errno;
                error = shown + ": " + std::strerror(errorCode);
                CloseFd(owned);
                return -1;
            }
            next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            errorCode = errno;
            error = NotAFolder(dir, part, shown, errorCode);
            CloseFd(owned);
            return -1;
        }
        CloseFd(owned);
        owned = next;
        dir = next;
        start = end + 1;
    }
    CloseFd(cachedFd_);
    cachedFd_ = owned;
    cachedFolder_ = std::string(relative);
    return cachedFd_;
}

Result<BinaryFile> TargetFolder::Create(std::string_view relative) {
    bool taken = false;
    return Make(relative, taken);
}

Status TargetFolder::Keep() {
    if (lastDir_ < 0 || lastHidden_.empty()) return Status::Ok();
    const std::string hidden = std::move(lastHidden_);
    lastHidden_.clear();
    if (::renameat(lastDir_, hidden.c_str(), lastDir_, lastName_.c_str()) == 0) return Status::Ok();
    const int code = errno;
    ::unlinkat(lastDir_, hidden.c_str(), 0);
    lastDir_ = -1;
    return SystemError((path_ / lastPlace_).string(), code);
}

void TargetFolder::SettleLast() {
    Keep();
    if (lastDir_ < 0) return;
    struct stat st {};
    if (::fstatat(lastDir_, lastName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) made_.insert(FileId{st.st_dev, st.st_ino});
    lastDir_ = -1;
}

Result<BinaryFile> TargetFolder::Make(std::string_view relative, bool& taken) {
    taken = false;
    if (root_ < 0) return Error{"", "no target folder"};
    SettleLast();
    const auto cut = relative.rfind('/');
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
    const std::string name(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    const fs::path shown = path_ / std::string(relative);
    if (!PlainPart(name)) return Error{"", shown.string() + ": not a plain file name"};
    std::string error;
    int errorCode = 0;
    const int dir = Folder(folder, error, errorCode);
    if (dir < 0) return Error{"", error, errorCode};
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.c_str(), kFlags, 0666);
    std::string hidden;
    if (fd < 0 && errno == EEXIST) {
        // Whatever is there is replaced once the new file is kept: a link is
        // replaced, not followed, and a file shared through a hard link keeps
        // its other name intact. Only a file of this run stays.
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) return Error{"", shown.string() + ": a folder of that name is in the way"};
            if (made_.count(FileId{st.st_dev, st.st_ino}) != 0) {
                taken = true;
                return Error{"", shown.string() + ": a file written earlier in this run has that name"};
            }
        }
        errno = EEXIST;
        for (int tries = 0; fd < 0 && errno == EEXIST && tries < 8; ++tries) {
            hidden = ".cvc-" + GetRandomHex() + ".part";
            fd = ::openat(dir, hidden.c_str(), kFlags, 0666);
        }
    }
    if (fd < 0) return SystemError(shown.string(), errno);
    // Held until the next Create or Remove, which alone may close the handle.
    lastDir_ = dir;
    lastPlace_ = std::string(relative);
    lastName_ = name;
    lastHidden_ = std::move(hidden);
    return BinaryFile::Adopt(fd, shown, true);
}

Result<TargetFolder::NewFile> TargetFolder::CreateNew(const std::string& relative) {
    for (;;) {
        std::string place = Claim(relative);
        bool taken = false;
        auto made = Make(place, taken);
        if (made) return NewFile{std::move(*made), std::move(place)};
        if (!taken) return made.error();
    }
}

void TargetFolder::Remove(std::string_view relative) {
    if (lastDir_ >= 0 && relative == lastPlace_) {
        ::unlinkat(lastDir_, (lastHidden_.empty() ? lastName_ : lastHidden_).c_str(), 0);
        lastHidden_.clear();
        lastDir_ = -1;
        return;
    }
    const auto cut = relative.rfind('/');
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
    const std::string name(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    std::string error;
    int errorCode = 0;
    SettleLast();
    const int dir = root_ < 0 ? -1 : Folder(folder, error, errorCode);
    if (dir < 0 || !PlainPart(name)) return;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) made_.erase(FileId{st.st_dev, st.st_ino});
    ::unlinkat(dir, name.c_str(), 0);
}

void TargetFolder::Reserve(std::size_t files) {
    claimed_.reserve(files);
    std::size_t size = 64;
    while (size < 2 * files) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old) {
        if (s.place == 0) continue;
        std::size_t i = s.hash & (slots_.size() - 1);
        while (slots_[i].place != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = s;
    }
}

bool TargetFolder::Take(const std::string& place) {
    if (2 * (claimed_.size() + 1) > slots_.size()) Reserve(std::max<std::size_t>(2 * claimed_.size(), 32));
    const std::uint64_t hash = std::hash<std::string_view>{}(place);
    std::size_t i = hash & (slots_.size() - 1);
    for (; slots_[i].place != 0; i = (i + 1) & (slots_.size() - 1))
        if (slots_[i].hash == hash && claimed_[slots_[i].place - 1] == place) return false;
    claimed_.push_back(place);
    slots_[i] = Slot{hash, claimed_.size()};
    return true;
}

std::string TargetFolder::Claim(const std::string& relative) {
    if (Take(relative)) return relative;
    const auto cut = relative.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : relative.substr(0, cut + 1);
    const fs::path last(cut == std::string::npos ? relative : relative.substr(cut + 1));
    const std::string stem = last.stem().string();
    const std::string ext = last.extension().string();
    // Each name remembers the number it reached, so that many files of one
    // name cost one step each.
    int& n = nextNumber_.try_emplace(relative, 2).first->second;
    for (;; ++n) {
        std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
        if (Take(candidate)) {
            ++n;
            return candidate;
        }
    }
}

}  // namespace cvc::foundation

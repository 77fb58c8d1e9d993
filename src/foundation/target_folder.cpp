#include "foundation/target_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::foundation {

namespace fs = std::filesystem;

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The umask, read without changing it (which would race other threads'
// new files); the usual one where the system does not tell.
mode_t ProcessUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(f);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            }
        std::fclose(f);
    }
    return 022;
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

// Whether the folder `dir` lists an entry named exactly `name`. A file system
// that folds case finds "readme.txt" where only "README.TXT" is listed.
bool ListedExactly(int dir, const std::string& name) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return true;
    }
    bool found = false;
    while (const dirent* e = ::readdir(listing))
        if (name == e->d_name) {
            found = true;
            break;
        }
    ::closedir(listing);
    return found;
}

}  // namespace

TargetFolder::~TargetFolder() {
    SettleLast();
    CloseFd(cachedFd_);
    CloseFd(root_);
}

TargetFolder::TargetFolder(TargetFolder&& other) noexcept
    : root_(other.root_),
      refusal_(other.refusal_),
      umask_(other.umask_),
      madeFolders_(std::move(other.madeFolders_)),
      path_(std::move(other.path_)),
      cachedFolder_(std::move(other.cachedFolder_)),
      cachedFd_(other.cachedFd_),
      claimed_(std::move(other.claimed_)),
      slots_(std::move(other.slots_)),
      nextNumber_(std::move(other.nextNumber_)),
      last_(std::move(other.last_)),
      lastDir_(other.lastDir_),
      lastPlace_(std::move(other.lastPlace_)),
      lastName_(std::move(other.lastName_)),
      lastReplaces_(other.lastReplaces_),
      made_(std::move(other.made_)),
      madeFolded_(std::move(other.madeFolded_)),
      guarded_(std::move(other.guarded_)) {
    folders_ = std::move(other.folders_);
    cachedState_ = other.cachedState_;
    other.root_ = -1;
    other.cachedFd_ = -1;
    other.cachedState_ = nullptr;
    other.lastDir_ = -1;
}

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
    if (this != &other) {
        SettleLast();
        CloseFd(cachedFd_);
        CloseFd(root_);
        last_ = std::move(other.last_);
        lastDir_ = other.lastDir_;
        lastPlace_ = std::move(other.lastPlace_);
        lastName_ = std::move(other.lastName_);
        lastReplaces_ = other.lastReplaces_;
        root_ = other.root_;
        refusal_ = other.refusal_;
        umask_ = other.umask_;
        madeFolders_ = std::move(other.madeFolders_);
        path_ = std::move(other.path_);
        cachedFolder_ = std::move(other.cachedFolder_);
        cachedFd_ = other.cachedFd_;
        claimed_ = std::move(other.claimed_);
        slots_ = std::move(other.slots_);
        nextNumber_ = std::move(other.nextNumber_);
        made_ = std::move(other.made_);
        madeFolded_ = std::move(other.madeFolded_);
        guarded_ = std::move(other.guarded_);
        folders_ = std::move(other.folders_);
        cachedState_ = other.cachedState_;
        other.root_ = -1;
        other.cachedFd_ = -1;
        other.cachedState_ = nullptr;
        other.lastDir_ = -1;
    }
    return *this;
}

Result<TargetFolder> TargetFolder::Open(const fs::path& folder) {
    std::error_code ec;
    const bool made = fs::create_directories(folder, ec);
    TargetFolder t;
    t.path_ = folder;
    t.root_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that could not be made is missing: why it could not be made
    // (a read-only medium, a parent without write permission) is the news.
    if (t.root_ < 0) return SystemError(folder.string(), errno == ENOENT && ec ? ec.value() : errno);
    t.folders_[""].made = made && !ec;
    t.umask_ = ProcessUmask();
    return t;
}

bool TargetFolder::HoldsOther(std::string_view relative) {
    if (madeFolded_.count(UpperUtf8(relative)) != 0) return false;
    SettleLast();
    const auto cut = relative.rfind('/');
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
    const std::string name(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    std::string error;
    int errorCode = 0;
    const int dir = root_ < 0 ? -1 : Folder(folder, error, errorCode);
    struct stat st {};
    return dir >= 0 && PlainPart(name) && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Status TargetFolder::MakeFolder(std::string_view relative) {
    if (root_ < 0) return Error{"", "no target folder"};
    SettleLast();
    std::string error;
    int errorCode = 0;
    if (Folder(relative, error, errorCode) < 0) return Error{"", error, errorCode};
    return Status::Ok();
}

void TargetFolder::Stamp(int fd, const FileStamp& stamp) const {
    if (stamp.mode) ::fchmod(fd, static_cast<mode_t>(*stamp.mode) & 0777 & ~umask_);
    if (stamp.mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*stamp.mtime), 0}};
        ::futimens(fd, times);
    }
}

Status TargetFolder::StampFolder(std::string_view relative, const FileStamp& stamp) {
    if (root_ < 0) return Error{"", "no target folder"};
    SettleLast();
    std::string error;
    int errorCode = 0;
    if (madeFolders_.count(std::string(relative)) == 0) return Status::Ok();
    const int fd = Folder(relative, error, errorCode);
    if (fd < 0) return Error{"", error, errorCode};
    Stamp(fd, stamp);
    return Status::Ok();
}

int TargetFolder::Folder(std::string_view relative, std::string& error, int& errorCode, FolderState** state) {
    if (relative.empty()) {
        if (state) *state = &folders_[""];
        return root_;
    }
    if (cachedFd_ >= 0 && relative == cachedFolder_) {
        if (state) *state = cachedState_;
        return cachedFd_;
    }
    bool made = false;  // the last folder of the walk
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
        made = false;
        if (next < 0 && errno == ENOENT) {
            made = ::mkdirat(dir, part.c_str(), 0777) == 0;
            if (made) madeFolders_.insert(std::string(relative.substr(0, end)));
            if (!made && errno != EEXIST) {
                errorCode = errno;
                NoteRefusal(dir, errorCode);
                error = shown + ": " + std::strerror(errorCode);
                CloseFd(owned);
                return -1;
            }
            next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            errorCode = errno;
            // A folder inside that keeps the user out is its own failure; a
            // target the user may not even pass through refuses them all.
            if (dir == root_ && ::faccessat(root_, ".", X_OK, AT_EACCESS) != 0) NoteRefusal(dir, errno);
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
    cachedState_ = &folders_[cachedFolder_];
    // A folder this run made and came back to later may hold its files now;
    // they are known to the run by their places.
    if (made && !cachedState_->listed) cachedState_->made = true;
    if (state) *state = cachedState_;
    return cachedFd_;
}

Result<BinaryFile> TargetFolder::Create(std::string_view relative) {
    bool taken = false;
    return Make(relative, taken);
}

void TargetFolder::Protect(const fs::path& path, int fd) { guarded_.Add(path, fd); }

Status TargetFolder::Replaceable(int dir, std::string_view relative, const std::string& name, const struct stat& st,
                                 bool& taken) const {
    const std::string shown = (path_ / std::string(relative)).string();
    if (S_ISDIR(st.st_mode)) return Error{"", shown + ": a folder of that name is in the way"};
    const FileId id{st.st_dev, st.st_ino};
    // Only the name that was made is listed where the file system folds case.
    if (made_.count(id) != 0 || (madeFolded_.count(UpperUtf8(relative)) != 0 && !ListedExactly(dir, name))) {
        taken = true;
        return Error{"", shown + ": a file written earlier in this run has that name"};
    }
    if (S_ISREG(st.st_mode)) {
        if (guarded_.Holds(st, name)) return Error{"", shown + ": " + GetLanguageText("EXTARC")};
        // As when one entry is saved: the system's refusal first, then a file
        // that carries no write permission at all (which even a user the
        // system lets through means to keep).
        if (::faccessat(dir, name.c_str(), W_OK, 0) != 0) return SystemError(shown, errno);
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Error{"", shown + ": " + GetLanguageText("EXTRDO")};
    }
    return Status::Ok();
}

Status TargetFolder::Keep() {
    bool taken = false;
    return Settle(nullptr, taken);
}

Status TargetFolder::Settle(BinaryFile* lent, bool& taken) {
    taken = false;
    if (lastDir_ < 0 || !last_.IsOpen()) return Status::Ok();
    const std::string shown = (path_ / lastPlace_).string();
    auto fail = [&](Status s) {
        Remove(lastPlace_);
        if (lent) lent->Close();
        return s;
    };
    // A new file needs no sync: a crash can take nothing with it.
    bool synced = lastReplaces_;
    int code = lastReplaces_ ? last_.Replace(lastName_, true) : last_.Name(lastName_);
    if (code == EEXIST && !lastReplaces_) {
        // Something came in the way while the file was written: another
        // program's file, or one the run had not looked for.
        struct stat st {};
        if (::fstatat(lastDir_, lastName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (Status s = Replaceable(lastDir_, lastPlace_, lastName_, st, taken); !s) return fail(s);
        }
        synced = true;
        code = last_.Replace(lastName_, true);
    }
    if (code != 0) return fail(SystemError(shown, code));
    struct stat st {};
    const bool known = ::fstat(last_.Descriptor(), &st) == 0;
    if (known) made_.insert(FileId{st.st_dev, st.st_ino});
    ++madeFolded_[UpperUtf8(lastPlace_)];
    last_ = UnnamedFile();
    // The caller's handle is closed only now that the file has its name. A
    // late write error of a file that was not synced takes it away again.
    if (lent && !lent->Close() && !synced) {
        const int closeError = errno;
        ::unlinkat(lastDir_, lastName_.c_str(), 0);
        if (known) made_.erase(FileId{st.st_dev, st.st_ino});
        Forget(lastPlace_);
        lastDir_ = -1;
        return SystemError(shown, closeError);
    }
    lastDir_ = -1;
    return Status::Ok();
}

void TargetFolder::SettleLast() { Keep(); }

Result<BinaryFile> TargetFolder::Make(std::string_view relative, bool& taken, bool lend) {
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
    FolderState* state = nullptr;
    const int dir = Folder(folder, error, errorCode, &state);
    if (dir < 0) return Error{"", error, errorCode};
    if (!state->made && !state->listed) {
        RemoveStaleTemporaries(dir, &state->names);
        state->listed = true;
    }
    // Whatever is there is replaced once the new file is kept: a link is
    // replaced, not followed, and a file shared through a hard link keeps
    // its other name intact.
    bool replaces = false;
    if ((!state->made && state->names.count(name) != 0) || madeFolded_.count(UpperUtf8(relative)) != 0) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (Status s = Replaceable(dir, relative, name, st, taken); !s) return s.error();
            replaces = true;
        } else if (errno != ENOENT) {
            return SystemError(shown.string(), errno);
        }
    }
    UnnamedFile file;
    if (const int code = file.Create(dir); code != 0) {
        // The folder refuses any file: it is the one to name.
        NoteRefusal(dir, code);
        if (code == EROFS || code == EACCES || code == EPERM)
            return SystemError((folder.empty() ? path_ : path_ / std::string(folder)).string(), code);
        return SystemError(shown.string(), code);
    }
    // Without `lend` the caller closes its handle before the file is kept;
    // ours keeps the unnamed file alive.
    const int fd = lend ? file.Lend() : ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return SystemError(shown.string(), errno);
    last_ = std::move(file);
    lastDir_ = dir;
    lastPlace_ = std::string(relative);
    lastName_ = name;
    lastReplaces_ = replaces;
    return BinaryFile::Adopt(fd, shown, true);
}

void TargetFolder::NoteRefusal(int dir, int code) {
    if (dir == root_ && (code == EACCES || code == EPERM || code == EROFS) && refusal_ == 0) refusal_ = code;
}

std::string TargetFolder::RefusesAll(const Error& failure) const {
    if (failure.code == EROFS && ReadOnly()) return failure.detail;
    if (refusal_ != 0) return SystemError(path_.string(), refusal_).detail;
    return {};
}

bool TargetFolder::ReadOnly() const {
    struct statvfs st {};
    return root_ >= 0 && ::fstatvfs(root_, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

Status TargetFolder::WriteNew(const std::string& relative, std::string& place, const Writer& write) {
    for (;;) {
        place = Claim(relative);
        bool taken = false;
        auto made = Make(place, taken, true);
        if (!made) {
            if (taken) continue;
            return made.error();
        }
        BinaryFile& file = *made;
        if (Status s = write(file, place); !s) {
            Remove(place);
            file.Close();
            return s;
        }
        Status kept = Settle(&file, taken);
        if (kept || !taken) return kept;
    }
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
    if (relative.empty()) return;
    if (lastDir_ >= 0 && relative == lastPlace_) {
        last_.Discard();
        lastDir_ = -1;
        return;
    }
    Forget(relative);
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

void TargetFolder::Forget(std::string_view relative) {
    const auto it = madeFolded_.find(UpperUtf8(relative));
    if (it != madeFolded_.end() && --it->second == 0) madeFolded_.erase(it);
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

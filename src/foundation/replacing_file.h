#pragma once
// The one way a file is rewritten: the new content is written whole beside
// the file and renamed over it only when complete, so that a failure at any
// point leaves the file as it was.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "foundation/binary_file.h"
#include "foundation/result.h"

namespace cvc::foundation {

class ReplacingFile {
public:
    // Refuses, before anything is written, a file the user may not write:
    // one the system will not let us write, one that carries no write
    // permission at all (which even a user the system lets through means to
    // keep), and anything that is not a regular file (a device such as
    // /dev/null, a pipe, a folder). A symbolic link is followed: the file it
    // leads to is rewritten and the link stays a link. Then creates the new
    // file in that file's folder, nameless where the file system allows it
    // (nothing is left there if the program dies before the commit), else
    // as a hidden file carrying our process id, which a later rewrite in that
    // folder removes once the process is gone. `ok()` tells whether all this
    // worked, `error()` why not.
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();  // drops the new file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return !failed_; }
    const Error& error() const { return error_; }
    // A path that opens the new file while it is written: its hidden name, or
    // its descriptor under /proc when it has no name yet.
    const std::filesystem::path& TemporaryPath() const { return temp_; }
    // The file that is replaced: the target, or where its links lead.
    const std::filesystem::path& Destination() const { return destination_; }

    // Appends to the new content.
    bool Write(std::string_view bytes);
    // The new file itself, for writers that copy blocks into it or patch it at
    // given offsets; they report their own write failures. Its Path() is the
    // file being replaced, so that those name the user's file.
    BinaryFile& Output() { return out_; }

    // Gives the new file the replaced file's owner and group where the system
    // allows, its mode (the usual ones for a new file when there was none),
    // its access list and its user attributes (none of them wider than they
    // were), then puts it in place. A file that replaces another is always
    // forced to the disk first, so that a crash leaves one of the two whole;
    // `sync` also forces a new file and, after the rename, the folder.
    Status Commit(bool sync = true);

private:
    void Fail(const std::string& what);
    void Fail(const std::string& what, const std::string& reason);
    bool PutInPlace(int fd, bool replaces);

    std::filesystem::path target_;
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    bool nameless_ = false;  // temp_ names the descriptor, not a file in the folder
    BinaryFile out_;
    bool failed_ = false;
    bool committed_ = false;
    Error error_;
};

// Writes `bytes` as the whole new content of `target` through a ReplacingFile.
Status ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, bool sync = true);

// The content of a file that is about to be rewritten. A missing file reads
// as empty; one that exists but cannot be read is an error naming the file
// and the reason, so that it is never rewritten as if it were empty.
Result<std::string> ReadForRewrite(const std::filesystem::path& path);

// An exclusive advisory lock (flock) on the file or folder a descriptor is
// open on. The system ties such a lock to one opening, so two openings of
// one folder in one process would wait on each other for ever: every holder
// in this process of one file or folder, whatever name or link led it there,
// shares one lock. The thread that holds it takes it again at once; other
// threads of this process, and other processes, wait until it is released.
class InodeLock {
public:
    InodeLock() = default;
    ~InodeLock() { Release(); }
    InodeLock(InodeLock&& other) noexcept;
    InodeLock& operator=(InodeLock&& other) noexcept;
    InodeLock(const InodeLock&) = delete;
    InodeLock& operator=(const InodeLock&) = delete;

    // 0 once locked (the descriptor may then be closed), else the errno of
    // the failure: ENOLCK, EOPNOTSUPP and the like where the file system
    // takes no locks.
    int Lock(int fd);
    void Release();
    bool held() const { return held_; }

private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool held_ = false;
};

// An advisory lock on the folder of a file (where its links lead), held from
// reading the file to renaming its new content over it, so that two of our
// processes changing the same file in turn do not lose each other's change.
// A lock that cannot be taken is an error naming the folder and the reason.
class RewriteLock {
public:
    explicit RewriteLock(const std::filesystem::path& file);
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;

    bool ok() const { return lock_.held(); }
    const Error& error() const { return error_; }

private:
    InodeLock lock_;
    Error error_;
};

}  // namespace cvc::foundation

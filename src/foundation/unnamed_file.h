#pragma once
// A new file that gets its name only once it is complete, so that a crash
// while it is written leaves nothing under the name it is meant to have.
// Where the file system has O_TMPFILE the file has no name at all until then
// and a crash leaves nothing behind. Elsewhere it lies meanwhile under a
// hidden name that carries our process id (".cvc-<pid>-<hex>.part"), which
// RemoveStaleTemporaries takes away once that process is gone.
#include <sys/types.h>

#include <string>
#include <unordered_set>

#include "foundation/result.h"

namespace cvc::foundation {

class UnnamedFile {
public:
    UnnamedFile() = default;
    ~UnnamedFile();  // a file that was never named is removed
    UnnamedFile(UnnamedFile&& other) noexcept;
    UnnamedFile& operator=(UnnamedFile&& other) noexcept;
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    // A new empty file in the folder `dir` (a handle that stays open until
    // the file is named or discarded), open for reading and writing, with
    // `mode` less the umask. 0, or the errno of the failure.
    int Create(int dir, mode_t mode = 0666);

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // The handle goes to the caller, who closes it once the file is named or
    // discarded: a writer needs no second handle of its own then.
    int Lend() {
        lent_ = true;
        return fd_;
    }
    // The hidden name the file lies under meanwhile; empty without one.
    const std::string& HiddenName() const { return hidden_; }

    // Gives the file the name `name` in its folder, which must be free:
    // EEXIST when it is taken (nothing changes then), another errno when the
    // file cannot be named, 0 when it is.
    int Name(const std::string& name);
    // Puts the file in the place of `name` in one step, whatever is there;
    // when `sync`, the file is on the disk before it takes the place, so that
    // a crash leaves the old file or the new one, never an empty one.
    int Replace(const std::string& name, bool sync);
    // Removes the file.
    void Discard();

private:
    void Close();

    int dir_ = -1;
    int fd_ = -1;
    std::string hidden_;
    bool named_ = false;
    bool lent_ = false;
};

// The hidden name of a new temporary of this process.
std::string TemporaryName();

// Removes from the folder `dir` the hidden files of UnnamedFile left by
// processes that are gone (a crash, a kill). The files of running processes
// and every other file stay. `listed`, when given, receives the names the
// folder holds afterwards.
void RemoveStaleTemporaries(int dir, std::unordered_set<std::string>* listed = nullptr);

}  // namespace cvc::foundation

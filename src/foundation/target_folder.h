#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/guarded_files.h"
#include "foundation/result.h"
#include "foundation/unnamed_file.h"

namespace cvc::foundation {

// The folder an extraction writes into. Everything below it is reached
// through open folder handles, one part at a time, and never through a
// symbolic link: a link that already lies inside the folder cannot carry a
// file out of it. The folder itself is the user's choice and may be reached
// through links.
class TargetFolder {
public:
    TargetFolder() = default;
    ~TargetFolder();
    TargetFolder(TargetFolder&& other) noexcept;
    TargetFolder& operator=(TargetFolder&& other) noexcept;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // Opens the folder, making it (and its parents) when missing. A folder
    // that cannot be made or opened is refused with the system's reason,
    // naming the folder.
    static Result<TargetFolder> Open(const std::filesystem::path& folder);

    const std::filesystem::path& Path() const { return path_; }

    // A new, empty file at `relative` ("/" between parts, each part a plain
    // name as SafeRelativeName makes them), open for writing. Missing folders
    // on the way are made. The file has no name until it is kept (Keep, or
    // the next Create, or the end of the run): a crash or a kill meanwhile
    // leaves nothing under its name. A file or link already at that place is
    // never written through: it is replaced when the new file is kept, so that
    // a file that fails (Remove) leaves it as it was. Refused with a message
    // naming the place: a file made earlier by this object (a file system
    // that folds case reaches "README.TXT" through "readme.txt"), a file the
    // run reads (Protect), a file without write permission, a link or a file
    // where a folder must be, a folder where the file must be.
    Result<BinaryFile> Create(std::string_view relative);

    // The file at `path` (the archive being read) is never replaced by a file
    // of this run; `fd`, when given, is its open handle.
    void Protect(const std::filesystem::path& path, int fd = -1);

    // Claim and Create in one: the file goes to `relative`, or to the next
    // numbered name when that place is taken in this run, by name or by a
    // file of this run that the file system finds under it.
    struct NewFile {
        BinaryFile file;
        std::string place;
    };
    Result<NewFile> CreateNew(const std::string& relative);

    // The file made last, written and closed, takes its place now; one that
    // replaces an older file is on the disk first. When it cannot, it is
    // removed, what was there stays, and the message names the place.
    Status Keep();

    // Removes the file made last again (its write failed); what was at its
    // place before stays.
    void Remove(std::string_view relative);

    // The target lies on a medium that takes no file at all.
    bool ReadOnly() const;

    // After a file failed with `failure`: why no later file can go into this
    // folder either (the medium turned out read-only, or the target folder
    // itself refused a file or a folder in it: EACCES, EPERM or EROFS), to be
    // said once, naming the folder, in place of a failure per file; empty
    // when later files may still go.
    std::string RefusesAll(const Error& failure) const;

    // CreateNew, `write` and Keep (or Remove when `write` fails) in one, on
    // a single handle: `write` gets the file and the place it goes to, and
    // must not close the file. A file of this run that turns up at the place
    // while it is written (a name the file system folds onto another) sends
    // it to the next numbered place, written again. `place` is where the
    // file went, or was to go.
    using Writer = std::function<Status(BinaryFile& file, const std::string& place)>;
    Status WriteNew(const std::string& relative, std::string& place, const Writer& write);

    // Something that this run did not write stands at `relative` (a file, a
    // link or a folder, never followed). Missing folders on the way are made.
    bool HoldsOther(std::string_view relative);

    // The folder `relative` below the target, made when missing.
    Status MakeFolder(std::string_view relative);

    // Gives the open file `fd` of this run the stamp's mode (its permission
    // bits less the umask; never setuid, setgid or sticky) and modification
    // time. A file system that keeps neither leaves the file as it is.
    void Stamp(int fd, const FileStamp& stamp) const;
    // The same for the folder `relative` below the target when this object
    // made it (a folder that was there stays as it is), reached as the files
    // are, never through a link: after its files, since a folder that keeps
    // the user out takes no more.
    Status StampFolder(std::string_view relative, const FileStamp& stamp);

    // The place a file of this run goes: `relative` itself the first time,
    // then "name (2).ext", "name (3).ext" ... for later files that would land
    // on a place already taken in this run.
    std::string Claim(const std::string& relative);
    // Room for the names of that many files.
    void Reserve(std::size_t files);

private:
    struct FolderState;
    // Create's work; `taken` tells that a file of this run is at the place.
    // With `lend` the caller's file is the only handle of the new file.
    Result<BinaryFile> Make(std::string_view relative, bool& taken, bool lend = false);
    // Keep's work. `lent`: the caller's file, the only handle, closed here.
    Status Settle(BinaryFile* lent, bool& taken);
    // The handle of the folder `relative` below the target (made when
    // missing); -1 with `error` (and the errno in `errorCode`, when one
    // applies) set when it cannot be reached safely.
    int Folder(std::string_view relative, std::string& error, int& errorCode, FolderState** state = nullptr);
    // Whether the file `st` found at `relative` (named `name` in `dir`) may
    // be replaced; `taken` tells that it is a file of this run.
    Status Replaceable(int dir, std::string_view relative, const std::string& name, const struct stat& st,
                       bool& taken) const;

    int root_ = -1;
    int refusal_ = 0;
    mode_t umask_ = 022;
    std::unordered_set<std::string> madeFolders_;  // relative
    // Notes `code` when it is the target folder `dir` refusing the user.
    void NoteRefusal(int dir, int code);
    std::filesystem::path path_;
    // What the run knows of a folder below the target: made by this run
    // (nothing was in it but what the run put there), or else the names it
    // held when the run first came to it. Only those names, and the places
    // of this run's files, are looked at before a file is made: anything
    // else that stands in the way when the file is kept is found then.
    struct FolderState {
        bool made = false;
        bool listed = false;
        std::unordered_set<std::string> names;
    };
    std::unordered_map<std::string, FolderState> folders_;
    // Files of one folder come one after another: its handle stays open.
    std::string cachedFolder_;
    int cachedFd_ = -1;
    FolderState* cachedState_ = nullptr;
    // Adds a place to those claimed in this run; false when it was taken.
    bool Take(const std::string& place);

    // The places claimed in this run, found through a flat table of their
    // hashes (a run may claim hundreds of thousands).
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t place = 0;  // index in claimed_ plus one; 0: free
    };
    std::vector<std::string> claimed_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, int> nextNumber_;

    // Keeps the file made last, now that the caller is done with it.
    void SettleLast();

    // The file made last, until it is kept or removed. Its folder is root_
    // or cachedFd_, not a handle of its own.
    UnnamedFile last_;
    int lastDir_ = -1;
    std::string lastPlace_;  // relative
    std::string lastName_;
    bool lastReplaces_ = false;  // an older file holds its place

    // The files made in this run, by device and inode, and by their places
    // folded for case: a file system without stable inode numbers (FAT or
    // SMB through FUSE) gives each name that reaches a file its own number.
    struct FileId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash {
        std::size_t operator()(const FileId& id) const { return std::hash<std::uint64_t>{}(id.inode * 31 + id.device); }
    };
    std::unordered_set<FileId, FileIdHash> made_;
    // Kept files by folded place; two files of a folder that keeps case can
    // share one.
    std::unordered_map<std::string, int> madeFolded_;
    void Forget(std::string_view relative);

    // The files the run reads.
    GuardedFiles guarded_;
};

}  // namespace cvc::foundation

#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/binary_file.h"
#include "foundation/result.h"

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

    // Opens the folder, making it (and its parents) when missing.
    static Result<TargetFolder> Open(const std::filesystem::path& folder);

    const std::filesystem::path& Path() const { return path_; }

    // A new, empty file at `relative` ("/" between parts, each part a plain
    // name as SafeRelativeName makes them), open for writing. Missing folders
    // on the way are made. A file or link already at that place is never
    // written through: the new file is written beside it under a hidden name
    // and replaces it when kept (Keep, or the next Create, or the end of the
    // run), so that a file that fails (Remove) leaves it as it was. A file
    // made earlier by this object is never replaced (a file system that folds
    // case reaches "README.TXT" through "readme.txt"): the place is refused.
    // A link or a file where a folder must be, or a folder where the file
    // must be, refuses the file with a message naming the place.
    Result<BinaryFile> Create(std::string_view relative);

    // Claim and Create in one: the file goes to `relative`, or to the next
    // numbered name when that place is taken in this run, by name or by a
    // file of this run that the file system finds under it.
    struct NewFile {
        BinaryFile file;
        std::string place;
    };
    Result<NewFile> CreateNew(const std::string& relative);

    // The file made last, written and closed, takes its place now. When it
    // cannot, it is removed, what was there stays, and the message names the
    // place.
    Status Keep();

    // Removes the file made last again (its write failed); what was at its
    // place before stays.
    void Remove(std::string_view relative);

    // The place a file of this run goes: `relative` itself the first time,
    // then "name (2).ext", "name (3).ext" ... for later files that would land
    // on a place already taken in this run.
    std::string Claim(const std::string& relative);
    // Room for the names of that many files.
    void Reserve(std::size_t files);

private:
    // Create's work; `taken` tells that a file of this run is at the place.
    Result<BinaryFile> Make(std::string_view relative, bool& taken);
    // The handle of the folder `relative` below the target (made when
    // missing); -1 with `error` (and the errno in `errorCode`, when one
    // applies) set when it cannot be reached safely.
    int Folder(std::string_view relative, std::string& error, int& errorCode);

    int root_ = -1;
    std::filesystem::path path_;
    // Files of one folder come one after another: its handle stays open.
    std::string cachedFolder_;
    int cachedFd_ = -1;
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

    // Keeps the file made last, now that the caller is done with it, and
    // records it.
    void SettleLast();

    // The files made in this run, by device and inode. Some file systems
    // number a file by its first block, which an empty file has not yet got:
    // the file made last is looked at again once it is written. Its folder
    // is root_ or cachedFd_, not a handle of its own.
    int lastDir_ = -1;
    std::string lastPlace_;  // relative
    std::string lastName_;
    // The hidden name the file made last is written under while an older
    // file holds its place; empty when it was made at its place.
    std::string lastHidden_;
    struct FileId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash {
        std::size_t operator()(const FileId& id) const { return std::hash<std::uint64_t>{}(id.inode * 31 + id.device); }
    };
    std::unordered_set<FileId, FileIdHash> made_;
};

}  // namespace cvc::foundation

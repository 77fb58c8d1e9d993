#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
    // on the way are made. A file or link already at that place is removed
    // first, never written through. A link or a file where a folder must be,
    // or a folder where the file must be, refuses the file with a message
    // naming the place.
    Result<BinaryFile> Create(std::string_view relative);

    // Removes a file made by Create again (its write failed).
    void Remove(std::string_view relative);

    // The place a file of this run goes: `relative` itself the first time,
    // then "name (2).ext", "name (3).ext" ... for later files that would land
    // on a place already taken in this run.
    std::string Claim(const std::string& relative);
    // Room for the names of that many files.
    void Reserve(std::size_t files) { claimed_.reserve(files); }

private:
    // The handle of the folder `relative` below the target (made when
    // missing); -1 with `error` set when it cannot be reached safely.
    int Folder(std::string_view relative, std::string& error);

    int root_ = -1;
    std::filesystem::path path_;
    // Files of one folder come one after another: its handle stays open.
    std::string cachedFolder_;
    int cachedFd_ = -1;
    std::unordered_set<std::string> claimed_;
    std::unordered_map<std::string, int> nextNumber_;
};

}  // namespace cvc::foundation

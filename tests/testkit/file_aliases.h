#pragma once
// The names by which a user can reach one file without knowing it: the file
// itself, a symbolic link and a hard link beside it, and its name through a
// linked folder. A command that must not write over the file is given each.
#include <filesystem>
#include <string>
#include <vector>

namespace cvc::testkit {

struct FileAlias {
    std::string how;
    std::filesystem::path path;
};

// The links are made in `folder`, which must be on the file's file system.
inline std::vector<FileAlias> AliasesOf(const std::filesystem::path& file, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const std::string stem = file.filename().string();
    fs::create_symlink(file, folder / ("symlink-" + stem));
    fs::create_hard_link(file, folder / ("hardlink-" + stem));
    fs::create_directory_symlink(file.parent_path(), folder / "linked-folder");
    return {{"itself", file},
            {"symbolic link", folder / ("symlink-" + stem)},
            {"hard link", folder / ("hardlink-" + stem)},
            {"linked folder", folder / "linked-folder" / stem}};
}

}  // namespace cvc::testkit

#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace cvc::foundation {

// The files a command reads (the open archive, the index it was opened by,
// the file a scan list points into) and must never write over, whatever
// name the user gives the output: through a link or a hard link the same
// file is reached by its device and inode.
class GuardedFiles {
public:
    // `fd`, when given, is the file's open handle: the file it holds is the
    // one read, even when its name was taken by another file since.
    void Add(const std::filesystem::path& path, int fd = -1);

    // Whether the file `st` describes, found under the name `name`, is one
    // of them. A file system without stable inode numbers (FAT or SMB
    // through FUSE) gives each name its own number: there the same name
    // folded for case, size and time on the same device tell it.
    bool Holds(const struct stat& st, const std::string& name) const;

    // Refuses `target` (a link: the file it leads to) when it is one of
    // them, naming it. A target that does not exist yet is no such file.
    Status Check(const std::filesystem::path& target) const;

    bool Empty() const { return files_.empty(); }

private:
    struct File {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::string folded;
        std::int64_t size = 0;
        std::int64_t mtime = 0;  // nanoseconds
    };
    std::vector<File> files_;
};

}  // namespace cvc::foundation

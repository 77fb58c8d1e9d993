/*
 * Remembers the identity of files being read so that a later write onto one of them can be
 * refused. Add takes a snapshot of device, inode, folded name, size and time; Check looks up the
 * target's present state and lets Holds compare the two. Files must therefore be added before the
 * targets are checked.
 */
#include "foundation/guarded_files.h"

#include "foundation/code_page.h"
#include "foundation/texts.h"

namespace cvc::foundation {

namespace {

std::int64_t Nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

void GuardedFiles::Add(const std::filesystem::path& path, int fd) {
    struct stat st {};
    // A file that cannot be examined is left out without a report, so it is not guarded.
    if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::stat(path.c_str(), &st) != 0) return;
    files_.push_back(File{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          UpperUtf8(path.filename().string()), static_cast<std::int64_t>(st.st_size),
                          Nanoseconds(st.st_mtim)});
}

bool GuardedFiles::Holds(const struct stat& st, const std::string& name) const {
    if (!S_ISREG(st.st_mode)) return false;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    std::string folded;
    for (const File& f : files_) {
        // Inode numbers mean something within one device, so both must agree.
        if (f.device != device) continue;
        if (f.inode == inode) return true;
        // The name is folded at the first need and kept for the remaining entries.
        if (folded.empty()) folded = UpperUtf8(name);
        if (f.folded == folded && f.size == static_cast<std::int64_t>(st.st_size) && f.mtime == Nanoseconds(st.st_mtim))
            return true;
    }
    return false;
}

Status GuardedFiles::Check(const std::filesystem::path& target) const {
    if (files_.empty()) return Status::Ok();
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return Status::Ok();
    // A link keeps its own name; the file it leads to is known by its inode.
    if (!Holds(st, target.filename().string())) return Status::Ok();
    return Error{"", target.string() + ": " + GetLanguageText("EXTARC")};
}

}  // namespace cvc::foundation

#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace cvc::testkit {

// Whether a program the test needs is on the PATH.
inline bool Found(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system mounted for one test (a tmpfs, a loop image, a FUSE mount)
// and taken down again at its end.
struct Mounted {
    std::filesystem::path at;
    bool ok = false;
    Mounted(std::filesystem::path where, const std::string& mount) : at(std::move(where)) {
        std::filesystem::create_directories(at);
        // Some mount programs end well without having mounted anything
        // (fusefat when it may not open /dev/fuse): what counts is a file
        // system of its own at `at`.
        struct stat inside {}, above {};
        ok = std::system((mount + " >/dev/null 2>&1").c_str()) == 0 && ::stat(at.c_str(), &inside) == 0 &&
             ::stat(at.parent_path().c_str(), &above) == 0 && inside.st_dev != above.st_dev;
    }
    ~Mounted() {
        if (ok)
            std::system(("umount '" + at.string() + "' >/dev/null 2>&1 || fusermount -u '" + at.string() +
                         "' >/dev/null 2>&1")
                            .c_str());
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
};

// A FAT stick: a fresh FAT image of `bytes` mounted through FUSE at `at`
// with fusefat's `options` (names fold case, files cannot be nameless), taken
// down at its end, its files the user's as a stick of theirs would be.
// Where no FUSE FAT mount can be made here, ok() is false and why() says
// what is missing.
class FatStick {
public:
    FatStick(const std::filesystem::path& image, std::filesystem::path at, std::uintmax_t bytes,
             const std::string& options = "rw+")
        : at_(std::move(at)) {
        if (!Found("fusefat") || !Found("mkfs.vfat") || !std::filesystem::exists("/dev/fuse")) {
            why_ = "no FUSE FAT mount here (fusefat, mkfs.vfat, /dev/fuse)";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "this user may not open /dev/fuse, so no FUSE FAT mount can be made";
            return;
        }
        std::ofstream(image, std::ios::binary).close();
        std::filesystem::resize_file(image, bytes);
        if (std::system(("mkfs.vfat '" + image.string() + "' >/dev/null 2>&1").c_str()) != 0) {
            ADD_FAILURE() << "mkfs.vfat refused " << image;
            why_ = "mkfs.vfat refused the image";
            return;
        }
        // fusefat shows every file as root's, mode 0700, unless told whose they are.
        const std::string owner = ",uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid());
        mount_ = std::make_unique<Mounted>(at_, "fusefat -o " + options + owner + " '" + image.string() + "' '" +
                                                    at_.string() + "'");
        if (!mount_->ok) why_ = "the FAT image cannot be mounted here";
    }
    bool ok() const { return mount_ && mount_->ok; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& at() const { return at_; }

private:
    std::filesystem::path at_;
    std::unique_ptr<Mounted> mount_;
    std::string why_;
};

// A folder made immutable (chattr +i), which refuses even root, and made
// writable again at its end. Where the file system takes no such flag, ok is
// false.
struct ImmutableFolder {
    std::filesystem::path at;
    bool ok = false;
    explicit ImmutableFolder(std::filesystem::path where) : at(std::move(where)) {
        std::filesystem::create_directories(at);
        ok = std::system(("chattr +i '" + at.string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~ImmutableFolder() {
        if (ok) (void)!std::system(("chattr -i '" + at.string() + "'").c_str());
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
};

}  // namespace cvc::testkit

#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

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
        ok = std::system((mount + " >/dev/null 2>&1").c_str()) == 0;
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

}  // namespace cvc::testkit

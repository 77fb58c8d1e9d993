/*
 * Checks input and target paths before they are used, and reads short text from a stream. Both
 * refusal functions answer with a reason to print, or with nothing when the path will do, and they
 * leave no descriptor open. Their answer holds for the moment of the call, so a later open can
 * still fail.
 */
#include "console/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/texts.h"

namespace cvc::console {

std::optional<std::string> InputRefusal(const std::string& path, bool disk) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return foundation::GetLanguageText("ERR201");
        return std::strerror(error);
    }
    if (S_ISDIR(st.st_mode)) return foundation::GetLanguageText("CLI305");
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return foundation::GetLanguageText("CLI302");
    if (S_ISCHR(st.st_mode)) return foundation::GetLanguageText("CLI303");
    if (S_ISBLK(st.st_mode) && !disk) return foundation::GetLanguageText("CLI304");
    // The kinds are sorted out first because opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> TargetRefusal(const std::string& folder) {
    std::string path = folder;
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return foundation::GetLanguageText("CLI306");
            if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
            return std::nullopt;
        }
        if (errno != ENOENT) return std::strerror(errno);
        // A folder to be made: the one that holds it must take it.
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // One level up each round: "/x/y" becomes "/x", then "/", where the slash is kept; a bare
        // "new" becomes ".".
        const auto cut = path.rfind('/');
        if (cut == std::string::npos) path = ".";
        else path.erase(cut == 0 ? 1 : cut);
    }
}

foundation::Result<std::string> ReadFirstLine(const std::string& path, std::size_t limit) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return foundation::Error{"ERRUNR", std::strerror(errno)};
    std::string bytes;
    char block[4096];
    int error = 0;
    while (bytes.size() < limit && bytes.find('\n') == std::string::npos) {
        // A pipe may give less than asked, hence the loop. With a limit of 5000, a full first
        // block leaves at most 904 bytes to ask for.
        const ssize_t n = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        // Kept at once, since close() may change errno.
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    if (!standardInput) ::close(fd);
    if (error != 0) return foundation::Error{"ERRUNR", std::strerror(error)};
    return bytes;
}

}  // namespace cvc::console

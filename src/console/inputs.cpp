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
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return foundation::GetLanguageText("CLI302");
    if (S_ISCHR(st.st_mode)) return foundation::GetLanguageText("CLI303");
    if (S_ISBLK(st.st_mode) && !disk) return foundation::GetLanguageText("CLI304");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

foundation::Result<std::string> ReadFirstLine(const std::string& path, std::size_t limit) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return foundation::Error{"ERRUNR", std::strerror(errno)};
    std::string bytes;
    char block[4096];
    int error = 0;
    while (bytes.size() < limit && bytes.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    if (!standardInput) ::close(fd);
    if (error != 0) return foundation::Error{"ERRUNR", std::strerror(error)};
    return bytes;
}

}  // namespace cvc::console

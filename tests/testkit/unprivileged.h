#pragma once
// Permission bits bind only a user without privileges, and the suite may run
// as root: such checks run in a child process that gives up root first.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "testkit/test_env.h"

namespace cvc::testkit {

inline constexpr unsigned kUnprivilegedId = 65534;

inline void GiveTree(const std::filesystem::path& root, unsigned id) {
    std::error_code ec;
    (void)::lchown(root.c_str(), id, id);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        (void)::lchown(it->path().c_str(), id, id);
}

// Runs `body` in a child process, as an unprivileged user when the tests run
// as root (the test environment's folders are handed to that user for the
// run and back afterwards). Returns the body's result, or -1 when the child
// did not end normally.
inline int AsUnprivilegedUser(const std::function<int()>& body) {
    const bool root = ::geteuid() == 0;
    if (root) GiveTree(EnvironmentRoot(), kUnprivilegedId);
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0))
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (root) GiveTree(EnvironmentRoot(), 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why a file that carries no write permission is not replaced: the system
// refuses a user without privileges by itself, and the program's own reason
// (`program`) is what stops root, whom the system lets through.
inline std::string WriteProtectedReason(const std::string& program) {
    return ::geteuid() == 0 ? program : std::strerror(EACCES);
}

// The text `body` returns when it runs as AsUnprivilegedUser runs it ("the
// child failed" when the child did not end normally).
inline std::string AsUnprivilegedText(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const int code = AsUnprivilegedUser([&] {
        const std::string out = body();
        (void)!::write(ends[1], out.data(), out.size());
        return 0;
    });
    ::close(ends[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    return code == 0 ? seen : "the child failed";
}

}  // namespace cvc::testkit

// The programs as installed: the build's install rules put the programs,
// their data, the desktop entry and the icon below a prefix, and the
// installed main program takes its data from the prefix.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/common.h"
#include "testkit/byte_writer.h"

extern char** environ;

namespace cvc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `argv` with `environment`, its output into `log`; -1 when it could
// not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

std::vector<std::string> Environment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

// Runs `argv` to its end; its exit code, or -1 when it did not exit.
int RunToEnd(const std::vector<std::string>& argv, const fs::path& log,
             const std::vector<std::string>& environment = Environment()) {
    const pid_t pid = Spawn(argv, environment, log);
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The folders of this build that hold our shared libraries: the sanitized
// build links the programs against them, and an install of it takes the
// build's library path off the programs.
std::string LibraryPath(const fs::path& build) {
    std::string path;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(build / "src", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("libcvc_", 0) == 0 && it->path().extension() == ".so") {
            if (!path.empty()) path += ':';
            path += it->path().parent_path().string();
        }
    }
    return path;
}

// The build installed below a fresh prefix, as `cmake --install` installs it
// (the folders' own install scripts, which leave the build folder as it was:
// `cmake --install` writes its manifest there); the installed desktop entry
// passes the desktop's check without a hint; the installed program, started
// with no data folder named, reads the language files of the prefix.
TEST(Installed, ProgramsFindTheirDataBelowThePrefix) {
    const char* binary = std::getenv("CVC_BINARY_DIR");
    if (!binary) GTEST_SKIP() << "CVC_BINARY_DIR does not name the build folder (run through ctest)";
    const fs::path build = binary;
    if (!fs::exists(build / "src" / "programs" / "cvcrate4")) GTEST_SKIP() << "the programs are not built: " << build;
    testkit::TempFolder dir;
    const fs::path prefix = dir / "pre fix";
    const fs::path log = dir / "log.txt";
    const auto told = [&] { return testkit::ReadFileBytes(log); };

    for (const char* folder : {"src/programs", "data"}) {
        const fs::path script = build / folder / "cmake_install.cmake";
        const std::vector<std::string> install{CVC_CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=" + prefix.string(), "-P",
                                               script.string()};
        ASSERT_EQ(RunToEnd(install, log), 0) << told();
    }
    for (const char* program : {"cvcrate4", "CVLFC", "CVTPComp", "cvcrate"})
        EXPECT_EQ(::access((prefix / "bin" / program).c_str(), X_OK), 0) << program;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man1" / "cvcrate.1"));
    const fs::path data = prefix / "share" / "corvid-cratemax-4";
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / "64x64" / "apps" / "cvcrate4.png";
    for (const fs::path& file : {data / "english.lng", data / "common.lkb", icon})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;

    const fs::path entry = prefix / "share" / "applications" / "cvcrate4.desktop";
    fs::remove(log);
    EXPECT_EQ(RunToEnd({"desktop-file-validate", entry.string()}, log), 0) << told();
    EXPECT_EQ(told(), "");
    const std::string text = testkit::ReadFileBytes(entry);
    // The program by its full path: the prefix's bin folder need not be in
    // the desktop's PATH.
    EXPECT_NE(text.find("\nExec=\"" + (prefix / "bin" / "cvcrate4").string() + "\" %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=cvcrate4\n"), std::string::npos) << text;

    std::vector<std::string> environment;
    for (const std::string& e : Environment())
        if (e.rfind("CVC_DATA_DIR=", 0) != 0 && e.rfind("LD_LIBRARY_PATH=", 0) != 0) environment.push_back(e);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    const char* libraries = std::getenv("LD_LIBRARY_PATH");
    environment.push_back("LD_LIBRARY_PATH=" + LibraryPath(build) + (libraries ? std::string(":") + libraries : ""));

    // The command line, with no language chosen, speaks the installed
    // English file, not the built-in French texts.
    fs::remove(log);
    EXPECT_EQ(RunToEnd({(prefix / "bin" / "cvcrate").string(), "--help"}, log, environment), 0) << told();
    EXPECT_NE(told().find("Lists and extracts"), std::string::npos) << told();

    // The program's opening of a file shows in the installed folder's events,
    // whatever the file system does with access times.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(events, data.c_str(), IN_OPEN), 0) << std::strerror(errno);
    fs::remove(log);
    const pid_t pid = Spawn({(prefix / "bin" / "cvcrate4").string()}, environment, log);
    ASSERT_GT(pid, 0);
    // A first start shows the language chooser, which lists the language
    // files it finds: the installed English one.
    bool opened = false;
    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!opened && !ended && std::chrono::steady_clock::now() < until) {
        pollfd ready{events, POLLIN, 0};
        ::poll(&ready, 1, 100);
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(events, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && foundation::UpperBytes(event->name) == "ENGLISH.LNG") opened = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    ::close(events);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(opened) << "the installed program did not open " << (data / "english.lng") << "\n" << told();
    EXPECT_FALSE(ended) << "the installed program ended on its own\n" << told();
}

}  // namespace
}  // namespace cvc

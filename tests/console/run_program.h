#pragma once
// Programs run as a user runs them: an argument list, standard input from
// nothing, standard output and error caught in files of the test's folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/byte_writer.h"

namespace cvc::consoletest {

namespace fs = std::filesystem;

inline fs::path CvcratePath() {
    const char* build = std::getenv("CVC_BINARY_DIR");
    return fs::path(build ? build : ".") / "src" / "programs" / "cvcrate";
}

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out, err;
};

// Where a started program's standard output goes: a file of the test's
// folder, or a pipe that the test reads (and may close) as a reader would.
enum class OutTo { File, Pipe };

// Starts `argv` (argv[0] a path, or a tool's name looked up in PATH) in
// `folder`, its output into out/err files there.
class Started {
public:
    Started(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& cwd = {},
            OutTo to = OutTo::File)
        : out_(folder / ".run.out"), err_(folder / ".run.err") {
        int ends[2] = {-1, -1};
        if (to == OutTo::Pipe && ::pipe2(ends, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = to == OutTo::Pipe ? ends[1] : ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (to == OutTo::Pipe) {
            ::close(ends[1]);
            pipe_ = ends[0];
        }
    }
    ~Started() { CloseOut(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t Pid() const { return pid_; }
    std::string OutSoFar() const { return testkit::ReadFileBytes(out_); }

    // Reads the pipe until a line end has come (false: the pipe ended first).
    bool ReadLine() {
        while (piped_.find('\n') == std::string::npos)
            if (!ReadSome()) return false;
        return true;
    }
    // The reader goes away: the program's next write finds nobody.
    void CloseOut() {
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
    }

    Ran Wait() {
        while (ReadSome()) {
        }
        CloseOut();
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        Ran ran;
        ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        ran.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        ran.out = piped_.empty() ? testkit::ReadFileBytes(out_) : piped_;
        ran.err = testkit::ReadFileBytes(err_);
        std::error_code ec;
        fs::remove(out_, ec);
        fs::remove(err_, ec);
        return ran;
    }

private:
    bool ReadSome() {
        if (pipe_ < 0) return false;
        char block[65536];
        ssize_t n;
        do n = ::read(pipe_, block, sizeof block);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        piped_.append(block, static_cast<std::size_t>(n));
        return true;
    }

    fs::path out_, err_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string piped_;  // what the pipe gave so far
};

inline Ran RunTool(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& cwd = {}) {
    return Started(argv, folder, cwd).Wait();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An Info-ZIP archive of one file, "secret.txt", under the traditional
// encryption with the password "right horse"; `tree` holds the file.
inline bool MakeLockedZip(const fs::path& folder, const fs::path& tree, const fs::path& zip) {
    fs::create_directories(tree);
    testkit::WriteFileBytes(tree / "secret.txt", "the treasure lies under the oak\n");
    return RunTool({"zip", "-q", "-P", "right horse", zip.string(), "secret.txt"}, folder, tree).status == 0;
}

inline Ran Cvcrate(std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), CvcratePath().string());
    return RunTool(args, folder);
}

// The program where a user without privileges may run it, whose tests give
// up root: the build tree may lie in a folder that only its owner enters
// (root's home, a `mktemp -d` folder). A copy of it, of the project's
// libraries it loads, of the texts it reads and of the leak checker's
// suppressions, below `folder` (a folder of the test, which that user gets
// with the test's folders). Made before root is given up.
class ProgramCopy {
public:
    explicit ProgramCopy(const fs::path& folder) : root_(folder / "program") {
        const fs::path build = fs::path(std::getenv("CVC_BINARY_DIR") ? std::getenv("CVC_BINARY_DIR") : ".");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "lib");
        const fs::path data = root_ / "share" / "corvid-cratemax-4";
        fs::create_directories(data);
        fs::copy_file(CvcratePath(), root_ / "bin" / "cvcrate");
        std::istringstream libraries(RunTool({"ldd", CvcratePath().string()}, folder).out);
        for (std::string line; std::getline(libraries, line);) {
            const auto arrow = line.find("=> ");
            if (arrow == std::string::npos) continue;
            const std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
            if (path.starts_with(build.string() + "/")) fs::copy_file(path, root_ / "lib" / fs::path(path).filename());
        }
        for (const char* text : {"common.lkb", "english.lng"})
            if (fs::exists(build / "data" / text)) fs::copy_file(build / "data" / text, data / text);
        const char* leaks = std::getenv("LSAN_OPTIONS");
        leakOptions_ = leaks ? leaks : "";
        const auto at = leakOptions_.find("suppressions=");
        if (at != std::string::npos) {
            const auto end = leakOptions_.find(':', at);
            const std::string file = leakOptions_.substr(at + 13, end == std::string::npos ? end : end - at - 13);
            fs::copy_file(file, root_ / "lsan.supp");
            leakOptions_.replace(at + 13, file.size(), (root_ / "lsan.supp").string());
        }
    }

    // Runs the copy; in the child that gave up root, whose environment
    // alone it changes.
    Ran Run(std::vector<std::string> args, const fs::path& folder) const {
        ::setenv("LD_LIBRARY_PATH", (root_ / "lib").c_str(), 1);
        if (!leakOptions_.empty()) ::setenv("LSAN_OPTIONS", leakOptions_.c_str(), 1);
        args.insert(args.begin(), (root_ / "bin" / "cvcrate").string());
        return RunTool(args, folder, folder);
    }

private:
    fs::path root_;
    std::string leakOptions_;
};

// Waits for a state with a generous deadline; false when it never came.
inline bool WaitFor(const std::function<bool()>& state, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!state()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace cvc::consoletest

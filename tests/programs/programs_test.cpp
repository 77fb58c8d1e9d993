// The programs as the user starts them. Under a file-size limit (ulimit -f)
// the system ends a program at the write that passes it, unless the program
// sets the signal aside: the write then fails and is reported.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compilers/compile_common.h"
#include "compilers/language_compiler.h"
#include "compilers/template_compiler.h"
#include "testkit/byte_writer.h"

namespace cvc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr rlim_t kLimit = 4096;

// A language source whose output passes the limit: texts that do not pack.
std::string LargeLanguageSource(const fs::path& output) {
    std::string body;
    unsigned seed = 1;
    for (int key = 0; key < 40; ++key) {
        body += "K" + std::to_string(key) + "=";
        for (int i = 0; i < 400; ++i) {
            seed = seed * 1103515245u + 12345u;
            body += static_cast<char>('a' + (seed >> 16) % 26);
        }
        body += "\r\n";
    }
    return "{LSF}\r\n{HEADER}\r\noutfile=" + output.string() + "\r\n{/HEADER}\r\n{BODY}\r\n" + body +
           "{/BODY}\r\n{/LSF}\r\n";
}

// A template manifest whose output passes the limit: an include, which is
// copied as it is.
std::string LargeTemplateSource(const fs::path& folder, const fs::path& output) {
    testkit::WriteFileBytes(folder / "part.html", "<p>");
    testkit::WriteFileBytes(folder / "picture.bin", std::string(3 * kLimit, 'p'));
    std::string manifest = "{TSF}\r\noutfile=" + output.string() + "\r\n";
    for (const char* key : {"headerfile", "variablefile", "footerfile"})
        manifest += std::string(key) + "=" + (folder / "part.html").string() + "\r\n";
    return manifest + "includefile=" + (folder / "picture.bin").string() + "\r\n{/TSF}\r\n";
}

using testkit::NamesIn;

// A compile under the limit (the signal set aside, as the compilers' mains
// do) stops with the system's reason, and leaves neither the output nor a
// partial file.
TEST(FileSizeLimit, ACompileStopsWithTheReasonAndLeavesNothing) {
    for (const bool language : {true, false}) {
        SCOPED_TRACE(language ? "language" : "template");
        testkit::TempFolder dir;
        const fs::path output = dir / "big.out";
        const fs::path source = dir / "big.src";
        testkit::WriteFileBytes(source, language ? LargeLanguageSource(output) : LargeTemplateSource(dir.Path(), output));
        const auto before = NamesIn(dir.Path());
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kLimit, kLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
            compilers::TranscriptSink sink;
            const auto outcome = (language ? compilers::CompileLanguageSource(source, sink)
                                           : compilers::CompileTemplateSource(source, sink))
                                     .outcome;
            const std::string told = (outcome == compilers::CompileOutcome::Failed ? "failed\n" : "written\n") +
                                     sink.status + "\n" + sink.log;
            (void)!::write(report[1], told.data(), told.size());
            ::_exit(0);
        }
        ::close(report[1]);
        std::string told;
        char buffer[4096];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(told.substr(0, 7), "failed\n") << told;
        const std::string reason = language ? "Cannot write the output file: " + output.string() + ": " + std::strerror(EFBIG)
                                            : "Write error: " + output.string() + " (" + std::strerror(EFBIG) + ")...";
        EXPECT_NE(told.find(reason), std::string::npos) << told;
        EXPECT_EQ(NamesIn(dir.Path()), before);
    }
}

fs::path Program(const char* name) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    return bin ? fs::path(bin) / "src" / "programs" / name : fs::path();
}

// Starts a program under the file-size limit, with no window system needed.
pid_t Start(const fs::path& program, const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// Whether the process has set SIGXFSZ aside, as the system shows it.
bool IgnoresFileSizeSignal(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGXFSZ - 1)) & 1;
    }
    return false;
}

// Whether the process holds a file of `folder` open.
bool HoldsAFileIn(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

struct Running {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    // Waits up to `time` for `done`, noting when the program ends first.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return false;
            }
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    ~Running() {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
};

std::string HowItEnded(const Running& run) {
    if (!run.ended) return "still running";
    if (WIFSIGNALED(run.status)) return "ended by signal " + std::to_string(WTERMSIG(run.status));
    return "exited with " + std::to_string(WEXITSTATUS(run.status));
}

// Each program sets the signal aside; a compiler whose output passes the
// limit goes on running (its window says why it stopped) and leaves no
// partial output.
TEST(FileSizeLimit, NoProgramIsEndedByIt) {
    for (const char* name : {"CVLFC", "CVTPComp", "cvcrate4"}) {
        SCOPED_TRACE(name);
        const fs::path program = Program(name);
        if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "the programs are not built: " << program;
        testkit::TempFolder dir;
        std::vector<std::string> arguments;
        fs::path source;
        if (std::string(name) == "CVLFC") {
            source = dir / "big.ls";
            testkit::WriteFileBytes(source, LargeLanguageSource(dir / "big.lng"));
        } else if (std::string(name) == "CVTPComp") {
            source = dir / "big.ts";
            testkit::WriteFileBytes(source, LargeTemplateSource(dir.Path(), dir / "big.tpl"));
        }
        if (!source.empty()) {
            // An access time before any read: the compile's read of its
            // source shows (where the file system keeps access times).
            const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, source.c_str(), times, 0);
            arguments.push_back(source.string());
        }
        const auto before = NamesIn(dir.Path());
        Running run{Start(program, arguments)};
        ASSERT_TRUE(run.WaitFor([&] { return IgnoresFileSizeSignal(run.pid); }, 30s)) << HowItEnded(run);
        if (source.empty()) continue;
        const auto readSource = [&] {
            struct stat st {};
            return ::stat(source.c_str(), &st) == 0 && st.st_atime != 0;
        };
        run.WaitFor(readSource, 10s);
        run.WaitFor([&] { return readSource() && !HoldsAFileIn(run.pid, dir.Path()); }, 20s);
        EXPECT_FALSE(run.ended) << HowItEnded(run);
        EXPECT_EQ(NamesIn(dir.Path()), before);
    }
}

// A compiler's output named after a pipe or a device node (as root, outfile=
// naming /dev/null would put a plain file in the system's place) is refused
// with the reason, and the node stays what it was.
TEST(SpecialOutputs, AreRefusedByBothCompilers) {
    for (const mode_t type : {S_IFIFO, S_IFCHR}) {
        if (type == S_IFCHR && ::geteuid() != 0) continue;  // only root makes device nodes
        for (const bool language : {true, false}) {
            SCOPED_TRACE(std::string(type == S_IFIFO ? "pipe, " : "device, ") + (language ? "language" : "template"));
            testkit::TempFolder dir;
            const fs::path node = dir / "null";
            // The null device's numbers on a node of our own: /dev is never touched.
            ASSERT_EQ(::mknod(node.c_str(), type | 0666, type == S_IFCHR ? makedev(1, 3) : 0), 0);
            const fs::path source = dir / "small.src";
            testkit::WriteFileBytes(source, language ? "{LSF}\r\n{HEADER}\r\noutfile=" + node.string() +
                                                           "\r\n{/HEADER}\r\n{BODY}\r\nA=a\r\n{/BODY}\r\n{/LSF}\r\n"
                                                     : LargeTemplateSource(dir.Path(), node));
            compilers::TranscriptSink sink;
            const auto outcome = (language ? compilers::CompileLanguageSource(source, sink)
                                           : compilers::CompileTemplateSource(source, sink))
                                     .outcome;
            EXPECT_EQ(outcome, compilers::CompileOutcome::Failed);
            const std::string told = language ? sink.log : sink.status;
            EXPECT_NE(told.find(node.string() + " (not a regular file)"), std::string::npos) << told;
            struct stat st {};
            ASSERT_EQ(::lstat(node.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, type);
        }
    }
}

}  // namespace
}  // namespace cvc

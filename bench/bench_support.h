// What the benchmarks that compare with other programs share: running a
// program and reading its time and page faults, counting this process's own
// page faults, and measuring a step as the first one of a fresh process.
//
// Minor page faults are the fresh memory a step touches. They are counted
// exactly, so unlike times they do not move with the machine's load.
#pragma once
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/dispatch.h"
#include "browser/listing.h"

extern char** environ;

namespace cvc::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The one-minute load average when the figure was taken, -1 when unknown.
inline double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

inline long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A finished run of a step or a program: wall seconds and minor page faults.
struct Figures {
    double seconds = 0;
    long faults = 0;
    bool ok = false;
};

// Runs `step` in this process.
inline Figures Measure(const std::function<bool()>& step) {
    const long faults = MinorFaults();
    const auto start = Clock::now();
    Figures f;
    f.ok = step();
    f.seconds = Seconds(start);
    f.faults = MinorFaults() - faults;
    return f;
}

// Runs a program with an argument list (no shell), its standard output sent
// to `output` (a descriptor; -1: /dev/null), and waits for it. ok: it exited 0.
inline Figures RunProgram(std::vector<std::string> args, int output = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Figures f;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return f;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return f;
    f.seconds = Seconds(start);
    f.faults = usage.ru_minflt;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

// What a user waits for on opening an archive: it is read, sorted, its
// folder tree built and its root listed as the window lists it. Gives the
// number of rows listed.
inline std::optional<std::size_t> OpenAndListRoot(const std::string& path, const std::string& extension) {
    browser::DispatchOutcome out = browser::OpenHub(path, extension, browser::DispatchContext{});
    if (!out.archive) return std::nullopt;
    const browser::Listing listing = [&] {
        if (out.archive->driverRows) return browser::DriverListing(*out.archive);
        browser::ListRequest root;
        root.separator = out.rootListing ? *out.rootListing : '\\';
        return browser::ShowDirectory(*out.archive, root);
    }();
    benchmark::DoNotOptimize(listing.rows.data());
    return listing.rows.size();
}

// Steps that a fresh process runs once, by name: the argument is a path.
using FreshSteps = std::map<std::string, std::function<bool(const std::string&)>>;

inline constexpr std::string_view kFreshFlag = "--fresh-step";

// Starts this program again to run one step as the first thing it does, and
// reads back the step's own figures (not those of starting the process).
inline Figures RunFresh(const std::string& step, const std::string& argument) {
    int pipeEnds[2];
    Figures f;
    if (pipe(pipeEnds) != 0) return f;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return f;
    self[n] = '\0';
    const Figures process = RunProgram({self, std::string(kFreshFlag), step, argument}, pipeEnds[1]);
    close(pipeEnds[1]);
    char text[128] = {};
    const ssize_t got = read(pipeEnds[0], text, sizeof text - 1);
    close(pipeEnds[0]);
    if (!process.ok || got <= 0 || std::sscanf(text, "%lf %ld", &f.seconds, &f.faults) != 2) return f;
    f.ok = true;
    return f;
}

// The main of a benchmark program with fresh steps: as a fresh process it
// runs the step it is asked for and prints "seconds faults"; otherwise it runs
// the benchmarks.
inline int MainWithFreshSteps(int argc, char** argv, const FreshSteps& steps) {
    if (argc == 4 && argv[1] == kFreshFlag) {
        auto it = steps.find(argv[2]);
        if (it == steps.end()) return 2;
        const std::string argument = argv[3];
        const Figures f = Measure([&] { return it->second(argument); });
        if (!f.ok) return 1;
        std::printf("%.9f %ld\n", f.seconds, f.faults);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Opens `path` once per iteration, in this process (warm) or as the first
// step of a fresh process, timing the open alone and printing its mean minor
// page faults. For benchmarks with manual time.
inline void OpenEachIteration(benchmark::State& state, const std::string& step, const std::string& path,
                              const std::function<bool(const std::string&)>& open, bool fresh) {
    // Warm means after one open already done.
    if (!fresh && !open(path)) {
        state.SkipWithError("the archive did not open");
        return;
    }
    long faults = 0;
    for (auto _ : state) {
        const Figures f = fresh ? RunFresh(step, path) : Measure([&] { return open(path); });
        if (!f.ok) {
            state.SkipWithError("the archive did not open");
            return;
        }
        faults += f.faults;
        state.SetIterationTime(f.seconds);
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}

// Sums of paired runs, ours and a peer's, printed as counters: each side's
// mean time and faults, and the ratio of the summed times (ours / theirs).
struct Pairs {
    double ours = 0, theirs = 0;
    long oursFaults = 0, theirFaults = 0;
    void Add(const Figures& o, const Figures& t) {
        ours += o.seconds;
        theirs += t.seconds;
        oursFaults += o.faults;
        theirFaults += t.faults;
    }
    void Report(benchmark::State& state, const char* peer) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["ours_ms"] = 1000 * ours / n;
        state.counters["ours_faults"] = static_cast<double>(oursFaults) / n;
        state.counters[std::string(peer) + "_ms"] = 1000 * theirs / n;
        state.counters[std::string(peer) + "_faults"] = static_cast<double>(theirFaults) / n;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
};

// Runs ours and the peer in turn once per iteration and reports the pairs;
// the benchmark's time is ours (manual time).
inline void AlternateWithPeer(benchmark::State& state, const char* peer, const std::function<Figures()>& ours,
                              const std::function<Figures()>& theirs) {
    // One untimed round first, so that neither side pays for a cold start.
    ours();
    theirs();
    Pairs pairs;
    for (auto _ : state) {
        const Figures o = ours();
        const Figures t = theirs();
        if (!o.ok || !t.ok) {
            state.SkipWithError("ours or the peer failed");
            return;
        }
        pairs.Add(o, t);
        state.SetIterationTime(o.seconds);
    }
    pairs.Report(state, peer);
}

}  // namespace cvc::bench

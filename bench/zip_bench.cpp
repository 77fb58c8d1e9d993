// The ZIP family beside the command-line tools, on the same files in one
// run: opening an archive of 100,000 entries as the window does (read, sort,
// folder tree and the root listing, which in a ZIP shows every entry) against
// `unzip -Z1` writing its list to /dev/null, both warm and as the first open
// of a fresh process; and extracting whole archives of 10,000 and 100,000
// small entries against `unzip -q -o`. The *Ratio benchmarks alternate the
// two sides and print ours / theirs as the counter "ratio", with each side's
// minor page faults.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "drivers/zip_bridge.h"

namespace {

namespace fs = std::filesystem;
using cvc::bench::Figures;
using cvc::bench::Seconds;
using Clock = cvc::bench::Clock;

constexpr int kListed = 100000;

// The bench's files, removed when the program ends.
struct BenchDir {
    fs::path path;
    BenchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvc-zipbench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& BenchFolder() {
    static const BenchDir dir;
    return dir.path;
}

// An archive of `count` entries: stored ones of 10 bytes spread over nested
// folders in an order that is not sorted (for the listing), or deflated ones
// of about 1 KiB in 100 folders (for the extraction).
fs::path MakeZip(const std::string& fileName, int count, bool forListing) {
    const fs::path path = BenchFolder() / fileName;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) std::abort();
    static const char kShort[] = "entry data";
    std::vector<std::string> bodies;
    bodies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (forListing) {
            const int k = static_cast<int>((static_cast<long long>(i) * 7919) % count);
            name = "data" + std::to_string(k % 37) + "/sub" + std::to_string(k % 997) + "/file" + std::to_string(k) +
                   ".bin";
        } else {
            name = "dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt";
            std::string body;
            for (int line = 0; body.size() < 1024; ++line)
                body += "line " + std::to_string(line) + " of entry " + std::to_string(i) + "\n";
            bodies.push_back(std::move(body));
        }
        zip_source_t* src = forListing ? zip_source_buffer(za, kShort, sizeof kShort - 1, 0)
                                       : zip_source_buffer(za, bodies.back().data(), bodies.back().size(), 0);
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW);
        if (idx < 0) std::abort();
        if (forListing) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) std::abort();
    return path;
}

const fs::path& ListedZip() {
    static const fs::path path = MakeZip("big.pk3", kListed, true);
    return path;
}

bool Run(std::vector<std::string> args);

// The extraction archive, written through the library or, with `byZip`, by
// the Linux `zip` tool from the same files (its local headers carry extra
// fields that its directory records do not).
const fs::path& ExtractedZip(int count, bool byZip = false) {
    static std::map<std::pair<int, bool>, fs::path> made;
    const auto key = std::make_pair(count, byZip);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const fs::path& library = byZip ? ExtractedZip(count) : MakeZip("x" + std::to_string(count) + ".zip", count, false);
    if (!byZip) return made.emplace(key, library).first->second;
    const fs::path files = BenchFolder() / ("files" + std::to_string(count));
    const fs::path zipped = BenchFolder() / ("x" + std::to_string(count) + "-zip.zip");
    if (!Run({"unzip", "-q", library.string(), "-d", files.string()}) ||
        !Run({"sh", "-c", "cd '" + files.string() + "' && zip -q -r '" + zipped.string() + "' ."}))
        std::abort();
    fs::remove_all(files);
    return made.emplace(key, zipped).first->second;
}

bool Run(std::vector<std::string> args) { return cvc::bench::RunProgram(std::move(args)).ok; }

bool OpenListed() {
    cvc::foundation::NullProgress progress;
    auto out = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{ListedZip(), &progress, nullptr});
    if (!out.ok() || out.archive().entries.size() != kListed) return false;
    benchmark::DoNotOptimize(out.archive().folders.size());
    return true;
}

// What the user waits for: the archive opened, sorted, its tree built and
// its root listed.
bool OpenAndListRoot(const std::string& path) {
    return cvc::bench::OpenAndListRoot(path, "PK3") == std::optional<std::size_t>(kListed);
}

// The command-line lister, its list written to /dev/null.
Figures UnzipZ1(const fs::path& path) { return cvc::bench::RunProgram({"unzip", "-Z1", path.string()}); }
Figures UnzipZ1() { return UnzipZ1(ListedZip()); }

const fs::path& ExtractedZip(int count, bool byZip);

// Argument 1: the deflated archive of the extraction written by `zip`, of as many entries.
const fs::path& OpenedZip(const benchmark::State& state) {
    return state.range(0) != 0 ? ExtractedZip(kListed, true) : ListedZip();
}

void BM_OpenZIP(benchmark::State& state) {
    ListedZip();
    for (auto _ : state)
        if (!OpenListed()) state.SkipWithError("open failed");
}
BENCHMARK(BM_OpenZIP)->Unit(benchmark::kMillisecond);

void BM_ListZip(benchmark::State& state) {
    const auto& path = ListedZip();
    for (auto _ : state) {
        auto listed = cvc::drivers::ListZip(path, nullptr);
        benchmark::DoNotOptimize(listed->entries.size());
    }
}
BENCHMARK(BM_ListZip)->Unit(benchmark::kMillisecond);

// For comparison: the same listing through the library alone.
void BM_ListThroughLibrary(benchmark::State& state) {
    const auto& path = ListedZip();
    for (auto _ : state) {
        auto reader = cvc::drivers::ZipReader::Open(path);
        auto listed = reader->List(nullptr);
        benchmark::DoNotOptimize(listed->size());
    }
}
BENCHMARK(BM_ListThroughLibrary)->Unit(benchmark::kMillisecond);

void BM_UnzipZ1(benchmark::State& state) {
    ListedZip();
    for (auto _ : state)
        if (!UnzipZ1().ok) state.SkipWithError("unzip failed");
}
BENCHMARK(BM_UnzipZ1)->Unit(benchmark::kMillisecond);

// Warm: the opens follow each other in this process.
void BM_OpenZIPRatio(benchmark::State& state) {
    const std::string path = OpenedZip(state).string();
    cvc::bench::AlternateWithPeer(
        state, "unzip", [&] { return cvc::bench::Measure([&] { return OpenAndListRoot(path); }); },
        [&] { return UnzipZ1(path); });
}
BENCHMARK(BM_OpenZIPRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// Each open the first of a fresh process, as a user waits for it after
// start-up.
void BM_OpenZIPFirstRatio(benchmark::State& state) {
    const std::string path = OpenedZip(state).string();
    cvc::bench::AlternateWithPeer(state, "unzip", [&] { return cvc::bench::RunFresh("zip", path); },
                                  [&] { return UnzipZ1(path); });
}
BENCHMARK(BM_OpenZIPFirstRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The whole-archive command: every entry below a fresh folder.
bool ExtractAll(const cvc::drivers::OpenArchive& archive, const fs::path& out, int count) {
    cvc::foundation::NullProgress progress;
    auto summary = cvc::browser::ExtractFolder(archive, "", out, 0, progress);
    return summary.files == static_cast<std::size_t>(count) && summary.failed == 0;
}

bool UnzipAll(const fs::path& zip, const fs::path& out) {
    return Run({"unzip", "-q", "-o", zip.string(), "-d", out.string()});
}

cvc::drivers::OpenArchive OpenExtracted(int count, bool byZip = false) {
    cvc::foundation::NullProgress progress;
    auto opened = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{ExtractedZip(count, byZip), &progress, nullptr});
    if (!opened.ok()) std::abort();
    return std::move(opened.archive());
}

void BM_ExtractWholeZip(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto archive = OpenExtracted(count);
    const fs::path out = BenchFolder() / "out";
    for (auto _ : state) {
        if (!ExtractAll(archive, out, count)) state.SkipWithError("entries missing");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExtractWholeZip)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnzipAll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path& zip = ExtractedZip(count);
    const fs::path out = BenchFolder() / "out";
    for (auto _ : state) {
        if (!UnzipAll(zip, out)) state.SkipWithError("unzip failed");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UnzipAll)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// User and system seconds of this process (or of its waited-for children).
std::pair<double, double> CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Second argument 1: the archive written by `zip`.
void BM_ExtractWholeZipRatio(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool byZip = state.range(1) != 0;
    const auto archive = OpenExtracted(count, byZip);
    const fs::path out = BenchFolder() / "out";
    double ours = 0, theirs = 0, oursUser = 0, oursSystem = 0, theirUser = 0, theirSystem = 0;
    for (auto _ : state) {
        auto cpu = CpuSeconds(RUSAGE_SELF);
        auto t = Clock::now();
        if (!ExtractAll(archive, out, count)) state.SkipWithError("entries missing");
        ours += Seconds(t);
        auto after = CpuSeconds(RUSAGE_SELF);
        oursUser += after.first - cpu.first;
        oursSystem += after.second - cpu.second;
        fs::remove_all(out);
        cpu = CpuSeconds(RUSAGE_CHILDREN);
        t = Clock::now();
        if (!UnzipAll(ExtractedZip(count, byZip), out)) state.SkipWithError("unzip failed");
        theirs += Seconds(t);
        after = CpuSeconds(RUSAGE_CHILDREN);
        theirUser += after.first - cpu.first;
        theirSystem += after.second - cpu.second;
        fs::remove_all(out);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["ours_user_ms"] = 1000 * oursUser / n;
    state.counters["ours_sys_ms"] = 1000 * oursSystem / n;
    state.counters["unzip_ms"] = 1000 * theirs / n;
    state.counters["unzip_user_ms"] = 1000 * theirUser / n;
    state.counters["unzip_sys_ms"] = 1000 * theirSystem / n;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_ExtractWholeZipRatio)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractWholeZipRatio)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvc::bench::MainWithFreshSteps(argc, argv, {{"zip", OpenAndListRoot}});
}

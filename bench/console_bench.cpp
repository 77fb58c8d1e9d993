// The command line beside the engine it runs: the same scan through the core
// API and through a `cvcrate scan` process (its lines sent to /dev/null), on
// 256 MiB of random bytes and on a tar of the machine's real media files;
// and 10,000 small ZIP entries extracted, tested and written out by
// `cvcrate extract`, `test` and `cat` beside `unzip -q -o`, `-tqq` and `-p`. Each side is run once untimed, then kSideRounds times in turn;
// "ratio" is the median of the process's times over the other side's. The
// core's scan is timed three ways: warm in this process (core_warm), as the
// first step of a fresh process (core_first), and as the whole of a fresh
// process whose main is that one call (core_process), which is what the
// command stands beside: both pay the start of a program and its first scan.
#include "scanner_bench_support.h"

namespace {

using namespace cvc;
using namespace cvc::scanbench;

const std::string kCvcrate = CVC_CVCRATE_PATH;
// A program's start is a few tens of milliseconds that a loaded machine
// stretches at random: the medians take enough rounds to see past that.
constexpr int kSideRounds = 9;

// The scan the command runs without options: every kind, MPEG audio Layer
// III only, the block length of the settings.
scanner::ScanOptions CommandScan(const fs::path& source) {
    scanner::ScanOptions o = AllKinds(source, scanner::LoadScanSettings().bufferLength);
    o.mpeg = scanner::MpegOptions{};
    return o;
}

const fs::path* RandomSource() {
    static fs::path path;
    if (path.empty()) {
        std::mt19937_64 rng(92);
        const std::string bytes = scantest::RandomBytes(rng, static_cast<std::size_t>(256 * kMiB));
        path = BenchRoot() / "random.bin";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return &path;
}

// The media of the machine's shared folders, as one tar.
const fs::path* MediaTar() {
    static fs::path path;
    if (path.empty()) {
        std::vector<std::string> args{"tar", "-cf", (BenchRoot() / "media.tar").string(), "-C", "/"};
        std::error_code ec;
        for (const char* folder : {"usr/share/icons", "usr/share/sounds", "usr/share/pixmaps", "usr/share/games",
                                   "usr/share/backgrounds", "usr/share/wallpapers"})
            if (fs::is_directory(fs::path("/") / folder, ec)) args.push_back(folder);
        bench::RunProgram(args);
        if (fs::file_size(BenchRoot() / "media.tar", ec) == 0 || ec) return nullptr;
        path = BenchRoot() / "media.tar";
    }
    return &path;
}

void ScanBeside(benchmark::State& state, const fs::path* source) {
    if (!source) {
        state.SkipWithError("no source");
        return;
    }
    const auto scanCore = [&] {
        scanner::ScanSink sink;
        const auto start = bench::Clock::now();
        const auto outcome = scanner::RunScan(CommandScan(*source), sink);
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        return bench::Seconds(start);
    };
    const auto coreProcess = [&] {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return -1.0;
        self[n] = '\0';
        const bench::Figures f = bench::RunProgram({self, std::string(bench::kFreshFlag), "scan", source->string()});
        return f.ok ? f.seconds : -1.0;
    };
    const auto scanProcess = [&] {
        const bench::Figures f = bench::RunProgram({kCvcrate, "scan", source->string()});
        return f.ok ? f.seconds : -1.0;
    };
    scanCore();
    if (scanProcess() < 0) {
        state.SkipWithError("cvcrate scan failed");
        return;
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        std::vector<double> core, first, whole, process;
        for (int round = 0; round < kSideRounds; ++round) {
            core.push_back(scanCore());
            first.push_back(bench::RunFresh("scan", source->string()).seconds);
            whole.push_back(coreProcess());
            process.push_back(scanProcess());
        }
        state.SetIterationTime(Median(process));
        state.counters["core_warm_s"] = Median(core);
        state.counters["core_first_s"] = Median(first);
        state.counters["core_process_s"] = Median(whole);
        state.counters["cvcrate_s"] = Median(process);
        state.counters["ratio"] = Median(process) / Median(whole);
        state.counters["ratio_warm"] = Median(process) / Median(core);
        state.counters["load1_after"] = LoadAverage();
    }
    std::error_code ec;
    state.counters["MiB"] = static_cast<double>(fs::file_size(*source, ec)) / kMiB;
}

void BM_ScanRandomCoreAndCommand(benchmark::State& state) { ScanBeside(state, RandomSource()); }
void BM_ScanMediaTarCoreAndCommand(benchmark::State& state) { ScanBeside(state, MediaTar()); }

// 10,000 files of 100 to 4,000 bytes in 100 folders, zipped by the zip tool.
const fs::path* SmallEntriesZip() {
    static fs::path path;
    if (path.empty()) {
        const fs::path tree = BenchRoot() / "small";
        std::mt19937_64 rng(10000);
        for (int i = 0; i < 10000; ++i) {
            const fs::path file = tree / ("folder" + std::to_string(i / 100)) / ("entry" + std::to_string(i) + ".txt");
            fs::create_directories(file.parent_path());
            std::string bytes = scantest::RandomBytes(rng, 100 + rng() % 3900);
            for (char& c : bytes) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 8);
            std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const fs::path zip = BenchRoot() / "small.zip";
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(tree.c_str()) != 0) return nullptr;
        const bench::Figures made = bench::RunProgram({"zip", "-q", "-r", zip.string(), "."});
        if (chdir(here) != 0 || !made.ok) return nullptr;
        path = zip;
    }
    return &path;
}

// Each side run once untimed, then kSideRounds times in turn; "ratio" is
// the median of ours over the median of unzip's.
void BesideUnzip(benchmark::State& state, const std::function<double()>& ours, const std::function<double()>& theirs) {
    if (ours() < 0 || theirs() < 0) {
        state.SkipWithError("a side failed");
        return;
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        std::vector<double> a, b;
        for (int round = 0; round < kSideRounds; ++round) {
            a.push_back(ours());
            b.push_back(theirs());
        }
        state.SetIterationTime(Median(a));
        state.counters["cvcrate_s"] = Median(a);
        state.counters["unzip_s"] = Median(b);
        state.counters["ratio"] = Median(a) / Median(b);
        state.counters["load1_after"] = LoadAverage();
    }
}

double Timed(const std::vector<std::string>& args) {
    const bench::Figures f = bench::RunProgram(args);
    return f.ok ? f.seconds : -1.0;
}

void BM_ExtractSmallEntriesBesideUnzip(benchmark::State& state) {
    const fs::path* zip = SmallEntriesZip();
    if (!zip) {
        state.SkipWithError("zip made no archive");
        return;
    }
    const fs::path ours = BenchRoot() / "out-cvcrate";
    const fs::path theirs = BenchRoot() / "out-unzip";
    // Each side writes into an emptied folder, as a first extraction does.
    BesideUnzip(
        state,
        [&] {
            fs::remove_all(ours);
            return Timed({kCvcrate, "extract", zip->string(), ours.string()});
        },
        [&] {
            fs::remove_all(theirs);
            return Timed({"unzip", "-q", "-o", zip->string(), "-d", theirs.string()});
        });
    fs::remove_all(ours);
    fs::remove_all(theirs);
}

// Every entry read through its CRC check and dropped.
void BM_TestSmallEntriesBesideUnzip(benchmark::State& state) {
    const fs::path* zip = SmallEntriesZip();
    if (!zip) {
        state.SkipWithError("zip made no archive");
        return;
    }
    BesideUnzip(
        state, [&] { return Timed({kCvcrate, "test", zip->string()}); },
        [&] { return Timed({"unzip", "-tqq", zip->string()}); });
}

// Every entry's bytes on standard output (/dev/null), its 100 folders asked for.
void BM_CatSmallEntriesBesideUnzip(benchmark::State& state) {
    const fs::path* zip = SmallEntriesZip();
    if (!zip) {
        state.SkipWithError("zip made no archive");
        return;
    }
    std::vector<std::string> ours{kCvcrate, "cat", zip->string()};
    for (int i = 0; i < 100; ++i) ours.push_back("folder" + std::to_string(i));
    BesideUnzip(
        state, [&] { return Timed(ours); }, [&] { return Timed({"unzip", "-p", zip->string()}); });
}

bool FirstScan(const std::string& path) {
    scanner::ScanSink sink;
    return scanner::RunScan(CommandScan(path), sink).end == scanner::ScanEnd::Finished;
}

[[maybe_unused]] const bool kRegistered = [] {
    for (auto [name, run] : {std::pair{"BM_ScanRandomCoreAndCommand", &BM_ScanRandomCoreAndCommand},
                             std::pair{"BM_ScanMediaTarCoreAndCommand", &BM_ScanMediaTarCoreAndCommand},
                             std::pair{"BM_ExtractSmallEntriesBesideUnzip", &BM_ExtractSmallEntriesBesideUnzip},
                             std::pair{"BM_TestSmallEntriesBesideUnzip", &BM_TestSmallEntriesBesideUnzip},
                             std::pair{"BM_CatSmallEntriesBesideUnzip", &BM_CatSmallEntriesBesideUnzip}})
        benchmark::RegisterBenchmark(name, run)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return cvc::bench::MainWithFreshSteps(argc, argv, {{"scan", FirstScan}}); }

// The signature scan beside `foremost` on the same file in one run: 256 MiB
// of random bytes with 64 PNG, 64 BMP and 64 WAVE files planted, every kind
// ticked. Also: scan time against the file's size and the block length, and
// the resident size while a 4 GiB sparse file is scanned.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace cvc;

constexpr std::int64_t kMiB = 1 << 20;

bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

using Planted = std::tuple<std::int64_t, std::int64_t>;  // offset, size

// A file of random bytes with 64 PNG, 64 BMP and 64 WAVE files, one in each
// of 192 equal slots; written a slot at a time.
struct PlantedFile {
    fs::path path;
    std::set<Planted> planted;
    PlantedFile(const fs::path& where, std::int64_t size) : path(where) {
        std::mt19937_64 rng(static_cast<unsigned>(size));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::int64_t slot = size / 192;
        for (int i = 0; i < 192; ++i) {
            std::string file = i % 3 == 0   ? scantest::Png(1000 + rng() % 60000)
                               : i % 3 == 1 ? scantest::Bmp(static_cast<std::int32_t>(2000 + rng() % 60000))
                                            : scantest::Riff("WAVE", static_cast<std::int32_t>(4000 + rng() % 60000));
            const std::int64_t at = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(slot - file.size()));
            std::string bytes = scantest::RandomBytes(rng, static_cast<std::size_t>(slot));
            bytes.replace(static_cast<std::size_t>(at), file.size(), file);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            planted.emplace(slot * i + at, static_cast<std::int64_t>(file.size()));
        }
        std::string rest = scantest::RandomBytes(rng, static_cast<std::size_t>(size - slot * 192));
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
};

struct Workspace {
    fs::path root;
    std::vector<std::unique_ptr<PlantedFile>> files;  // 64, 128 and 256 MiB
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "cvc-scan-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        for (std::int64_t mib : {64, 128, 256})
            files.push_back(std::make_unique<PlantedFile>(root / ("planted" + std::to_string(mib) + ".bin"), mib * kMiB));
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace& Files() {
    static Workspace w;
    return w;
}

scanner::ScanOptions AllKinds(const fs::path& source, std::int64_t block = 4096) {
    scanner::ScanOptions o;
    o.source = source;
    o.kinds.fill(true);
    o.bufferLength = block;
    return o;
}

// Planted files found at their exact offset and size.
std::int64_t PlantedFound(const PlantedFile& file, const scanner::ScanOutcome& outcome) {
    std::int64_t found = 0;
    for (const auto& f : outcome.findings) found += file.planted.count({f.offset, f.size});
    return found;
}

void BM_ScanBesideForemost(benchmark::State& state) {
    const PlantedFile& file = *Files().files[2];
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto start = std::chrono::steady_clock::now();
        auto outcome = scanner::RunScan(AllKinds(file.path), sink);
        const double ours = Seconds(start);
        state.SetIterationTime(ours);

        const fs::path out = Files().root / "foremost-out";
        fs::remove_all(out);
        start = std::chrono::steady_clock::now();
        const bool ran = Run({"foremost", "-Q", "-t", "jpg,gif,png,bmp,wav,avi,mov,mpg", "-i", file.path.string(),
                              "-o", out.string()});
        const double theirs = Seconds(start);
        fs::remove_all(out);

        state.counters["planted"] = static_cast<double>(file.planted.size());
        state.counters["planted_found"] = static_cast<double>(PlantedFound(file, outcome));
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        state.counters["scan_s"] = ours;
        state.counters["foremost_s"] = ran ? theirs : -1;
        state.counters["ratio"] = ran ? theirs / ours : 0;
        state.counters["MiB/s"] = 256.0 / ours;
    }
}
BENCHMARK(BM_ScanBesideForemost)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Time per byte over 64, 128 and 256 MiB: flat when the scan is linear.
void BM_ScanBySize(benchmark::State& state) {
    const PlantedFile& file = *Files().files[static_cast<std::size_t>(state.range(0))];
    const std::int64_t size = fs::file_size(file.path);
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(file.path), sink);
        benchmark::DoNotOptimize(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MiB"] = static_cast<double>(size / kMiB);
}
BENCHMARK(BM_ScanBySize)->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond);

// The same 256 MiB with blocks of 512, 4096 and 32,000 bytes.
void BM_ScanByBlock(benchmark::State& state) {
    const PlantedFile& file = *Files().files[2];
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(file.path, state.range(0)), sink);
        benchmark::DoNotOptimize(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * 256 * kMiB);
}
BENCHMARK(BM_ScanByBlock)->Arg(512)->Arg(4096)->Arg(32000)->Iterations(2)->Unit(benchmark::kMillisecond);

// The resident size while a 4 GiB sparse file is scanned, against the one before.
class ResidentSink : public scanner::ScanSink {
public:
    void SetProgress(int) override { peak = std::max(peak, ResidentKiB()); }
    std::int64_t peak = 0;
};

void BM_SparseSourceResidentSize(benchmark::State& state) {
    const fs::path sparse = Files().root / "sparse.bin";
    {
        std::ofstream(sparse, std::ios::binary | std::ios::trunc).put('x');
        fs::resize_file(sparse, 4LL << 30);
    }
    for (auto _ : state) {
        ResidentSink sink;
        const std::int64_t before = ResidentKiB();
        auto outcome = scanner::RunScan(AllKinds(sparse, 32000), sink);
        state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
        state.counters["rss_peak_MiB"] = static_cast<double>(sink.peak) / 1024;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * (4LL << 30));
    fs::remove(sparse);
}
BENCHMARK(BM_SparseSourceResidentSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The signature scan beside `foremost` on the same files: 256 MiB, 512 MiB
// and 1 GiB of random bytes with 64 PNG, 64 BMP and 64 WAVE files planted,
// every kind ticked, the two tools run in turn several times (median and
// fastest time of each), and the planted files each tool found. Also: the
// false findings in random bytes, scan time against the file's size and the
// block length, and the resident size while a 4 GiB sparse file is scanned.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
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
constexpr int kRounds = 5;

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

// The planted files of 64, 128, 256, 512 and 1024 MiB, made when first used.
struct Workspace {
    fs::path root;
    std::vector<std::unique_ptr<PlantedFile>> files{5};
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "cvc-scan-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    const PlantedFile& File(std::size_t index) {
        if (!files[index]) {
            const std::int64_t mib = std::int64_t{64} << index;
            files[index] = std::make_unique<PlantedFile>(root / ("planted" + std::to_string(mib) + ".bin"), mib * kMiB);
        }
        return *files[index];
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

struct Tally {
    std::int64_t exact = 0;     // planted files found at their offset with their size
    std::int64_t atOffset = 0;  // ... at their offset, whatever the size
    std::int64_t other = 0;     // files found where none was planted
};

Tally Count(const PlantedFile& file, const std::vector<Planted>& found) {
    std::map<std::int64_t, std::int64_t> sizes;
    for (const auto& [offset, size] : file.planted) sizes[offset] = size;
    Tally t;
    for (const auto& [offset, size] : found) {
        auto it = sizes.find(offset);
        if (it == sizes.end()) {
            ++t.other;
            continue;
        }
        ++t.atOffset;
        t.exact += it->second == size;
    }
    return t;
}

std::vector<Planted> OursFound(const scanner::ScanOutcome& outcome) {
    std::vector<Planted> found;
    for (const auto& f : outcome.findings) found.emplace_back(f.offset, f.size);
    return found;
}

// foremost's audit file lists each file it carved with its offset in the
// source; the carved file's own size is its size.
std::vector<Planted> ForemostFound(const fs::path& out) {
    std::vector<Planted> found;
    std::ifstream audit(out / "audit.txt");
    std::string line;
    while (std::getline(audit, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 4 || cells[0].empty() || cells[0].back() != ':') continue;
        std::stringstream nameCell(cells[1]);
        std::string name;
        nameCell >> name;
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::error_code ec;
        const auto size = fs::file_size(out / name.substr(dot + 1) / name, ec);
        found.emplace_back(std::atoll(cells[3].c_str()), ec ? -1 : static_cast<std::int64_t>(size));
    }
    return found;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_ScanBesideForemost(benchmark::State& state) {
    const PlantedFile& file = Files().File(static_cast<std::size_t>(state.range(0)));
    const double mib = static_cast<double>(fs::file_size(file.path)) / kMiB;
    const fs::path out = Files().root / "foremost-out";
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        Tally ourTally, theirTally;
        bool ran = true;
        for (int round = 0; round < kRounds && ran; ++round) {
            scanner::ScanSink sink;
            auto start = std::chrono::steady_clock::now();
            auto outcome = scanner::RunScan(AllKinds(file.path), sink);
            ours.push_back(Seconds(start));
            ourTally = Count(file, OursFound(outcome));
            if (round == 0)
                for (const auto& f : outcome.findings)
                    if (!file.planted.count({f.offset, f.size}))
                        std::fprintf(stderr, "%.0f MiB: %s at %lld, %lld bytes, was planted nowhere\n", mib,
                                     f.name.c_str(), static_cast<long long>(f.offset), static_cast<long long>(f.size));

            fs::remove_all(out);
            start = std::chrono::steady_clock::now();
            ran = Run({"foremost", "-Q", "-t", "jpg,gif,png,bmp,wav,avi,mov,mpg", "-i", file.path.string(), "-o",
                       out.string()});
            theirs.push_back(Seconds(start));
            if (ran) theirTally = Count(file, ForemostFound(out));
            fs::remove_all(out);
        }
        state.SetIterationTime(Median(ours));
        state.counters["MiB"] = mib;
        state.counters["planted"] = static_cast<double>(file.planted.size());
        state.counters["ours_found"] = static_cast<double>(ourTally.exact);
        state.counters["ours_other"] = static_cast<double>(ourTally.other);
        state.counters["ours_med_s"] = Median(ours);
        state.counters["ours_min_s"] = *std::min_element(ours.begin(), ours.end());
        state.counters["ours_MiB/s"] = mib / Median(ours);
        state.counters["fm_found"] = ran ? static_cast<double>(theirTally.exact) : -1;
        state.counters["fm_at_offset"] = ran ? static_cast<double>(theirTally.atOffset) : -1;
        state.counters["fm_other"] = ran ? static_cast<double>(theirTally.other) : -1;
        state.counters["fm_med_s"] = ran ? Median(theirs) : -1;
        state.counters["fm_min_s"] = ran ? *std::min_element(theirs.begin(), theirs.end()) : -1;
        state.counters["ratio_med"] = ran ? Median(theirs) / Median(ours) : 0;
    }
}
BENCHMARK(BM_ScanBesideForemost)->DenseRange(2, 4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Findings in 512 MiB of random bytes of one seed a run, every kind ticked:
// all of them false, each one printed.
void BM_FalseFindingsInRandomBytes(benchmark::State& state) {
    const fs::path path = Files().root / "random.bin";
    {
        std::mt19937_64 rng(static_cast<unsigned>(1000 + state.range(0)));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 512; ++i) {
            const std::string bytes = scantest::RandomBytes(rng, kMiB);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(path), sink);
        std::int64_t swallowed = 0;
        for (const auto& f : outcome.findings) {
            swallowed += f.size;
            std::fprintf(stderr, "seed %lld: %s at %lld, %lld bytes\n", static_cast<long long>(state.range(0)),
                         f.name.c_str(), static_cast<long long>(f.offset), static_cast<long long>(f.size));
        }
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        state.counters["bytes_covered"] = static_cast<double>(swallowed);
    }
    state.SetBytesProcessed(state.iterations() * 512 * kMiB);
    fs::remove(path);
}
BENCHMARK(BM_FalseFindingsInRandomBytes)->DenseRange(1, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

// Time per byte over 64, 128 and 256 MiB: flat when the scan is linear.
void BM_ScanBySize(benchmark::State& state) {
    const PlantedFile& file = Files().File(static_cast<std::size_t>(state.range(0)));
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
    const PlantedFile& file = Files().File(2);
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

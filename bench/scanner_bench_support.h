// What the scanner's benchmarks share: reading files and their numbers, the
// real files of the installed packages, the scan with every kind ticked, and
// a built source scanned beside random bytes of the same size.
#pragma once
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"

namespace cvc::scanbench {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1 << 20;
constexpr int kRounds = 3;
constexpr std::int64_t kMaxRealFile = 4 * kMiB;

// A folder of this program's own, removed when it ends.
inline const fs::path& BenchRoot() {
    struct Root {
        fs::path path;
        Root() {
            std::string tmpl = (fs::temp_directory_path() / "cvc-scan-bench-XXXXXX").string();
            path = mkdtemp(tmpl.data());
        }
        ~Root() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static Root root;
    return root.path;
}

inline std::vector<int> MiBList(const char* variable, std::vector<int> fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    std::vector<int> sizes;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        if (const int mib = std::atoi(item.c_str()); mib > 0) sizes.push_back(mib);
    return sizes.empty() ? fallback : sizes;
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t Be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) << 24 |
                                      static_cast<unsigned char>(s[at + 1]) << 16 |
                                      static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]));
}
inline std::uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
                                      static_cast<unsigned char>(s[at + 2]) << 16 |
                                      static_cast<unsigned char>(s[at + 3]) << 24);
}

inline std::uint16_t Be16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}

// The kind of a real file whose own structure says that it ends with its
// last byte, "" for anything else. Only JFIF JPEGs are taken: the scan
// looks for those.
inline std::string KindOfRealFile(const std::string& b) {
    const std::size_t n = b.size();
    if (n < 64) return "";
    if (b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && b.compare(n - 8, 4, "IEND") == 0) return "png";
    if ((b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0) && b[n - 1] == ';' &&
        (static_cast<unsigned char>(b[10]) & 0x08) == 0 && b[12] == 0)
        return "gif";
    if (b.compare(0, 4, "\xFF\xD8\xFF\xE0") == 0 && b.compare(6, 5, std::string("JFIF\0", 5)) == 0 &&
        b.compare(n - 2, 2, "\xFF\xD9") == 0)
        return "jpeg";
    if (b.compare(0, 2, "BM") == 0 && Le32(b, 2) == n && Le32(b, 14) == 40 && static_cast<std::int32_t>(Le32(b, 22)) > 0)
        return "bmp";
    if (b.compare(0, 4, "RIFF") == 0 && Le32(b, 4) + 8 == n && b.compare(8, 4, "WAVE") == 0) return "wave";
    if (b.compare(0, 4, "FORM") == 0 && Be32(b, 4) + 8 == n) return "iff";
    if (b.compare(0, 4, "MThd") == 0 && Be32(b, 4) == 6) {
        std::size_t at = 14;
        while (at + 8 <= n && b.compare(at, 4, "MTrk") == 0) at += 8 + Be32(b, at + 4);
        if (at == n) return "midi";
    }
    return "";
}

struct PoolFile {
    std::string kind;
    std::string bytes;
};

// The real files of the installed packages, at most 400 of each kind and
// 96 MiB in all.
inline std::vector<PoolFile> RealFiles() {
    std::vector<PoolFile> pool;
    std::int64_t total = 0;
    std::map<std::string, int> perKind;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const auto size = it->file_size(ec);
        if (ec || size < 64 || static_cast<std::int64_t>(size) > kMaxRealFile) continue;
        const std::string ext = it->path().extension().string();
        static const std::set<std::string> kExtensions{".png", ".gif", ".jpg", ".jpeg", ".bmp",
                                                       ".wav", ".aif", ".aiff", ".iff", ".mid", ".midi"};
        std::string lower = ext;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!kExtensions.count(lower)) continue;
        std::string bytes = ReadAll(it->path());
        const std::string kind = KindOfRealFile(bytes);
        if (kind.empty() || perKind[kind] >= 400 || total + static_cast<std::int64_t>(size) > 96 * kMiB) continue;
        ++perKind[kind];
        total += static_cast<std::int64_t>(size);
        pool.push_back({kind, std::move(bytes)});
    }
    return pool;
}

using Found = std::vector<std::pair<std::int64_t, std::int64_t>>;

inline Found OursFound(const scanner::ScanOutcome& outcome) {
    Found found;
    for (const auto& f : outcome.findings) found.emplace_back(f.offset, f.size);
    return found;
}

// foremost's audit file lists each file it carved with its offset in the
// source; the carved file's own size is its size.
inline Found ForemostFound(const fs::path& out) {
    Found found;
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

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline scanner::ScanOptions AllKinds(const fs::path& source, std::int64_t block = 4096) {
    scanner::ScanOptions o;
    o.source = source;
    o.kinds.fill(true);
    o.bufferLength = block;
    return o;
}

using bench::LoadAverage;

// Scans `bytes`, written to a file of its own, once an iteration with every
// kind ticked. `beside`: random bytes of the same size are scanned in turn
// in the same iteration, the iteration's time is that of `bytes` alone
// (manual time) and "ratio" compares the two, as the goal for crafted
// sources is stated.
inline void ScanSourceBench(benchmark::State& state, const std::string& name, std::string bytes, bool beside = false) {
    const std::string stem = "cvc-" + name + "-" + std::to_string(::getpid());
    const fs::path path = fs::temp_directory_path() / (stem + ".bin");
    const fs::path random = fs::temp_directory_path() / (stem + "-random.bin");
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    if (beside) {
        std::mt19937_64 rng(78);
        bytes = scantest::RandomBytes(rng, bytes.size());
        std::ofstream(random, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    }
    std::string().swap(bytes);
    // A process's first scan of a source builds the signature table and
    // touches memory for the first time (the window, the walks' lists), which
    // on some machines costs more than the scan itself: each side is scanned
    // once untimed, so that both are timed in the same state. "first_s" is
    // that first scan of `bytes` (made after the other side's, if any).
    if (beside) {
        scanner::ScanSink sink;
        scanner::RunScan(AllKinds(random), sink);
    }
    {
        scanner::ScanSink sink;
        const auto start = std::chrono::steady_clock::now();
        scanner::RunScan(AllKinds(path), sink);
        state.counters["first_s"] = bench::Seconds(start);
    }
    double ours = 0;
    double noise = 0;
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        scanner::ScanSink sink;
        auto start = std::chrono::steady_clock::now();
        auto outcome = scanner::RunScan(AllKinds(path), sink);
        const double seconds = bench::Seconds(start);
        ours += seconds;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        if (beside) {
            state.SetIterationTime(seconds);
            start = std::chrono::steady_clock::now();
            scanner::RunScan(AllKinds(random), sink);
            noise += bench::Seconds(start);
        }
        state.counters["load1_after"] = LoadAverage();
    }
    if (beside && noise > 0) {
        state.counters["random_s"] = noise / static_cast<double>(state.iterations());
        state.counters["ratio"] = ours / noise;
    }
    state.counters["MiB"] = static_cast<double>(size) / kMiB;
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(path);
    if (beside) fs::remove(random);
}

}  // namespace cvc::scanbench

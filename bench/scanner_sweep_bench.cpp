// The sweep itself: what the scan costs per byte where nothing is found, and
// per candidate where files start every few hundred bytes. Every kind is
// ticked. Times are the scanning thread's CPU time, so that other work on
// the machine moves them less than wall time; each source is scanned in
// turn with random bytes of the same size, in the same iteration, and
// "ratio" compares the two.
//
// - Random bytes of 64 and 256 MiB: the pace of the byte loop.
// - Files cut every `cut` bytes, back to back, one kind each: each file a
//   head that the detector walks until the next file's signature cuts it.
//   The detectors' walks and the engine's dispatch of their candidates,
//   not the byte loop, take the time.
// - CVC_SWEEP_FILES="a.bin:b.tar": files of the machine, each scanned whole
//   (with and without MPEG audio ticked), beside random bytes of its size
//   up to 1 GiB.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace cvc;

constexpr std::int64_t kMiB = 1 << 20;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using bench::LoadAverage;

scanner::ScanOptions Kinds(const fs::path& source, bool mpeg = true) {
    scanner::ScanOptions o;
    o.source = source;
    o.kinds.fill(true);
    o.kinds[scanner::KindIndex(scanner::ScanKind::Mpeg)] = mpeg;
    return o;
}

struct Scanned {
    double cpu = 0;
    double wall = 0;
    std::size_t findings = 0;
    // A hash of every finding's offset, size and type, to tell builds that
    // find the same apart from those that do not.
    std::uint64_t hash = 0;
};

Scanned ScanOnce(const scanner::ScanOptions& options) {
    scanner::ScanSink sink;
    const double start = ThreadSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const auto outcome = scanner::RunScan(options, sink);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto& f : outcome.findings)
        for (const std::int64_t v : {f.offset, f.size, std::int64_t{f.typeCode}})
            hash = (hash ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
    return {ThreadSeconds() - start, wall, outcome.findings.size(), hash};
}

fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / ("cvc-sweep-" + name + "-" + std::to_string(::getpid()) + ".bin");
}

void WriteRandom(const fs::path& path, std::int64_t bytes, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t done = 0; done < bytes; done += kMiB) {
        const std::string chunk = scantest::RandomBytes(rng, static_cast<std::size_t>(std::min(kMiB, bytes - done)));
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

// Scans `source` and random bytes of the same size in turn, 5 times; the
// iteration's time is the source's median CPU time (its median wall time
// beside it).
void Beside(benchmark::State& state, const fs::path& source, const fs::path& random, bool mpeg = true) {
    constexpr int kRounds = 5;
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        std::vector<double> ours, noise, wall;
        std::size_t findings = 0;
        std::uint64_t hash = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Scanned s = ScanOnce(Kinds(source, mpeg));
            hash = s.hash;
            ours.push_back(s.cpu);
            wall.push_back(s.wall);
            findings = s.findings;
            if (random != source) noise.push_back(ScanOnce(Kinds(random, mpeg)).cpu);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(noise.begin(), noise.end());
        std::sort(wall.begin(), wall.end());
        state.SetIterationTime(ours[kRounds / 2]);
        state.counters["cpu_s"] = ours[kRounds / 2];
        state.counters["wall_s"] = wall[kRounds / 2];
        state.counters["findings"] = static_cast<double>(findings);
        state.counters["findings_hash"] = static_cast<double>(hash >> 24);
        if (!noise.empty()) {
            state.counters["random_cpu_s"] = noise[kRounds / 2];
            state.counters["ratio"] = ours[kRounds / 2] / noise[kRounds / 2];
        }
        state.counters["load1_after"] = LoadAverage();
    }
    const auto bytes = static_cast<std::int64_t>(fs::file_size(source));
    state.counters["MiB"] = static_cast<double>(bytes) / kMiB;
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(bytes) / kMiB, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SweepRandomBytes(benchmark::State& state) {
    const fs::path path = TempFile("random");
    WriteRandom(path, state.range(0) * kMiB, 5);
    Beside(state, path, path);
    fs::remove(path);
}

// One whole file of each kind as its writer lays it out, a few KiB long.
enum class Cut { Jpeg, Png, Gif, Wave, Bmp, Mp3, Midi, Avi, Aiff, Wmf, Voc, Mixed };

std::string WholeFile(Cut kind) {
    switch (kind) {
        case Cut::Jpeg: return scantest::CjpegPicture(40);
        case Cut::Png: return scantest::Png(4000);
        case Cut::Gif: {
            std::vector<std::uint8_t> pixels(64 * 64);
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 64) & 0xFF);
            testkit::ByteWriter w;
            w.Text("GIF89a").U16(64).U16(64).U8(0xF7).U8(0).U8(0);
            for (int i = 0; i < 768; ++i) w.U8(static_cast<std::uint8_t>(i * 5));
            w.U8(',').U16(0).U16(0).U16(64).U16(64).U8(0).U8(8);
            return w.Text(scantest::GifSubBlocks(scantest::GifCodes(8, pixels))).U8(';').Bytes();
        }
        case Cut::Wave: return scantest::Riff("WAVE", 4000);
        case Cut::Bmp: return scantest::Bmp(4000, 0, 10);
        case Cut::Mp3: return scantest::Mp3(10);
        case Cut::Midi: return scantest::Midi({2000, 2000});
        case Cut::Avi: return scantest::Riff("AVI ", 4000);
        case Cut::Aiff: return scantest::IffChunks("AIFF", {{"COMM", 18}, {"SSND", 4000}});
        case Cut::Wmf: return scantest::Wmf(2000);
        case Cut::Voc: return scantest::Voc({4000});
        case Cut::Mixed: break;
    }
    return {};
}

// Files of one kind (or of every kind in turn) cut at `cut` bytes, back to
// back, `bytes` in all.
std::string CutFiles(Cut kind, std::size_t cut, std::int64_t bytes) {
    std::vector<std::string> files;
    if (kind == Cut::Mixed) {
        for (int k = 0; k < static_cast<int>(Cut::Mixed); ++k) files.push_back(WholeFile(static_cast<Cut>(k)).substr(0, cut));
    } else {
        files.push_back(WholeFile(kind).substr(0, cut));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes));
    for (std::size_t k = 0; static_cast<std::int64_t>(out.size()) < bytes; ++k) out += files[k % files.size()];
    return out;
}

void BM_CutFiles(benchmark::State& state) {
    const auto kind = static_cast<Cut>(state.range(0));
    const auto cut = static_cast<std::size_t>(state.range(1));
    const std::int64_t bytes = state.range(2) * kMiB;
    const fs::path path = TempFile("cut");
    const fs::path random = TempFile("cut-random");
    {
        const std::string s = CutFiles(kind, cut, bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    WriteRandom(random, static_cast<std::int64_t>(fs::file_size(path)), 6);
    Beside(state, path, random);
    fs::remove(path);
    fs::remove(random);
}

std::vector<std::string> SweepFiles() {
    std::vector<std::string> files;
    if (const char* list = std::getenv("CVC_SWEEP_FILES"); list && *list) {
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ':');)
            if (!item.empty()) files.push_back(item);
    }
    return files;
}

void BM_SweepFile(benchmark::State& state) {
    const std::vector<std::string> files = SweepFiles();
    const fs::path path = files[static_cast<std::size_t>(state.range(0))];
    const bool mpeg = state.range(1) == 1;
    const fs::path random = TempFile("file-random");
    WriteRandom(random, std::min<std::int64_t>(static_cast<std::int64_t>(fs::file_size(path)), 1024 * kMiB), 7);
    Beside(state, path, random, mpeg);
    fs::remove(random);
}

[[maybe_unused]] const bool kRegistered = [] {
    auto* random = benchmark::RegisterBenchmark("BM_SweepRandomBytes", BM_SweepRandomBytes);
    random->Arg(64)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: kind (JPEG 0, PNG 1, GIF 2, WAVE 3, BMP 4, MP3 5, MIDI 6,
    // AVI 7, AIFF 8, WMF 9, VOC 10, all in turn 11), cut, MiB.
    auto* cut = benchmark::RegisterBenchmark("BM_CutFiles", BM_CutFiles);
    for (int kind = 0; kind <= static_cast<int>(Cut::Mixed); ++kind) cut->Args({kind, 1000, 16});
    cut->Args({static_cast<int>(Cut::Jpeg), 300, 16});
    cut->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: the file's place in CVC_SWEEP_FILES, MPEG audio ticked.
    const std::vector<std::string> files = SweepFiles();
    if (!files.empty()) {
        auto* file = benchmark::RegisterBenchmark("BM_SweepFile", BM_SweepFile);
        for (std::size_t i = 0; i < files.size(); ++i) file->Args({static_cast<long>(i), 1})->Args({static_cast<long>(i), 0});
        file->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

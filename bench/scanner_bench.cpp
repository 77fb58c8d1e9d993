// The signature scan beside `foremost` on corpora made the way real sources
// are: real pictures and sounds of the installed Debian packages (PNG, GIF,
// JFIF JPEG, BMP, WAVE, AIFF, MIDI found under /usr/share) and modules,
// animations, metafiles, IFF pictures, voice files, bitmaps, MIDI files,
// MPEG audio and JPEGs with an Exif thumbnail written by the test builders, between random bytes (about 55% of the filler runs), zero runs
// (20%) and English and source text (25%, from the licences and headers of
// the system), the last file cut by the end of the corpus. Every kind is
// ticked; the two tools run in turn, and each one's found count is printed
// against the planted list. Also: findings over 1 MiB in random bytes and in
// text (all false), time against size and block length, the resident
// size while a 4 GiB sparse file is scanned, and JPEG sources (heads nested
// before one scan, whole pictures back to back) beside random bytes.
//
// The corpus is 256 MiB by default; CVC_SCAN_BENCH_MIB="1024,2048" adds
// bigger ones, CVC_SCAN_BENCH_RANDOM_MIB and CVC_SCAN_BENCH_TEXT_MIB set the
// random bytes and the text searched for false findings (default 1024 and 256).
//
// A second source is nothing but real files: a tar, made by `tar` when the
// benchmark runs, of real folders of this machine (icons, sounds,
// documentation, pixmaps, games, and shared libraries up to
// CVC_SCAN_BENCH_TAR_LIB_MIB, default 400), or of the folders that
// CVC_SCAN_BENCH_TAR_FOLDERS names ("/usr/share:/usr/lib/x86_64-linux-gnu"
// makes a source of over 2 GiB). Its truth is every member that is a whole
// PNG, GIF, JFIF JPEG or RIFF WAVE by its own bytes (signature at its start,
// the format's own end exactly at its last byte); nothing is planted.
#include <benchmark/benchmark.h>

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

namespace {

namespace fs = std::filesystem;
using namespace cvc;

constexpr std::int64_t kMiB = 1 << 20;
constexpr int kRounds = 3;
constexpr std::int64_t kMaxRealFile = 4 * kMiB;

std::vector<int> MiBList(const char* variable, std::vector<int> fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    std::vector<int> sizes;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        if (const int mib = std::atoi(item.c_str()); mib > 0) sizes.push_back(mib);
    return sizes.empty() ? fallback : sizes;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) << 24 |
                                      static_cast<unsigned char>(s[at + 1]) << 16 |
                                      static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]));
}
std::uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
                                      static_cast<unsigned char>(s[at + 2]) << 16 |
                                      static_cast<unsigned char>(s[at + 3]) << 24);
}

// The kind of a real file whose own structure says that it ends with its
// last byte, "" for anything else. Only JFIF JPEGs are taken: the scan
// looks for those.
std::string KindOfRealFile(const std::string& b) {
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
std::vector<PoolFile> RealFiles() {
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

// Files of the kinds no installed package ships, written by the builders
// with sizes of real ones.
PoolFile BuiltFile(std::mt19937_64& rng) {
    auto n = [&](int from, int to) { return from + static_cast<int>(rng() % static_cast<std::uint64_t>(to - from)); };
    switch (rng() % 16) {
        case 0: return {"s3m", scantest::S3m(1, n(2000, 60000), static_cast<std::int16_t>(n(64, 3000)))};
        case 1: return {"xm", scantest::Xm(276, {{n(1000, 40000), n(1000, 40000)}, {n(500, 9000)}})};
        case 2: {
            const int a = n(2000, 30000), b = n(500, 30000);
            return {"it", scantest::It({{1000, a}, {1000 + a, b}}, static_cast<std::size_t>(1000 + a + b))};
        }
        case 3: {
            std::string m = scantest::Mod669(n(1, 8), {n(100, 20000), n(100, 20000)});
            m[113] = 0;  // one played order
            if (rng() % 2) {
                m[0] = 'J';
                m[1] = 'N';
            }
            return {"669", m};
        }
        case 4: return {"flic", scantest::Flic(n(2000, 200000), rng() % 2 ? 0xAF11 : 0xAF12)};
        case 5: return {"voc", scantest::Voc({static_cast<std::uint32_t>(n(100, 60000)), static_cast<std::uint32_t>(n(10, 900))})};
        case 6: return {"wmf", scantest::Wmf(n(100, 30000))};
        case 7: return {"emf", scantest::Emf(n(200, 60000))};
        case 8: {
            const auto body = static_cast<std::uint32_t>(n(100, 90000));
            return {"iff", scantest::IffChunks(rng() % 2 ? "ILBM" : "8SVX", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", body}})};
        }
        case 9: return {"avi", scantest::Riff("AVI ", n(4000, 300000))};
        case 10: return {"bink", scantest::Bink(n(2000, 300000), rng() % 2 ? 'i' : 'f')};
        case 11: return {"bmp", scantest::Bmp(n(2000, 200000))};
        case 12: return {"midi", scantest::Midi({n(100, 9000), n(100, 9000), n(10, 900)})};
        case 13: return {"jpeg", scantest::JpegWithThumbnail()};
        case 14: return {"mp3", scantest::Mp3(n(20, 600))};
        default: return {"mov", scantest::Mov(static_cast<std::uint32_t>(n(1000, 200000)), static_cast<std::uint32_t>(n(200, 4000)))};
    }
}

// English and source text: the licences and the C headers of the system.
const std::string& TextPool() {
    static const std::string text = [] {
        std::string t;
        std::error_code ec;
        for (const char* root : {"/usr/share/common-licenses", "/usr/include"}) {
            for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator() && t.size() < 24 * kMiB; it.increment(ec)) {
                if (ec) break;
                if (it->is_regular_file(ec) && !it->is_symlink(ec)) t += ReadAll(it->path());
            }
        }
        if (t.empty()) t = "No text was found on this system; this line stands for it.\n";
        return t;
    }();
    return text;
}

std::string TextSlice(std::mt19937_64& rng, std::size_t n) {
    const std::string& pool = TextPool();
    std::string s;
    while (s.size() < n) {
        const std::size_t at = rng() % pool.size();
        s += pool.substr(at, n - s.size());
    }
    return s;
}

struct Planted {
    std::int64_t offset;
    std::int64_t size;
    std::string kind;
};

// A corpus file: fillers and planted files, written a piece at a time.
struct Corpus {
    fs::path path;
    std::vector<Planted> planted;
    std::int64_t bytes = 0;

    Corpus(const fs::path& where, std::int64_t size, unsigned seed, const std::vector<PoolFile>& real) : path(where) {
        std::mt19937_64 rng(seed);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        auto put = [&](const std::string& piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            bytes += static_cast<std::int64_t>(piece.size());
        };
        std::size_t nextReal = 0;
        std::vector<std::size_t> order(real.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        while (bytes < size - kMaxRealFile) {
            const auto roll = rng() % 100;
            if (roll < 55) put(scantest::RandomBytes(rng, rng() % (256 * 1024)));
            else if (roll < 75) put(std::string(rng() % (128 * 1024), '\0'));
            else put(TextSlice(rng, rng() % (256 * 1024)));
            PoolFile file = !real.empty() && rng() % 3 != 0 ? real[order[nextReal++ % order.size()]] : BuiltFile(rng);
            planted.push_back({bytes, static_cast<std::int64_t>(file.bytes.size()), file.kind});
            put(file.bytes);
        }
        put(TextSlice(rng, 5000));
        const std::string last = scantest::Riff("WAVE", 200000);
        planted.push_back({bytes, 120000, "wave (cut)"});
        put(last.substr(0, 120000));
    }
};

struct Tally {
    std::int64_t exact = 0;     // planted files found at their offset with their size
    std::int64_t atOffset = 0;  // ... at their offset, whatever the size
    std::int64_t other = 0;     // found where nothing was planted
    std::int64_t bigOther = 0;  // of those, over 1 MiB
    std::map<std::string, std::pair<int, int>> byKind;  // kind: found exactly, planted
};

using Found = std::vector<std::pair<std::int64_t, std::int64_t>>;

Tally Count(const Corpus& corpus, const Found& found, bool print, const char* who) {
    std::map<std::int64_t, const Planted*> at;
    Tally t;
    for (const Planted& p : corpus.planted) {
        at[p.offset] = &p;
        ++t.byKind[p.kind].second;
    }
    for (const auto& [offset, size] : found) {
        auto it = at.find(offset);
        if (it == at.end()) {
            ++t.other;
            if (size > kMiB) {
                ++t.bigOther;
                if (print) std::fprintf(stderr, "%s: %lld bytes at %lld, where nothing was planted\n", who,
                                        static_cast<long long>(size), static_cast<long long>(offset));
            }
            continue;
        }
        ++t.atOffset;
        if (it->second->size == size) {
            ++t.exact;
            ++t.byKind[it->second->kind].first;
        } else if (print) {
            std::fprintf(stderr, "%s: the %s at %lld found with %lld bytes instead of %lld\n", who,
                         it->second->kind.c_str(), static_cast<long long>(offset), static_cast<long long>(size),
                         static_cast<long long>(it->second->size));
        }
    }
    if (print) {
        std::set<std::int64_t> seen;
        for (const auto& [offset, size] : found) seen.insert(offset);
        for (const Planted& p : corpus.planted)
            if (!seen.count(p.offset))
                std::fprintf(stderr, "%s: the %s at %lld (%lld bytes) not found\n", who, p.kind.c_str(),
                             static_cast<long long>(p.offset), static_cast<long long>(p.size));
    }
    return t;
}

Found OursFound(const scanner::ScanOutcome& outcome) {
    Found found;
    for (const auto& f : outcome.findings) found.emplace_back(f.offset, f.size);
    return found;
}

// foremost's audit file lists each file it carved with its offset in the
// source; the carved file's own size is its size.
Found ForemostFound(const fs::path& out) {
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

scanner::ScanOptions AllKinds(const fs::path& source, std::int64_t block = 4096) {
    scanner::ScanOptions o;
    o.source = source;
    o.kinds.fill(true);
    o.bufferLength = block;
    return o;
}

// The resident size while a scan runs, sampled at every progress step.
class ResidentSink : public scanner::ScanSink {
public:
    void SetProgress(int) override { peak = std::max(peak, ResidentKiB()); }
    static std::int64_t ResidentKiB() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
        return 0;
    }
    std::int64_t peak = 0;
};

struct Workspace {
    fs::path root;
    std::vector<PoolFile> real;
    std::map<int, std::unique_ptr<Corpus>> corpora;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "cvc-scan-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        real = RealFiles();
        std::map<std::string, int> kinds;
        for (const auto& f : real) ++kinds[f.kind];
        std::fprintf(stderr, "real files of the installed packages:");
        for (const auto& [kind, count] : kinds) std::fprintf(stderr, " %s %d", kind.c_str(), count);
        std::fprintf(stderr, "\n");
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    const Corpus& Of(int mib) {
        auto& c = corpora[mib];
        if (!c) c = std::make_unique<Corpus>(root / ("corpus" + std::to_string(mib) + ".bin"), mib * kMiB,
                                             static_cast<unsigned>(mib), real);
        return *c;
    }
    // Only one big corpus is kept on disk at a time.
    void Drop(int mib) {
        auto it = corpora.find(mib);
        if (it == corpora.end()) return;
        std::error_code ec;
        fs::remove(it->second->path, ec);
        corpora.erase(it);
    }
};

Workspace& Files() {
    static Workspace w;
    return w;
}

void PrintKinds(const char* who, const Tally& t) {
    std::fprintf(stderr, "%s found/planted by kind:", who);
    for (const auto& [kind, counts] : t.byKind) std::fprintf(stderr, " %s %d/%d", kind.c_str(), counts.first, counts.second);
    std::fprintf(stderr, "\n");
}

void BM_ScanBesideForemost(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const Corpus& corpus = Files().Of(mib);
    const fs::path out = Files().root / "foremost-out";
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        Tally ourTally, theirTally;
        std::int64_t peakKiB = 0;
        const std::int64_t beforeKiB = ResidentSink::ResidentKiB();
        bool ran = true;
        // In turn, so that both meet the same load and the same page cache.
        for (int round = 0; round < kRounds && ran; ++round) {
            ResidentSink sink;
            auto start = std::chrono::steady_clock::now();
            auto outcome = scanner::RunScan(AllKinds(corpus.path), sink);
            ours.push_back(bench::Seconds(start));
            peakKiB = std::max(peakKiB, sink.peak);
            ourTally = Count(corpus, OursFound(outcome), round == 0, "ours");

            fs::remove_all(out);
            const bench::Figures f = bench::RunProgram({"foremost", "-Q", "-t", "jpg,gif,png,bmp,wav,avi,mov,mpg", "-i",
                                                        corpus.path.string(), "-o", out.string()});
            ran = f.ok;
            theirs.push_back(f.seconds);
            if (ran) theirTally = Count(corpus, ForemostFound(out), false, "foremost");
            fs::remove_all(out);
        }
        PrintKinds("ours", ourTally);
        if (ran) PrintKinds("foremost", theirTally);
        state.SetIterationTime(Median(ours));
        state.counters["MiB"] = static_cast<double>(corpus.bytes) / kMiB;
        state.counters["planted"] = static_cast<double>(corpus.planted.size());
        state.counters["ours_found"] = static_cast<double>(ourTally.exact);
        state.counters["ours_other"] = static_cast<double>(ourTally.other);
        state.counters["ours_other_1MiB"] = static_cast<double>(ourTally.bigOther);
        state.counters["ours_med_s"] = Median(ours);
        state.counters["ours_MiB/s"] = static_cast<double>(corpus.bytes) / kMiB / Median(ours);
        state.counters["ours_rss_growth_MiB"] = static_cast<double>(peakKiB - beforeKiB) / 1024;
        state.counters["fm_found"] = ran ? static_cast<double>(theirTally.exact) : -1;
        state.counters["fm_at_offset"] = ran ? static_cast<double>(theirTally.atOffset) : -1;
        state.counters["fm_other"] = ran ? static_cast<double>(theirTally.other) : -1;
        state.counters["fm_med_s"] = ran ? Median(theirs) : -1;
        state.counters["ratio_med"] = ran ? Median(theirs) / Median(ours) : 0;
    }
    if (mib > 256) Files().Drop(mib);
}

// Findings over 1 MiB in random bytes of one seed a run (every one false,
// each printed), and in text made of slices of the text pool.
void BM_BigFalseFindings(benchmark::State& state) {
    const bool text = state.range(0) == 0;
    const int mib = static_cast<int>(state.range(1));
    const fs::path path = Files().root / "filler.bin";
    {
        std::mt19937_64 rng(static_cast<unsigned>(1000 + state.range(2)));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < mib; ++i) {
            const std::string bytes = text ? TextSlice(rng, kMiB) : scantest::RandomBytes(rng, kMiB);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(path), sink);
        std::int64_t big = 0;
        std::int64_t covered = 0;
        for (const auto& f : outcome.findings) {
            covered += f.size;
            if (f.size <= kMiB) continue;
            ++big;
            std::fprintf(stderr, "%s: %s at %lld, %lld bytes\n", text ? "text" : "random", f.name.c_str(),
                         static_cast<long long>(f.offset), static_cast<long long>(f.size));
        }
        state.counters["MiB"] = mib;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        state.counters["over_1MiB"] = static_cast<double>(big);
        state.counters["bytes_covered"] = static_cast<double>(covered);
    }
    state.SetBytesProcessed(state.iterations() * mib * kMiB);
    fs::remove(path);
}

// Time per byte over 64, 128 and 256 MiB: flat when the scan is linear.
void BM_ScanBySize(benchmark::State& state) {
    const Corpus& corpus = Files().Of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(corpus.path), sink);
        benchmark::DoNotOptimize(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}

// The same 256 MiB with blocks of 512, 4096 and 32,000 bytes.
void BM_ScanByBlock(benchmark::State& state) {
    const Corpus& corpus = Files().Of(256);
    for (auto _ : state) {
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(corpus.path, state.range(0)), sink);
        benchmark::DoNotOptimize(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}

void BM_SparseSourceResidentSize(benchmark::State& state) {
    const fs::path sparse = Files().root / "sparse.bin";
    {
        std::ofstream(sparse, std::ios::binary | std::ios::trunc).put('x');
        fs::resize_file(sparse, 4LL << 30);
    }
    for (auto _ : state) {
        ResidentSink sink;
        const std::int64_t before = ResidentSink::ResidentKiB();
        auto outcome = scanner::RunScan(AllKinds(sparse, 32000), sink);
        state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
        state.counters["rss_peak_MiB"] = static_cast<double>(sink.peak) / 1024;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
    }
    state.SetBytesProcessed(state.iterations() * (4LL << 30));
    fs::remove(sparse);
}

// The real-file tar: its members, read from its own headers.
struct TarMember {
    std::string name;
    std::int64_t offset = 0;  // of the member's data
    std::int64_t size = 0;
};

std::int64_t TarNumber(const char* field, std::size_t width) {
    // Sizes of 8 GiB and more are written in base 256, the first byte's high bit set.
    if (static_cast<unsigned char>(field[0]) & 0x80) {
        std::int64_t v = static_cast<unsigned char>(field[0]) & 0x7F;
        for (std::size_t i = 1; i < width; ++i) v = v << 8 | static_cast<unsigned char>(field[i]);
        return v;
    }
    std::int64_t v = 0;
    for (std::size_t i = 0; i < width && field[i] >= '0' && field[i] <= '7'; ++i) v = v * 8 + (field[i] - '0');
    return v;
}

std::string TarText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

std::vector<TarMember> TarMembers(const fs::path& tar) {
    std::vector<TarMember> members;
    std::ifstream in(tar, std::ios::binary);
    const auto length = static_cast<std::int64_t>(fs::file_size(tar));
    std::string longName;
    char h[512];
    for (std::int64_t at = 0; at + 512 <= length;) {
        in.seekg(at);
        if (!in.read(h, 512)) break;
        if (std::all_of(h, h + 512, [](char c) { return c == 0; })) break;
        const std::int64_t size = TarNumber(h + 124, 12);
        const char type = h[156];
        const std::int64_t data = at + 512;
        if (type == 'L') {
            std::string name(static_cast<std::size_t>(std::min<std::int64_t>(size, 4096)), '\0');
            in.read(name.data(), static_cast<std::streamsize>(name.size()));
            longName = name.substr(0, name.find('\0'));
        } else if (type == '0' || type == '\0' || type == '7') {
            std::string name = longName;
            if (name.empty()) {
                const std::string prefix = std::string(h + 257, 5) == "ustar" ? TarText(h + 345, 155) : "";
                name = (prefix.empty() ? "" : prefix + "/") + TarText(h, 100);
            }
            members.push_back({name, data, size});
            longName.clear();
        } else if (type != 'K' && type != 'x' && type != 'g') {
            longName.clear();
        }
        at = data + (size + 511) / 512 * 512;
    }
    return members;
}

std::uint16_t Be16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}

// Each walk follows the format's own structure from the first byte and
// tells whether the format's end is the last byte of `b`.
bool WholePng(const std::string& b) {
    const std::size_t n = b.size();
    if (n < 8 + 12 || b.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return false;
    for (std::size_t at = 8;;) {
        if (at + 12 > n) return false;
        const std::uint64_t next = at + 12 + static_cast<std::uint64_t>(Be32(b, at));
        if (next > n) return false;
        if (b.compare(at + 4, 4, "IEND") == 0) return next == n;
        at = static_cast<std::size_t>(next);
    }
}

bool WholeGif(const std::string& b) {
    const std::size_t n = b.size();
    if (n < 14 || (b.compare(0, 6, "GIF87a") != 0 && b.compare(0, 6, "GIF89a") != 0)) return false;
    auto colourTable = [](unsigned char flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    auto subBlocks = [&](std::size_t at) -> std::size_t {
        while (at < n) {
            const auto k = static_cast<unsigned char>(b[at]);
            ++at;
            if (k == 0) return at;
            at += k;
        }
        return std::string::npos;
    };
    std::size_t at = 13 + colourTable(static_cast<unsigned char>(b[10]));
    while (at < n) {
        const auto c = static_cast<unsigned char>(b[at]);
        if (c == 0x3B) return at + 1 == n;
        if (c == 0x21) {
            at = subBlocks(at + 2);
        } else if (c == 0x2C) {
            if (at + 10 > n) return false;
            at = subBlocks(at + 10 + colourTable(static_cast<unsigned char>(b[at + 9])) + 1);
        } else {
            return false;
        }
    }
    return false;
}

bool WholeJfif(const std::string& b) {
    const std::size_t n = b.size();
    if (n < 20 || b.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0 || b.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return false;
    auto standalone = [](unsigned char m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); };
    for (std::size_t at = 2;;) {
        if (at + 2 > n || static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const auto m = static_cast<unsigned char>(b[at + 1]);
        if (m == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (m == 0xD9) return at + 2 == n;
        if (standalone(m)) {
            at += 2;
            continue;
        }
        if (at + 4 > n) return false;
        const std::size_t length = Be16(b, at + 2);
        if (length < 2 || at + 2 + length > n) return false;
        at += 2 + length;
        if (m != 0xDA) continue;
        // Entropy-coded data runs to the next marker that is not a stuffed
        // zero or a restart.
        while (at + 1 < n) {
            const auto next = static_cast<unsigned char>(b[at + 1]);
            if (static_cast<unsigned char>(b[at]) == 0xFF && next != 0 && next != 0xFF && !standalone(next)) break;
            ++at;
        }
    }
}

bool WholeWave(const std::string& b) {
    return b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0 &&
           std::uint64_t{Le32(b, 4)} + 8 == b.size();
}

// The kind of a member that is one whole file of the four kinds, "" else.
std::string WholeKind(std::ifstream& tar, const TarMember& m) {
    if (m.size < 12) return "";
    char head[4];
    tar.seekg(m.offset);
    tar.read(head, 4);
    const std::string_view start(head, 4);
    const bool candidate = start == "\x89PNG" || start == "GIF8" || start == "\xFF\xD8\xFF\xE0" || start == "RIFF";
    if (!candidate) return "";
    std::string b(static_cast<std::size_t>(m.size), '\0');
    tar.seekg(m.offset);
    tar.read(b.data(), static_cast<std::streamsize>(b.size()));
    if (WholePng(b)) return "png";
    if (WholeGif(b)) return "gif";
    if (WholeJfif(b)) return "jpeg";
    if (WholeWave(b)) return "wave";
    return "";
}

struct RealTar {
    fs::path path;
    std::int64_t bytes = 0;
    std::vector<TarMember> members;          // by data offset
    std::vector<std::pair<std::size_t, std::string>> truth;  // member index, kind
};

// Folders of the machine and, up to the budget, its shared libraries.
std::vector<std::string> TarInputs() {
    std::vector<std::string> inputs;
    std::error_code ec;
    if (const char* chosen = std::getenv("CVC_SCAN_BENCH_TAR_FOLDERS"); chosen && *chosen) {
        std::stringstream list(chosen);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) inputs.push_back(fs::path(folder).relative_path().string());
        return inputs;
    }
    for (const char* folder : {"usr/share/icons", "usr/share/sounds", "usr/share/doc", "usr/share/pixmaps",
                               "usr/share/games"})
        if (fs::is_directory(fs::path("/") / folder, ec)) inputs.push_back(folder);
    const std::int64_t budget = MiBList("CVC_SCAN_BENCH_TAR_LIB_MIB", {400}).front() * kMiB;
    std::vector<fs::path> libraries;
    for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", ec))
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.path().filename().string().find(".so") != std::string::npos)
            libraries.push_back(e.path());
    std::sort(libraries.begin(), libraries.end());
    std::int64_t taken = 0;
    for (const auto& lib : libraries) {
        const auto size = static_cast<std::int64_t>(fs::file_size(lib, ec));
        if (ec || taken + size > budget) continue;
        taken += size;
        inputs.push_back(lib.relative_path().string());
    }
    return inputs;
}

const RealTar* MakeRealTar() {
    static std::unique_ptr<RealTar> made;
    if (made) return made.get();
    auto tar = std::make_unique<RealTar>();
    tar->path = Files().root / "real.tar";
    const fs::path list = Files().root / "real.list";
    {
        std::ofstream out(list);
        for (const std::string& input : TarInputs()) out << input << '\n';
    }
    // tar warns about files it could not read and exits 2; what it wrote is still a tar.
    bench::RunProgram({"tar", "-cf", tar->path.string(), "-C", "/", "--files-from", list.string()});
    std::error_code ec;
    tar->bytes = static_cast<std::int64_t>(fs::file_size(tar->path, ec));
    if (ec || tar->bytes == 0) return nullptr;
    tar->members = TarMembers(tar->path);
    std::ifstream in(tar->path, std::ios::binary);
    std::map<std::string, int> kinds;
    for (std::size_t i = 0; i < tar->members.size(); ++i) {
        const std::string kind = WholeKind(in, tar->members[i]);
        if (kind.empty()) continue;
        tar->truth.emplace_back(i, kind);
        ++kinds[kind];
    }
    std::fprintf(stderr, "real tar: %.1f MiB, %zu files, whole by their own bytes:", static_cast<double>(tar->bytes) / kMiB,
                 tar->members.size());
    for (const auto& [kind, count] : kinds) std::fprintf(stderr, " %s %d", kind.c_str(), count);
    std::fprintf(stderr, "\n");
    made = std::move(tar);
    return made.get();
}

struct TarTally {
    std::int64_t exact = 0;
    std::int64_t missed = 0;
    std::int64_t pastEnd = 0;        // run past the end of the member they start in
    std::int64_t outsideMembers = 0; // start in a tar header or padding
    std::int64_t findings = 0;
};

TarTally CountOnTar(const RealTar& tar, const Found& found, bool print, const char* who) {
    TarTally t;
    t.findings = static_cast<std::int64_t>(found.size());
    std::set<std::pair<std::int64_t, std::int64_t>> all(found.begin(), found.end());
    std::map<std::string, std::pair<int, int>> byKind;  // found exactly, whole files
    int shown = 0;
    for (const auto& [index, kind] : tar.truth) {
        const TarMember& m = tar.members[index];
        ++byKind[kind].second;
        if (all.count({m.offset, m.size})) {
            ++t.exact;
            ++byKind[kind].first;
            continue;
        }
        ++t.missed;
        if (print && shown++ < 30)
            std::fprintf(stderr, "%s: missed the %s %s (%lld bytes at %lld)\n", who, kind.c_str(), m.name.c_str(),
                         static_cast<long long>(m.size), static_cast<long long>(m.offset));
    }
    if (print) {
        std::fprintf(stderr, "%s found exactly/whole files by kind:", who);
        for (const auto& [kind, counts] : byKind) std::fprintf(stderr, " %s %d/%d", kind.c_str(), counts.first, counts.second);
        std::fprintf(stderr, "\n");
    }
    shown = 0;
    for (const auto& [offset, size] : found) {
        auto after = std::upper_bound(tar.members.begin(), tar.members.end(), offset,
                                      [](std::int64_t o, const TarMember& m) { return o < m.offset; });
        const TarMember* in = nullptr;
        if (after != tar.members.begin() && offset < std::prev(after)->offset + std::prev(after)->size)
            in = &*std::prev(after);
        if (!in) {
            ++t.outsideMembers;
            if (print && shown++ < 30)
                std::fprintf(stderr, "%s: %lld bytes at %lld start outside any file\n", who,
                             static_cast<long long>(size), static_cast<long long>(offset));
        } else if (offset + size > in->offset + in->size) {
            ++t.pastEnd;
            if (print && shown++ < 30)
                std::fprintf(stderr, "%s: %lld bytes at %lld run %lld bytes past the end of %s\n", who,
                             static_cast<long long>(size), static_cast<long long>(offset),
                             static_cast<long long>(offset + size - in->offset - in->size), in->name.c_str());
        }
    }
    return t;
}

double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// The real-file tar, scanned as a user would (every kind ticked) and by
// foremost, in turn.
void BM_RealTarBesideForemost(benchmark::State& state) {
    const RealTar* tar = MakeRealTar();
    if (!tar) {
        state.SkipWithError("tar made no archive");
        return;
    }
    const fs::path out = Files().root / "foremost-tar";
    for (auto _ : state) {
        const double loadBefore = LoadAverage();
        std::vector<double> ours, theirs;
        TarTally ourTally, theirTally;
        bool ran = true;
        for (int round = 0; round < kRounds && ran; ++round) {
            scanner::ScanSink sink;
            auto start = std::chrono::steady_clock::now();
            auto outcome = scanner::RunScan(AllKinds(tar->path), sink);
            ours.push_back(bench::Seconds(start));
            ourTally = CountOnTar(*tar, OursFound(outcome), round == 0, "ours");

            fs::remove_all(out);
            const bench::Figures f = bench::RunProgram({"foremost", "-Q", "-t", "jpg,gif,png,bmp,wav,avi,mov,mpg", "-i",
                                                        tar->path.string(), "-o", out.string()});
            ran = f.ok;
            theirs.push_back(f.seconds);
            if (ran) theirTally = CountOnTar(*tar, ForemostFound(out), round == 0, "foremost");
            fs::remove_all(out);
        }
        state.SetIterationTime(Median(ours));
        state.counters["MiB"] = static_cast<double>(tar->bytes) / kMiB;
        state.counters["whole_files"] = static_cast<double>(tar->truth.size());
        state.counters["ours_exact"] = static_cast<double>(ourTally.exact);
        state.counters["ours_missed"] = static_cast<double>(ourTally.missed);
        state.counters["ours_past_end"] = static_cast<double>(ourTally.pastEnd);
        state.counters["ours_outside"] = static_cast<double>(ourTally.outsideMembers);
        state.counters["ours_findings"] = static_cast<double>(ourTally.findings);
        state.counters["ours_med_s"] = Median(ours);
        state.counters["fm_exact"] = ran ? static_cast<double>(theirTally.exact) : -1;
        state.counters["fm_past_end"] = ran ? static_cast<double>(theirTally.pastEnd) : -1;
        state.counters["fm_med_s"] = ran ? Median(theirs) : -1;
        state.counters["ratio_med"] = ran ? Median(theirs) / Median(ours) : 0;
        state.counters["load1_before"] = loadBefore;
        state.counters["load1_after"] = LoadAverage();
    }
}

// Headers nested in the records of a file of their own kind, `bytes` of
// them: EMF headers in comment records, AVI headers in JUNK chunks, or IFF
// forms in JUNK chunks, each record holding `filler` zero bytes before its
// header. Closed: each header's file reaches to the end of the source, where
// a bad record ends the chain, so every walk runs over the rest of the
// records and is rejected. Open: each header's file reaches past the end of
// the source, which cuts the chain, so every walk runs over the rest of the
// records and is accepted, cut short, and the scan goes on after each
// header: every header is a finding. Beside them, random bytes (no finding)
// and whole forms back to back, as many findings as the densest nesting.
// Gif: a picture cut by the end of the source, its one frame's codes all
// colour 0, in sub-blocks of 255 bytes; each sub-block after the first 64
// holds nine GIFs whose first sub-block ends where the outer one's next
// starts, so that their chains join the outer one's (open only).
enum class Nest { Emf, Avi, Iff, RandomBytes, BackToBackForms, Gif };

std::string NestedGifs(std::int64_t bytes) {
    const auto head = [](testkit::ByteWriter& w) {
        w.Text("GIF89a").U16(4000).U16(4000).U8(0).U8(0).U8(0);
        w.Text(",").U16(0).U16(0).U16(4000).U16(4000).U8(0).U8(8);
    };
    constexpr std::size_t kHead = 24;
    testkit::ByteWriter w;
    head(w);
    for (int block = 0; static_cast<std::int64_t>(w.Size()) + 256 <= bytes; ++block) {
        w.U8(255);
        std::size_t used = 0;
        if (block >= 64) {
            for (std::size_t at = 1; at + kHead + 1 < 255; at += kHead + 2) {
                w.Fill(at - used);
                head(w);
                w.U8(static_cast<std::uint8_t>(254 - (at + kHead)));
                used = at + kHead + 1;
            }
        }
        w.Fill(255 - used);
    }
    return w.Bytes();
}

std::string NestedHeaders(Nest kind, bool open, std::int64_t bytes, std::int64_t filler) {
    testkit::ByteWriter w;
    if (kind == Nest::RandomBytes) {
        std::mt19937_64 rng(77);
        return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
    }
    if (kind == Nest::Gif) return NestedGifs(bytes);
    if (kind == Nest::BackToBackForms) {
        while (static_cast<std::int64_t>(w.Size()) + 28 <= bytes)
            w.Text("FORM").U32BE(20).Text("ILBMBMHD").U32BE(0).Text("JUNK").U32BE(0);
        return w.Bytes();
    }
    const std::int64_t head = kind == Nest::Emf ? 88 : 20;
    const std::int64_t record = 8 + filler + head;
    const std::int64_t count = (bytes - head - 8) / record;
    const std::int64_t total = head + count * record + (open ? 0 : 8);
    const std::int64_t beyond = open ? 1000 : 0;
    for (std::int64_t k = 0; k <= count; ++k) {
        const std::int64_t start = k == 0 ? 0 : head + (k - 1) * record + 8 + filler;
        if (k > 0) {
            const auto payload = static_cast<std::uint32_t>(filler + head);
            if (kind == Nest::Avi) w.Text("JUNK").U32(payload);
            else if (kind == Nest::Iff) w.Text("JUNK").U32BE(payload);
            else w.U32(70).U32(static_cast<std::uint32_t>(record));  // a comment record
            w.Fill(static_cast<std::size_t>(filler));
        }
        const auto length = static_cast<std::int32_t>(total + beyond - start);
        if (kind == Nest::Avi) w.Text("RIFF").I32(length - 8).Text("AVI LIST").U32(0);
        else if (kind == Nest::Iff) w.Text("FORM").U32BE(static_cast<std::uint32_t>(length - 8)).Text("ILBMBMHD").U32BE(0);
        else w.I32(1).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(length).U32(3).U16(1).U16(0).Fill(28);
    }
    if (!open) {
        if (kind == Nest::Emf) w.U32(0).U32(8);
        else w.U32(0x01010101).U32(0);
    }
    return w.Bytes();
}

// Scans `bytes`, written to a file of its own, once an iteration with every
// kind ticked. `beside`: random bytes of the same size are scanned in turn
// in the same iteration, the iteration's time is that of `bytes` alone
// (manual time) and "ratio" compares the two, as the goal for crafted
// sources is stated.
void ScanSourceBench(benchmark::State& state, const std::string& name, std::string bytes, bool beside = false) {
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

void BM_NestedHeaders(benchmark::State& state) {
    const auto kind = static_cast<Nest>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const bool open = state.range(2) == 1;
    const std::int64_t filler = state.range(3);
    ScanSourceBench(state, "nested", NestedHeaders(kind, open, mib * kMiB, filler));
}

// PNG sources beside random bytes of the same size: whole pictures back to
// back, real ones of the installed packages (cycled) or built ones of 1 MiB
// in image chunks of 8 KiB and one of 256 KiB; and heads nested in a chunk
// that runs to near the end of the source, one every 168 bytes, the chunk
// image data (each head a picture cut short) or text (each head dropped).
// Every walk checks the long chunk's check value.
enum class PngSource { RandomBytes, WholeRealPngs, WholeBuiltPngs, NestedImageHeads, NestedTextHeads };

std::string BuiltPng(std::mt19937_64& rng) {
    std::string png = std::string("\x89PNG\r\n\x1A\n") + scantest::PngChunk("IHDR", std::string(13, '\x01'));
    for (int i = 0; i < 96; ++i) png += scantest::PngChunk("IDAT", scantest::RandomBytes(rng, 8192));
    png += scantest::PngChunk("IDAT", scantest::RandomBytes(rng, 256 * 1024));
    return png + scantest::PngChunk("IEND", "");
}

std::string PngSourceBytes(PngSource kind, std::int64_t bytes) {
    std::mt19937_64 rng(79);
    const auto size = static_cast<std::size_t>(bytes);
    switch (kind) {
        case PngSource::RandomBytes: return scantest::RandomBytes(rng, size);
        case PngSource::NestedImageHeads: return scantest::PngHeadsInLongChunks(size, 168, "IDAT");
        case PngSource::NestedTextHeads: return scantest::PngHeadsInLongChunks(size, 168, "tEXt");
        case PngSource::WholeRealPngs:
        case PngSource::WholeBuiltPngs: break;
    }
    std::vector<std::string> pictures;
    if (kind == PngSource::WholeRealPngs)
        for (PoolFile& f : RealFiles())
            if (f.kind == "png") pictures.push_back(std::move(f.bytes));
    if (pictures.empty())
        for (int i = 0; i < 4; ++i) pictures.push_back(BuiltPng(rng));
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; out.size() + pictures[i % pictures.size()].size() <= size; ++i)
        out += pictures[i % pictures.size()];
    return out;
}

void BM_PngSources(benchmark::State& state) {
    const auto kind = static_cast<PngSource>(state.range(0));
    const std::int64_t mib = state.range(1);
    ScanSourceBench(state, "png", PngSourceBytes(kind, mib * kMiB));
}

// Arguments: source (random bytes 0, whole real PNGs 1, whole built PNGs 2,
// heads nested in image data 3 or in text 4), MiB. Side by side: each
// source within a small multiple of random bytes of its size, whole
// pictures within 1.5 times.
[[maybe_unused]] const bool kPngRegistered = [] {
    auto* png = benchmark::RegisterBenchmark("BM_PngSources", BM_PngSources);
    for (int mib : {1, 4}) {
        png->Args({0, mib});
        png->Args({3, mib});
        png->Args({4, mib});
    }
    for (int kind : {0, 1, 2}) png->Args({kind, 256});
    png->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

// JPEG sources beside random bytes of the same size, scanned in turn (every
// kind ticked), the median of three rounds each. Heads (0): groups of 1000
// JFIF heads whose APP0 segments all lead to one scan of 64 KiB, which the
// next group's first head ends; every walk from a group's heads leads to its
// scan. Whole (1): whole JFIF pictures back to back, as writers lay them
// out, of 8 to 400 KiB of coded data, a third with restart markers, a
// quarter progressive; small (2): the same of 1 to 32 KiB, as thumbnails
// and game textures are. Decoded (3): whole pictures as cjpeg lays them out,
// their data coded with the standard tables, whose first codes the walk
// decodes, of 1 to 400 KiB, a third grey, a third with restart intervals.
// Framed heads (4): groups of 1000 heads nested in a chain of comments, each
// with a frame header, whose walks go over the rest of the chain (20,000
// comments). `pictures` gets where each lies.
std::string JpegSource(int shape, std::int64_t bytes, Found& pictures) {
    std::mt19937_64 rng(91);
    std::string s;
    while (static_cast<std::int64_t>(s.size()) < bytes) {
        if (shape == 0) {
            s += scantest::JpegHeadsBeforeOneScan(1000, 64 * 1024);
            continue;
        }
        if (shape == 4) {
            s += scantest::JpegFramedHeadsInComments(1000, 20000);
            continue;
        }
        if (shape == 3) {
            const std::size_t units = 40 + rng() % 13000;
            const bool grey = rng() % 3 == 0;
            const std::size_t restarts = rng() % 3 == 0 ? 1 + rng() % 8 : 0;
            const std::string picture = scantest::CjpegPicture(units, grey, restarts, static_cast<unsigned>(rng()));
            pictures.emplace_back(static_cast<std::int64_t>(s.size()), static_cast<std::int64_t>(picture.size()));
            s += picture;
            continue;
        }
        const auto data = static_cast<std::size_t>(shape == 1 ? 8 * 1024 + rng() % (392 * 1024) : 1024 + rng() % (31 * 1024));
        const std::size_t restarts = rng() % 3 == 0 ? 512 + rng() % 4096 : 0;
        const auto coding = rng() % 4 == 0 ? scantest::JpegCoding::Progressive : scantest::JpegCoding::Baseline;
        const std::string picture = scantest::JfifPicture(data, "", restarts, coding, static_cast<unsigned>(rng()));
        pictures.emplace_back(static_cast<std::int64_t>(s.size()), static_cast<std::int64_t>(picture.size()));
        s += picture;
    }
    return s;
}

void BM_JpegBesideRandomBytes(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const fs::path jpegs = fs::temp_directory_path() / ("cvc-jpegs-" + std::to_string(::getpid()) + ".bin");
    const fs::path random = fs::temp_directory_path() / ("cvc-jpegs-random-" + std::to_string(::getpid()) + ".bin");
    std::int64_t size = 0;
    Found pictures;
    {
        const std::string bytes = JpegSource(shape, mib * kMiB, pictures);
        size = static_cast<std::int64_t>(bytes.size());
        std::ofstream(jpegs, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::mt19937_64 rng(78);
        const std::string noise = scantest::RandomBytes(rng, bytes.size());
        std::ofstream(random, std::ios::binary | std::ios::trunc).write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        std::vector<double> ours, noise;
        std::size_t findings = 0;
        bool exact = false;
        for (int round = 0; round < kRounds; ++round) {
            scanner::ScanSink sink;
            auto start = std::chrono::steady_clock::now();
            const auto outcome = scanner::RunScan(AllKinds(jpegs), sink);
            ours.push_back(bench::Seconds(start));
            findings = outcome.findings.size();
            exact = OursFound(outcome) == pictures;
            start = std::chrono::steady_clock::now();
            scanner::RunScan(AllKinds(random), sink);
            noise.push_back(bench::Seconds(start));
        }
        state.SetIterationTime(Median(ours));
        state.counters["jpeg_s"] = Median(ours);
        state.counters["random_s"] = Median(noise);
        state.counters["ratio"] = Median(ours) / Median(noise);
        state.counters["findings"] = static_cast<double>(findings);
        // Whole pictures: every one found, exactly.
        if (shape >= 1 && shape <= 3) state.counters["all_exact"] = exact;
        state.counters["load1_after"] = LoadAverage();
    }
    state.counters["MiB"] = static_cast<double>(size) / kMiB;
    fs::remove(jpegs);
    fs::remove(random);
}

// Voice files, MIDI files and placeable metafiles nested in the records of
// one of their own kind (sound blocks, tracks, escape records), `bytes` of
// them, each record a nested header and nothing else: the scan goes on after
// what each walk vouched for. Closed: a bad record ends the chain, where
// each walk is cut; open: the end of the source cuts it.
enum class NestedRecord { Voc, Midi, Wmf };

std::string NestedRecords(NestedRecord kind, bool open, std::int64_t bytes) {
    const auto head = [&](std::int64_t wmfEnd) {
        testkit::ByteWriter w;
        if (kind == NestedRecord::Voc) w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
        if (kind == NestedRecord::Midi)
            w.Text("MThd").U32BE(6).U16BE(1).U16BE(0xFFFF).U16BE(96).Text("MTrk").U32BE(3).U8(0xFF).U8(0x2F).U8(0);
        if (kind == NestedRecord::Wmf) {
            w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
            w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>(wmfEnd / 2)).U16(0).U32(0).I16(0);
        }
        return w.Bytes();
    };
    const auto wrap = [&](const std::string& p) {
        testkit::ByteWriter w;
        const auto n = static_cast<std::uint32_t>(p.size());
        if (kind == NestedRecord::Voc) w.U8(2).U8(n & 0xFF).U8((n >> 8) & 0xFF).U8(n >> 16);
        if (kind == NestedRecord::Midi) w.Text("MTrk").U32BE(n);
        if (kind == NestedRecord::Wmf) w.U32((6 + n) / 2).U16(0x0626);
        return w.Bytes() + p;
    };
    const auto recordSize = static_cast<std::int64_t>(wrap(head(0)).size());
    const auto headSize = static_cast<std::int64_t>(head(0).size());
    const std::int64_t count = (bytes - headSize - 8) / recordSize;
    const std::int64_t total = headSize + count * recordSize + (open ? 0 : 8);
    std::string out = head(total + (open ? 1000 : 0) - 22);
    for (std::int64_t k = 1; k <= count; ++k) {
        const std::int64_t start = headSize + (k - 1) * recordSize + (recordSize - headSize);
        out += wrap(head(total + (open ? 1000 : 0) - start - 22));
    }
    if (!open) out += std::string("\x0B\x01\x00\x00\x00\x00\x00\x00", 8);
    return out;
}

void BM_NestedRecords(benchmark::State& state) {
    const auto kind = static_cast<NestedRecord>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const bool open = state.range(2) == 1;
    ScanSourceBench(state, "records", NestedRecords(kind, open, mib * kMiB));
}

// Whole GIFs as writers make them, back to back, beside random bytes of the
// same size: the scan checks every frame's codes, and must stay near the
// sweep's speed. The pictures are made by the test builders: smooth colours
// with some noise, 8-bit codes in sub-blocks of 255 bytes, from 64 x 48 to
// 512 x 384, some of two frames after a looping extension.
std::string WholeGifs(std::int64_t bytes, std::set<std::pair<std::int64_t, std::int64_t>>& planted) {
    std::mt19937_64 rng(3);
    std::vector<std::string> pictures;
    for (int k = 0; k < 8; ++k) {
        const int width = 64 << (k % 4);
        const int height = 48 << (k % 4);
        testkit::ByteWriter w;
        w.Text("GIF89a").U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(0xF7).U8(0).U8(0);
        for (int i = 0; i < 768; ++i) w.U8(static_cast<std::uint8_t>(i * 5));
        const int frames = 1 + k % 2;
        if (frames > 1) w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(3).U8(1).U16(0).U8(0);
        for (int f = 0; f < frames; ++f) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[static_cast<std::size_t>(y) * width + x] =
                        static_cast<std::uint8_t>((x * 3 + y * 2 + f * 40) / 8 + rng() % 3);
            w.U8('!').U8(0xF9).U8(4).U8(0).U16(10).U8(0).U8(0);
            w.U8(',').U16(0).U16(0).U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(0).U8(8);
            w.Text(scantest::GifSubBlocks(scantest::GifCodes(8, pixels)));
        }
        w.U8(';');
        pictures.push_back(w.Bytes());
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes));
    for (std::size_t k = 0; static_cast<std::int64_t>(out.size()) < bytes; ++k) {
        const std::string& picture = pictures[k % pictures.size()];
        planted.emplace(static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(picture.size()));
        out += picture;
    }
    return out;
}

// Random bytes (0) or whole GIFs (1), every kind ticked; each GIF must be
// found whole.
void BM_WholeGifs(benchmark::State& state) {
    const bool gifs = state.range(0) == 1;
    const int mib = static_cast<int>(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("cvc-whole-gifs-" + std::to_string(::getpid()) + ".bin");
    std::int64_t size = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> planted;
    {
        std::mt19937_64 rng(78);
        const std::string bytes =
            gifs ? WholeGifs(mib * kMiB, planted) : scantest::RandomBytes(rng, static_cast<std::size_t>(mib * kMiB));
        size = static_cast<std::int64_t>(bytes.size());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(path), sink);
        std::int64_t whole = 0;
        for (const auto& f : outcome.findings) whole += planted.count({f.offset, f.size}) ? 1 : 0;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        state.counters["whole_gifs"] = static_cast<double>(whole);
        state.counters["planted"] = static_cast<double>(planted.size());
        state.counters["load1_after"] = LoadAverage();
    }
    state.counters["MiB"] = static_cast<double>(size) / kMiB;
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(path);
}

// GIF headers nested in one comment of a GIF, one in each of its sub-blocks,
// each walk going over the rest of the comment (the outer picture holds an
// image first, and is found cut short, or none, and is dropped): time per
// byte stays flat, near that of random bytes.
void BM_GifsNestedInComment(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const bool image = state.range(1) == 1;
    ScanSourceBench(state, "gif-comment", scantest::GifsNestedInComment(mib * 4096, 1, image, true).bytes);
}

// Heads nested before one last record whose own content the walks check:
// AVI headers in the frames of a movie list before one long Motion JPEG
// frame (1), WAVE headers in MP3 frames whose sound runs a byte past them
// (2), beside random bytes (0) of the same size. Every kind is ticked.
void BM_LastRecordChecks(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    std::string bytes;
    if (shape == 1) bytes = scantest::AviHeadsBeforeOneFrame(static_cast<int>(mib * kMiB / 32), 256 * 1024);
    else if (shape == 2) bytes = scantest::WaveHeadsInMpegFrames(static_cast<int>(mib * kMiB / 417));
    else {
        std::mt19937_64 rng(91);
        bytes = scantest::RandomBytes(rng, static_cast<std::size_t>(mib * kMiB));
    }
    ScanSourceBench(state, "last-records", std::move(bytes), true);
}

// Files of record formats cut where nothing after checks them, each
// followed by a whole file, back to back: bitmaps cut in their pixels (0),
// MP3s cut in their last frame (1), metafiles cut in their records before
// another (2), AIFFs whose last chunk is cut (3); random bytes (4) beside.
// The scan looks into each unchecked record once: flat time per byte.
std::string CutThenWhole(int shape, std::int64_t bytes) {
    std::mt19937_64 rng(9);
    if (shape == 4) return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
    const std::string wave = scantest::Riff("WAVE", 2000);
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes));
    while (static_cast<std::int64_t>(out.size()) < bytes) {
        const std::size_t cut = 100 + rng() % 3000;
        if (shape == 0) out += scantest::Bmp(4000, 0, 10).substr(0, cut) + wave;
        if (shape == 1) out += scantest::Mp3(30).substr(0, 417 * 22 + cut % 417) + wave;
        if (shape == 2) out += scantest::Wmf(2000).substr(0, cut) + scantest::Wmf(2100);
        if (shape == 3) {
            const std::string form = scantest::IffChunks("AIFF", {{"COMM", 18}, {"SSND", 1000}, {"ANNO", 3000}});
            out += form.substr(0, 1000 + cut) + wave;
        }
    }
    return out;
}

void BM_CutThenWhole(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    ScanSourceBench(state, "cut-then-whole", CutThenWhole(shape, mib * kMiB), true);
}

// Crafted GIF and PNG shapes beside random bytes of the same size, every
// kind ticked: random bytes (0); PNG heads whose empty text chunk is damaged
// in place, each landing on a chunk that holds the next head, without image
// data (1) or with a small image data chunk before it (5); PNG heads
// whose text chunks, damaged in place, lead over the heads to one long
// chain of chunks, without image data (2) or with it (6: each head a
// picture cut short at its text chunk, the scan walking every head);
// GIF headers back to back, each followed by a byte that opens no block,
// then as many 1 x 1 frames (3); GIF frames of bad codes laid out as writers
// lay them out, each followed by a comment holding a GIF header (4). Each
// must stay within a small multiple of random bytes; in the GIF shapes
// every header is a finding (one every 29 or 37 bytes), and registering
// them takes most of the time, as for whole forms back to back above.
std::string GifPngShape(int shape, std::int64_t bytes) {
    const auto n = [bytes](std::int64_t each) { return static_cast<std::size_t>(bytes / each); };
    switch (shape) {
        case 1: return scantest::PngDamagedTextHeads(n(57));
        case 2: return scantest::PngHeadsIntoOneChain(n(2 * 41), n(2 * 32));
        case 3: return scantest::GifHeadsBeforeFrames(n(29));
        case 4: return scantest::GifBadFramesAndCommentHeads(n(37));
        case 5: return scantest::PngDamagedTextHeads(n(75), true);
        case 6: return scantest::PngHeadsIntoOneChain(n(2 * 63), n(2 * 32), true);
        default: break;
    }
    std::mt19937_64 rng(80);
    return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
}

void BM_GifPngShapes(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const std::int64_t kib = state.range(1);
    ScanSourceBench(state, "gifpng", GifPngShape(shape, kib * 1024), true);
}

[[maybe_unused]] const bool kRegistered = [] {
    auto* beside = benchmark::RegisterBenchmark("BM_ScanBesideForemost", BM_ScanBesideForemost);
    for (int mib : MiBList("CVC_SCAN_BENCH_MIB", {256})) beside->Arg(mib);
    beside->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RealTarBesideForemost", BM_RealTarBesideForemost)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    auto* falseOnes = benchmark::RegisterBenchmark("BM_BigFalseFindings", BM_BigFalseFindings);
    for (int mib : MiBList("CVC_SCAN_BENCH_TEXT_MIB", {256})) falseOnes->Args({0, mib, 0});
    // Random bytes in runs of at most 512 MiB, each of its own seed.
    int seed = 1;
    for (int mib : MiBList("CVC_SCAN_BENCH_RANDOM_MIB", {1024}))
        for (int done = 0; done < mib; done += 512) falseOnes->Args({1, std::min(512, mib - done), seed++});
    falseOnes->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScanBySize", BM_ScanBySize)->Arg(64)->Arg(128)->Arg(256)->Iterations(2)->Unit(
        benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScanByBlock", BM_ScanByBlock)->Arg(512)->Arg(4096)->Arg(32000)->Iterations(2)->Unit(
        benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SparseSourceResidentSize", BM_SparseSourceResidentSize)->Iterations(1)->Unit(
        benchmark::kMillisecond);
    // Arguments: kind, MiB, open, filler. EMF (0), AVI (1) and IFF (2)
    // headers nested in records, 1, 2 and 4 MiB, closed (0) or cut short by
    // the source (1): flat time per byte when the scan is linear. Random
    // bytes (3) are read at full speed; the headers nested with 1000 bytes of
    // filler, a finding every kilobyte when open, stay within a small
    // multiple of that. Without filler, open, every 28 bytes is a finding,
    // as in whole forms back to back (4): the registration of the findings
    // takes the time then.
    auto* nested = benchmark::RegisterBenchmark("BM_NestedHeaders", BM_NestedHeaders);
    nested->Args({3, 4, 0, 0});
    for (int mib : {1, 2, 4}) nested->Args({4, mib, 0, 0});
    for (int mib : {1, 2, 4}) nested->Args({5, mib, 1, 0});
    for (int kind : {0, 1, 2})
        for (int open : {0, 1}) {
            for (int mib : {1, 2, 4}) nested->Args({kind, mib, open, 0});
            nested->Args({kind, 4, open, 1000});
        }
    nested->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (0 heads before one scan, 1 whole pictures, 2 small
    // whole pictures), MiB.
    auto* jpegs = benchmark::RegisterBenchmark("BM_JpegBesideRandomBytes", BM_JpegBesideRandomBytes);
    for (int mib : {4, 64}) jpegs->Args({0, mib});
    jpegs->Args({1, 256});
    jpegs->Args({2, 256});
    jpegs->Args({3, 256});
    for (int mib : {4, 16}) jpegs->Args({4, mib});
    jpegs->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: kind (VOC 0, MIDI 1, WMF 2), MiB, open: flat time per byte,
    // within a small multiple of the random bytes above.
    auto* records = benchmark::RegisterBenchmark("BM_NestedRecords", BM_NestedRecords);
    for (int kind : {0, 1, 2})
        for (int open : {0, 1})
            for (int mib : {1, 4}) records->Args({kind, mib, open});
    records->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (bitmap 0, MP3 1, metafile 2, AIFF 3, random bytes 4), MiB.
    auto* cutThenWhole = benchmark::RegisterBenchmark("BM_CutThenWhole", BM_CutThenWhole);
    for (int shape : {0, 1, 2, 3, 4})
        for (int mib : {1, 4}) cutThenWhole->Args({shape, mib});
    cutThenWhole->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: random bytes (0) or whole GIFs (1), MiB; side by side.
    auto* wholeGifs = benchmark::RegisterBenchmark("BM_WholeGifs", BM_WholeGifs);
    wholeGifs->Args({0, 256})->Args({1, 256})->Iterations(3)->Unit(benchmark::kMillisecond);
    // Arguments: MiB, an image before the comment (1) or not (0).
    auto* gifComment = benchmark::RegisterBenchmark("BM_GifsNestedInComment", BM_GifsNestedInComment);
    for (int image : {0, 1})
        for (int mib : {1, 4, 16}) gifComment->Args({mib, image});
    gifComment->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (random bytes 0, AVI headers before one frame 1, WAVE
    // headers in MP3 frames 2), MiB: flat time per byte, within a small
    // multiple of random bytes.
    auto* lastRecords = benchmark::RegisterBenchmark("BM_LastRecordChecks", BM_LastRecordChecks);
    for (int shape : {0, 1, 2})
        for (int mib : {1, 4}) lastRecords->Args({shape, mib});
    lastRecords->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (above), KiB: 1 and 4 MiB each.
    auto* gifPng = benchmark::RegisterBenchmark("BM_GifPngShapes", BM_GifPngShapes);
    for (int shape : {0, 1, 5, 2, 6, 3, 4})
        for (int mib : {1, 4}) gifPng->Args({shape, mib * 1024});
    gifPng->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

// The signature scan beside `foremost` on corpora made the way real sources
// are: real pictures and sounds of the installed Debian packages (PNG, GIF,
// JFIF JPEG, BMP, WAVE, AIFF, MIDI found under /usr/share) and modules,
// animations, metafiles, IFF pictures, voice files, bitmaps, MIDI files,
// MPEG audio and JPEGs with an Exif thumbnail written by the test builders,
// between random bytes (about 55% of the filler runs), zero runs (20%) and
// English and source text (25%, from the licences and headers of the
// system), the last file cut by the end of the corpus. Every kind is
// ticked; the two tools run in turn, and each one's found count is printed
// against the planted list. Also: findings over 1 MiB in random bytes and in
// text (all false), time against size and block length, and the resident
// size while a 4 GiB sparse file is scanned.
//
// The corpus is 256 MiB by default; CVC_SCAN_BENCH_MIB="1024,2048" adds
// bigger ones, CVC_SCAN_BENCH_RANDOM_MIB and CVC_SCAN_BENCH_TEXT_MIB set the
// random bytes and the text searched for false findings (default 1024 and 256).
#include "scanner_bench_support.h"

namespace {

using namespace cvc;
using namespace cvc::scanbench;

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
    fs::path root = BenchRoot();
    std::vector<PoolFile> real;
    std::map<int, std::unique_ptr<Corpus>> corpora;
    Workspace() {
        real = RealFiles();
        std::map<std::string, int> kinds;
        for (const auto& f : real) ++kinds[f.kind];
        std::fprintf(stderr, "real files of the installed packages:");
        for (const auto& [kind, count] : kinds) std::fprintf(stderr, " %s %d", kind.c_str(), count);
        std::fprintf(stderr, "\n");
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
    const fs::path out = BenchRoot() / "foremost-out";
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
    const fs::path path = BenchRoot() / "filler.bin";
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
            std::fprintf(stderr, "%s: %s at %lld, %lld bytes\n", text ? "text" : "random", f.Name().c_str(),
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
    const fs::path sparse = BenchRoot() / "sparse.bin";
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

[[maybe_unused]] const bool kRegistered = [] {
    auto* beside = benchmark::RegisterBenchmark("BM_ScanBesideForemost", BM_ScanBesideForemost);
    for (int mib : MiBList("CVC_SCAN_BENCH_MIB", {256})) beside->Arg(mib);
    beside->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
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
    return true;
}();

}  // namespace

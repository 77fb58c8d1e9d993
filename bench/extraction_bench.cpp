// Extraction beside the system's own tools, on the same bytes in one run, the
// two sides alternating: one 1 GiB entry against `cp`, and a stored ZIP of
// 10,000 entries of 4 KiB opened and extracted whole against `unzip -q -o`
// of the same ZIP: in this process, and as a whole process of its own (start,
// open, extract, exit) as the user meets both programs. Also the same ZIP
// again over the files of the first run, and 10,000 entries of one name, each
// numbered beside the others (goal: well under a second). The ratios print
// the machine's load average at the end of the run as "load1".
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "browser/dispatch.h"
#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"

namespace {

namespace fs = std::filesystem;
using cvc::browser::OpenArchive;

constexpr std::int64_t kBigEntry = 1LL << 30;
constexpr std::size_t kBuffer = 65536;
constexpr int kSmallEntries = 10000;
constexpr std::size_t kSmallSize = 4096;
constexpr int kSameNamed = 10000;

bool Run(std::vector<std::string> args) { return cvc::bench::RunProgram(std::move(args)).ok; }

// The bench's files, made once and removed when the program ends.
struct Workspace {
    fs::path root;
    fs::path big;           // one file of 1 GiB: the archive of one entry
    fs::path same;          // 10,000 entries of 16 bytes, all named "maps/same.txt"
    OpenArchive bigArchive;
    OpenArchive sameArchive;

    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "cvc-extract-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        big = root / "big.bin";
        {
            auto f = cvc::foundation::BinaryFile::Open(big, cvc::foundation::BinaryFile::Mode::Create);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
            for (std::int64_t done = 0; done < kBigEntry; done += static_cast<std::int64_t>(block.size()))
                f->Write(block.data(), block.size());
        }
        bigArchive = Open(big, {{"big.bin", kBigEntry, 0, 0, 0}});
        // Neither side may pay for writing back the source.
        ::sync();

        same = root / "same.pak";
        {
            auto data = cvc::foundation::BinaryFile::Open(same, cvc::foundation::BinaryFile::Mode::Create);
            std::vector<cvc::foundation::ArchiveEntry> named;
            for (int i = 0; i < kSameNamed; ++i) {
                char bytes[17];
                std::snprintf(bytes, sizeof bytes, "entry %010d", i);
                named.push_back({"maps/same.txt", 16, data->Tell(), 0, 0});
                data->Write(bytes, 16);
            }
            data->Close();
            sameArchive = Open(same, std::move(named));
        }
        ::sync();
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static OpenArchive Open(const fs::path& path, std::vector<cvc::foundation::ArchiveEntry> entries) {
        OpenArchive a;
        a.ArchivePath = path.string();
        auto f = cvc::foundation::BinaryFile::Open(path, cvc::foundation::BinaryFile::Mode::Read);
        a.ArchiveFile = std::make_shared<cvc::foundation::BinaryFile>(std::move(*f));
        a.FormatTag = "PACK";
        a.separator = '/';
        a.entries = std::move(entries);
        return a;
    }
};

Workspace& Space() {
    static Workspace space;
    return space;
}

// 10,000 entries of 4 KiB in 100 folders, stored, made by `zip` as users'
// archives are.
struct SmallZip {
    fs::path root;
    fs::path zip;
    OpenArchive zipArchive;

    SmallZip() {
        std::string tmpl = (fs::temp_directory_path() / "cvc-extract-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        // The small files on disk first: the ZIP is made from them.
        fs::path files = root / "files";
        {
            std::string bytes(kSmallSize, '\0');
            for (int i = 0; i < kSmallEntries; ++i) {
                for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(i + b);
                char name[64];
                std::snprintf(name, sizeof name, "dir%02d/file%05d.dat", i / 100, i);
                fs::create_directories((files / name).parent_path());
                auto f = cvc::foundation::BinaryFile::Open(files / name, cvc::foundation::BinaryFile::Mode::Create);
                f->Write(bytes.data(), bytes.size());
            }
        }
        zip = root / "small.zip";
        std::string cwd = fs::current_path().string();
        fs::current_path(files);
        Run({"zip", "-0", "-q", "-r", zip.string(), "."});
        fs::current_path(cwd);
        fs::remove_all(files);
        cvc::foundation::NullProgress progress;
        auto opened = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{zip, &progress, nullptr});
        if (!opened.ok()) std::abort();
        zipArchive = std::move(opened.archive());

        ::sync();
    }
    ~SmallZip() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

SmallZip& Zip() {
    static SmallZip zip;
    return zip;
}

void ReportLoad(benchmark::State& state) {
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

void BM_ExtractOneGiBRatio(benchmark::State& state) {
    Workspace& s = Space();
    const fs::path out = s.root / "out.bin";
    auto removed = [&](cvc::bench::Figures f) {
        fs::remove(out);
        return f;
    };
    cvc::bench::AlternateWithPeer(
        state, "cp",
        [&] {
            return removed(cvc::bench::Measure([&] {
                return cvc::browser::ExtractEntryToPath(s.bigArchive, 0, out, nullptr, kBuffer).ok();
            }));
        },
        [&] { return removed(cvc::bench::RunProgram({"cp", s.big.string(), out.string()})); });
    state.SetBytesProcessed(state.iterations() * kBigEntry);
}
BENCHMARK(BM_ExtractOneGiBRatio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

bool ExtractWhole(const OpenArchive& archive, const fs::path& out) {
    cvc::foundation::NullProgress progress;
    auto summary = cvc::browser::ExtractFolder(archive, "", out, 0, progress);
    return summary.files == static_cast<std::size_t>(kSmallEntries) && summary.failed == 0;
}

cvc::bench::Figures Unzip(const fs::path& zip, const fs::path& out) {
    return cvc::bench::RunProgram({"unzip", "-q", "-o", zip.string(), "-d", out.string()});
}

void BM_ExtractWholeZip10000Ratio(benchmark::State& state) {
    SmallZip& s = Zip();
    const fs::path out = s.root / "out";
    auto removed = [&](cvc::bench::Figures f) {
        fs::remove_all(out);
        return f;
    };
    cvc::bench::AlternateWithPeer(
        state, "unzip", [&] { return removed(cvc::bench::Measure([&] { return ExtractWhole(s.zipArchive, out); })); },
        [&] { return removed(Unzip(s.zip, out)); });
    state.SetItemsProcessed(state.iterations() * kSmallEntries);
    ReportLoad(state);
}
BENCHMARK(BM_ExtractWholeZip10000Ratio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

constexpr std::string_view kWholeFlag = "--extract-whole";

// The whole-archive command as a process of its own, as unzip is one: this
// program started again opens the ZIP as the window does and extracts it.
cvc::bench::Figures OursAsAProcess(const fs::path& zip, const fs::path& out) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return cvc::bench::RunProgram({self, std::string(kWholeFlag), zip.string(), out.string()});
}

int ExtractWholeProcess(const std::string& zip, const std::string& out) {
    cvc::browser::DispatchOutcome opened = cvc::browser::OpenHub(zip, "ZIP", cvc::browser::DispatchContext{});
    if (!opened.archive) return 1;
    return ExtractWhole(*opened.archive, out) ? 0 : 1;
}

void BM_ExtractWholeZip10000ProcessRatio(benchmark::State& state) {
    SmallZip& s = Zip();
    const fs::path out = s.root / "out";
    auto removed = [&](cvc::bench::Figures f) {
        fs::remove_all(out);
        return f;
    };
    cvc::bench::AlternateWithPeer(
        state, "unzip", [&] { return removed(OursAsAProcess(s.zip, out)); },
        [&] { return removed(Unzip(s.zip, out)); });
    state.SetItemsProcessed(state.iterations() * kSmallEntries);
    ReportLoad(state);
}
BENCHMARK(BM_ExtractWholeZip10000ProcessRatio)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

// The same ZIP extracted again over its own files: each one replaces an
// older file, which must be on the disk before it takes that file's place.
void BM_ExtractWholeZip10000OverOlderFiles(benchmark::State& state) {
    SmallZip& s = Zip();
    const fs::path out = s.root / "out";
    cvc::foundation::NullProgress progress;
    cvc::browser::ExtractFolder(s.zipArchive, "", out, 0, progress);
    ::sync();
    for (auto _ : state) {
        auto summary = cvc::browser::ExtractFolder(s.zipArchive, "", out, 0, progress);
        if (summary.files != static_cast<std::size_t>(kSmallEntries) || summary.failed != 0)
            state.SkipWithError("entries missing");
    }
    fs::remove_all(out);
    state.SetItemsProcessed(state.iterations() * kSmallEntries);
}
BENCHMARK(BM_ExtractWholeZip10000OverOlderFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SameNamed10000(benchmark::State& state) {
    Workspace& s = Space();
    const fs::path out = s.root / "out";
    cvc::foundation::NullProgress progress;
    for (auto _ : state) {
        auto summary = cvc::browser::ExtractFolder(s.sameArchive, "", out, 0, progress);
        if (summary.files != static_cast<std::size_t>(kSameNamed) ||
            summary.renamed.size() != static_cast<std::size_t>(kSameNamed - 1))
            state.SkipWithError("entries missing");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSameNamed);
}
BENCHMARK(BM_SameNamed10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == kWholeFlag) return ExtractWholeProcess(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Times opening a large PAK and listing its root, listing one big folder, and searching the whole
 * archive. The PAK is written once to a temporary folder and only its path is passed on, so a
 * fresh process opens the parent's file and does not build its own. The inputs are made before the
 * timed loops start.
 */
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "browser/dispatch.h"
#include "browser/listing.h"
#include "foundation/block_copy.h"
#include "testkit/byte_writer.h"

using namespace cvc::browser;

namespace {

constexpr int kFolders = 1000;
constexpr int kPerFolder = 100;

// A Quake PAK of 100,000 one-byte entries in 1,000 folders, written in
// reverse order so that the sort has work to do.
const std::string& BigPak() {
    // Declared before path, whose initialiser writes into it, and static so that the file stays
    // for later benchmarks and for child processes.
    static cvc::testkit::TempFolder dir;
    static const std::string path = [] {
        cvc::testkit::ByteWriter w;
        const std::uint32_t count = kFolders * kPerFolder;
        // The directory comes after the 12-byte header and the 100,000 data bytes, so it starts at
        // 100,012. Each record is 64 bytes: 56 of name, 4 of offset and 4 of size.
        w.Text("PACK").U32(12 + count).U32(count * 64);
        w.Fill(count, 'x');
        std::uint32_t offset = 12;
        for (int f = kFolders - 1; f >= 0; --f)
            for (int e = kPerFolder - 1; e >= 0; --e) {
                char name[56];
                // The first record is set999/wall99999 at offset 12, the last set000/wall00000 at
                // offset 100,011.
                std::snprintf(name, sizeof name, "textures/set%03d/wall%05d.wal", f, f * kPerFolder + e);
                w.Fixed(name, 56).U32(offset++).U32(1);
            }
        w.Save(dir / "big.pak");
        return (dir / "big.pak").string();
    }();
    return path;
}

bool OpenPak(const std::string& path) { return cvc::bench::OpenAndListRoot(path, "PAK").has_value(); }

// Warm: the opens follow each other in this process (goal under 100 ms).
void BM_OpenSortTreeAndRootList(benchmark::State& state) {
    cvc::bench::OpenEachIteration(state, "pak", BigPak(), OpenPak, false);
    state.SetLabel("100,000 entries, 1,000 folders");
}
BENCHMARK(BM_OpenSortTreeAndRootList)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first open of a fresh process, as a user waits for it after start-up
// (goal: at most 5,000 minor page faults).
void BM_OpenSortTreeAndRootListFirst(benchmark::State& state) {
    cvc::bench::OpenEachIteration(state, "pak", BigPak(), OpenPak, true);
    state.SetLabel("100,000 entries, 1,000 folders");
}
// Manual time takes the figure the child measured around the open, which leaves out the cost of
// starting the process.
BENCHMARK(BM_OpenSortTreeAndRootListFirst)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_ListFolderOf20000(benchmark::State& state) {
    OpenArchive a;
    a.FormatTag = "PACK";
    a.separator = '/';
    // Starting at 100000 keeps the numbers at six digits, so name order is also number order.
    for (int i = 0; i < 20000; ++i) a.entries.push_back({"maps/e" + std::to_string(100000 + i) + ".bsp", 1000, i});
    for (int i = 0; i < 5000; ++i) a.entries.push_back({"sound/s" + std::to_string(i) + ".wav", 10, i});
    cvc::foundation::SortEntriesByName(a.entries);
    ListRequest r;
    r.folder = "maps";
    r.separator = '/';
    r.firstIndex = 0;
    for (auto _ : state) {
        Listing l = ShowDirectory(a, r);
        benchmark::DoNotOptimize(l.rows.data());
        // The 5,000 sound entries must not appear among the rows; a listing that let them in would
        // be timed on the wrong work.
        if (l.rows.size() != 20000) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListFolderOf20000)->Unit(benchmark::kMillisecond);

void BM_SearchOver100000(benchmark::State& state) {
    DispatchOutcome out = OpenHub(BigPak(), "PAK", DispatchContext{});
    if (!out.archive) {
        state.SkipWithError("the PAK reader did not open the archive");
        return;
    }
    ListRequest r;
    r.separator = '/';
    r.searchText = "WALL0001 wall99";
    for (auto _ : state) {
        Listing l = ShowDirectory(*out.archive, r);
        benchmark::DoNotOptimize(l.rows.data());
    }
}
BENCHMARK(BM_SearchOver100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The key must equal the step name given to OpenEachIteration: a child that does not find it exits
// with 2, and the benchmark is skipped with an error.
int main(int argc, char** argv) { return cvc::bench::MainWithFreshSteps(argc, argv, {{"pak", OpenPak}}); }

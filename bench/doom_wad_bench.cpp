#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_support.h"
#include "browser/dispatch.h"
#include "browser/listing.h"
#include "testkit/byte_writer.h"
#include "testkit/tree_archive_fixtures.h"

using namespace cvc::browser;
using cvc::testkit::NamedBytes;

namespace {

constexpr int kMaps = 2000;
constexpr int kSprites = 40000;
constexpr int kFlats = 20000;
constexpr int kLumps = 100000;

std::string Numbered(const char* format, int n) {
    char name[16];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// A WAD of 100,000 lumps: 2,000 maps, a sprite and a flat block and loose
// lumps, each block written in descending order so that the sort has work.
const std::string& BigWad() {
    static cvc::testkit::TempFolder dir;
    static const std::string path = [] {
        std::vector<NamedBytes> lumps;
        lumps.reserve(kLumps);
        for (int m = kMaps - 1; m >= 0; --m) {
            auto map = cvc::testkit::DoomMap(Numbered("MAP%04d", m));
            lumps.insert(lumps.end(), map.begin(), map.end());
        }
        lumps.push_back({"S_START", ""});
        for (int s = kSprites - 1; s >= 0; --s) lumps.push_back({Numbered("SP%06d", s), "s"});
        lumps.push_back({"S_END", ""});
        lumps.push_back({"F_START", ""});
        for (int f = kFlats - 1; f >= 0; --f) lumps.push_back({Numbered("FL%06d", f), "f"});
        lumps.push_back({"F_END", ""});
        for (int r = kLumps - static_cast<int>(lumps.size()) - 1; r >= 0; --r)
            lumps.push_back({Numbered("LU%06d", r), "r"});
        cvc::testkit::DoomWad(lumps).Save(dir / "big.wad");
        return (dir / "big.wad").string();
    }();
    return path;
}

bool OpenWad(const std::string& path) { return cvc::bench::OpenAndListRoot(path, "WAD").has_value(); }

// Warm: the opens follow each other in this process (goal under 100 ms).
void BM_WadOpenSortTreeAndRootList(benchmark::State& state) {
    cvc::bench::OpenEachIteration(state, "wad", BigWad(), OpenWad, false);
    state.SetLabel("100,000 lumps");
}
BENCHMARK(BM_WadOpenSortTreeAndRootList)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first open of a fresh process (goal: at most 5,000 minor page faults).
void BM_WadOpenSortTreeAndRootListFirst(benchmark::State& state) {
    cvc::bench::OpenEachIteration(state, "wad", BigWad(), OpenWad, true);
    state.SetLabel("100,000 lumps");
}
BENCHMARK(BM_WadOpenSortTreeAndRootListFirst)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return cvc::bench::MainWithFreshSteps(argc, argv, {{"wad", OpenWad}}); }

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>

#include "bench_support.h"
#include "drivers/driver.h"
#include "foundation/block_copy.h"

namespace {

std::vector<cvc::foundation::ArchiveEntry> MakeEntries(std::size_t n) {
    std::mt19937 rng(7);
    std::vector<cvc::foundation::ArchiveEntry> es(n);
    for (std::size_t i = 0; i < n; ++i) {
        es[i].Name = "textures/set" + std::to_string(rng() % 1000) + "/wall" + std::to_string(rng() % 100000) + ".wal";
        es[i].Offset = static_cast<std::int64_t>(i);
    }
    return es;
}

void BM_SortMillion(benchmark::State& state) {
    auto source = MakeEntries(1000000);
    // A fresh copy, its names allocated in table order as a reader's are, is
    // made and the previous one freed (and the allocator tidied) outside the
    // timing.
    // The sort's own minor page faults are counted (goal: at most 8,000).
    std::vector<cvc::foundation::ArchiveEntry> es;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        es = {};
        malloc_trim(0);
        es = source;
        const long before = cvc::bench::MinorFaults();
        state.ResumeTiming();
        cvc::foundation::SortEntriesByName(es);
        benchmark::DoNotOptimize(es.data());
        state.PauseTiming();
        faults += cvc::bench::MinorFaults() - before;
        state.ResumeTiming();
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortMillion)->Unit(benchmark::kMillisecond);

void BM_TreeMillion(benchmark::State& state) {
    auto es = MakeEntries(1000000);
    cvc::foundation::SortEntriesByName(es);
    long faults = 0;
    for (auto _ : state) {
        const long before = cvc::bench::MinorFaults();
        auto nodes = cvc::drivers::BuildFolderTree(es, '/');
        benchmark::DoNotOptimize(nodes.data());
        faults += cvc::bench::MinorFaults() - before;
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TreeMillion)->Unit(benchmark::kMillisecond);

}  // namespace

// What an open holds at its peak, as a multiple of its file: archives of a
// million entries as real writers make them (Python's zipfile datasets with
// and without folder records, a million empty files each in a folder of its
// own, a PAK of a million empty files two folders of their own deep), and
// hostile tables of 16 MiB of short or shared records, each driver's shape.
// Memory is counted at operator new, by the tests' meter (the library's own and the sort's mapped
// working memory are not); each open runs once, through the registry, so
// under its budget. The counters: "peak_x" (peak / file), "entries", and
// "refused" (1 when the budget refused the file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "allocation_meter.h"
#include "drivers/driver.h"
#include "hostile_tables.h"
#include "testkit/byte_writer.h"

namespace {

namespace fs = std::filesystem;
namespace hostile = cvc::testkit::hostile;

void Save(const fs::path& path, const std::string& bytes) { cvc::testkit::ByteWriter().Text(bytes).Save(path); }

// The bench's files, removed when the program ends (the path outlives the
// program's other objects, so that it is still there then).
const fs::path& Folder() {
    static const fs::path* folder = [] {
        auto* f = new fs::path(fs::temp_directory_path() / ("cvc-budget-bench-" + std::to_string(::getpid())));
        fs::create_directories(*f);
        std::atexit([] { fs::remove_all(Folder()); });
        return f;
    }();
    return *folder;
}

// Opens `file` (written by `write` the first time) with `proc` and reports
// the peak.
void MeasureOpen(benchmark::State& state, const char* proc, const char* file,
                 const std::function<void(const fs::path&)>& write) {
    const fs::path path = Folder() / file;
    if (!fs::exists(path)) write(path);
    const double length = static_cast<double>(fs::file_size(path));
    for (auto _ : state) {
        std::size_t peak = 0;
        cvc::drivers::OpenOutcome out = [&] {
            AllocationMeter meter(SIZE_MAX);
            auto opened = cvc::drivers::FindDriver(proc)(cvc::drivers::OpenRequest{path});
            peak = meter.Peak();
            return opened;
        }();
        state.counters["peak_x"] = static_cast<double>(peak) / length;
        state.counters["MiB"] = length / 1048576.0;
        state.counters["entries"] = out.ok() ? static_cast<double>(out.archive().entries.size()) : 0;
        state.counters["refused"] = !out.ok() && out.refusal().message.key == "ERRBIG";
        state.counters["damaged"] = !out.ok() && out.refusal().message.key != "ERRBIG";
    }
    fs::remove(path);
}

constexpr std::size_t kHostile = std::size_t{16} << 20;

void Dataset(benchmark::State& state) {
    MeasureOpen(state, "OpenZIP", "dataset.zip", [](const fs::path& p) {
        hostile::WritePythonZip(p,
                                "    for i in range(1000000):\n"
                                "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n",
                                true);
    });
}

void DatasetFolderRecords(benchmark::State& state) {
    MeasureOpen(state, "OpenZIP", "folders.zip", [](const fs::path& p) {
        hostile::WritePythonZip(p,
                                "    for i in range(1000000):\n"
                                "        z.writestr('sample_%06d/' % i, '')\n"
                                "        z.writestr('sample_%06d/annotations/' % i, '')\n"
                                "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n",
                                true);
    });
}

void EmptyFilesOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenZIP", "own.zip", [](const fs::path& p) {
        hostile::WritePythonZip(p, "    for i in range(1000000): z.writestr('d%06d/f' % i, '')\n", false);
    });
}

void PakTwoOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenQPACK", "own.pak", [](const fs::path& p) { hostile::PakTwoOwnFolders(p, 1000000); });
}

void DniSharedRecord(benchmark::State& state) {
    MeasureOpen(state, "OpenDNI", "hostile.dni",
                [](const fs::path& p) { Save(p, hostile::DniSharedShortRecord(kHostile)); });
}

void SdtSharedHead(benchmark::State& state) {
    MeasureOpen(state, "OpenSDT", "hostile.sdt", [](const fs::path& p) { Save(p, hostile::SdtSharedHead(kHostile)); });
}

void RezSmallItems(benchmark::State& state) {
    MeasureOpen(state, "OpenREZ", "hostile.rez", [](const fs::path& p) { Save(p, hostile::RezSmallItems(kHostile)); });
}

void BoxEmptyNames(benchmark::State& state) {
    MeasureOpen(state, "OpenBOX", "hostile.box", [](const fs::path& p) { Save(p, hostile::BoxEmptyNames(kHostile)); });
}

void TribesSharedName(benchmark::State& state) {
    MeasureOpen(state, "ZCR_Tribes.OpenVOL", "hostile.vol",
                [](const fs::path& p) { Save(p, hostile::TribesSharedName(kHostile, 1)); });
}

void ResSharedName(benchmark::State& state) {
    MeasureOpen(state, "OpenEIRES", "hostile.res",
                [](const fs::path& p) { Save(p, hostile::ResShortSharedName(kHostile)); });
}

void FflShortRecords(benchmark::State& state) {
    MeasureOpen(state, "OpenRFFL", "hostile.ffl",
                [](const fs::path& p) { Save(p, hostile::RfflShortRecords(kHostile)); });
}

void PakOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenQPACK", "hostile.pak",
                [](const fs::path& p) { Save(p, hostile::PakOwnFolders(kHostile)); });
}

}  // namespace

BENCHMARK(Dataset)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DatasetFolderRecords)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyFilesOwnFolders)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PakTwoOwnFolders)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DniSharedRecord)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SdtSharedHead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RezSmallItems)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxEmptyNames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TribesSharedName)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ResSharedName)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FflShortRecords)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PakOwnFolders)->Iterations(1)->Unit(benchmark::kMillisecond);

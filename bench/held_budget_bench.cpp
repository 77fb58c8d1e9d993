// What an open holds at its peak, as a multiple of its file: archives of a
// million entries as real writers make them (Python's zipfile datasets with
// and without folder records, a million empty files each in a folder of its
// own, a PAK of a million empty files two folders of their own deep), and
// hostile tables of 16 MiB of short or shared records, each driver's shape.
// Memory is counted at operator new (the library's own and the sort's mapped
// working memory are not); each open runs once, through the registry, so
// under its budget. The counters: "peak_x" (peak / file), "entries", and
// "refused" (1 when the budget refused the file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <unistd.h>
#include <string>

#include "drivers/driver.h"
#include "testkit/byte_writer.h"
#include "testkit/rez_builder.h"

namespace {

// Operator new with a count of what is held and the most held since the
// last reset.
struct alignas(16) Head {
    std::size_t size;
    std::size_t pad;
};
std::size_t held = 0;
std::size_t peak = 0;

void* Allocate(std::size_t n) {
    auto* head = static_cast<Head*>(std::malloc(sizeof(Head) + n));
    if (!head) throw std::bad_alloc();
    head->size = n;
    held += n;
    if (held > peak) peak = held;
    return head + 1;
}

void Release(void* p) noexcept {
    if (!p) return;
    Head* head = static_cast<Head*>(p) - 1;
    held -= head->size;
    std::free(head);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;
using cvc::testkit::ByteWriter;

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

void PythonZip(const fs::path& path, const std::string& body, bool deflated) {
    const std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                               std::string(deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ") as z:\n" + body;
    ByteWriter().Text(script).Save(path.string() + ".py");
    const std::string command = "python3 '" + path.string() + ".py' '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Opens `file` (written by `write` the first time) with `proc` and reports
// the peak.
void MeasureOpen(benchmark::State& state, const char* proc, const char* file,
                 const std::function<void(const fs::path&)>& write) {
    const fs::path path = Folder() / file;
    if (!fs::exists(path)) write(path);
    const double length = static_cast<double>(fs::file_size(path));
    for (auto _ : state) {
        const std::size_t base = held;
        peak = held;
        auto out = cvc::drivers::FindDriver(proc)(cvc::drivers::OpenRequest{path});
        state.counters["peak_x"] = static_cast<double>(peak - base) / length;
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
        PythonZip(p, "    for i in range(1000000):\n"
                     "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n", true);
    });
}

void DatasetFolderRecords(benchmark::State& state) {
    MeasureOpen(state, "OpenZIP", "folders.zip", [](const fs::path& p) {
        PythonZip(p, "    for i in range(1000000):\n"
                     "        z.writestr('sample_%06d/' % i, '')\n"
                     "        z.writestr('sample_%06d/annotations/' % i, '')\n"
                     "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n", true);
    });
}

void EmptyFilesOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenZIP", "own.zip", [](const fs::path& p) {
        PythonZip(p, "    for i in range(1000000): z.writestr('d%06d/f' % i, '')\n", false);
    });
}

void PakTwoOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenQPACK", "own.pak", [](const fs::path& p) {
        constexpr std::size_t kCount = 1000000;
        ByteWriter w;
        w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * kCount));
        for (std::size_t i = 0; i < kCount; ++i) {
            char name[56];
            std::snprintf(name, sizeof name, "maps%07zu/textures%07zu/wall.wal", i, i);
            w.Fixed(name, 56).I32(12).I32(0);
        }
        w.Save(p);
    });
}

void DniSharedRecord(benchmark::State& state) {
    MeasureOpen(state, "OpenDNI", "hostile.dni", [](const fs::path& p) {
        const std::size_t pointers = (kHostile - 64) / 4;
        const auto record = static_cast<std::int32_t>(28 + 8 + 4 * pointers);
        ByteWriter w;
        w.Text("Dirt").Fill(8).I32(record).Fill(12);
        w.I32(record + 20).I32(static_cast<std::int32_t>(pointers));
        for (std::size_t i = 0; i < pointers; ++i) w.I32(record);
        w.I32(record + 21).I32(0).I32(1).I32(0).I32(0).U8(0).Text("x").U8(0).Save(p);
    });
}

void SdtSharedHead(benchmark::State& state) {
    MeasureOpen(state, "OpenSDT", "hostile.sdt", [](const fs::path& p) {
        const std::size_t slots = (kHostile - 45) / 4;
        const auto head = static_cast<std::int32_t>(4 + 4 * slots);
        ByteWriter w;
        w.I32(static_cast<std::int32_t>(slots));
        for (std::size_t i = 0; i < slots; ++i) w.I32(head);
        w.I32(40).I32(1).Fixed("a.wav", 16).Fill(16).U8(0).Save(p);
    });
}

void RezSmallItems(benchmark::State& state) {
    MeasureOpen(state, "OpenREZ", "hostile.rez", [](const fs::path& p) {
        ByteWriter w;
        w.Text(cvc::testkit::kRezSignature).Fill(63).I32(0).I32(0).Text("d");
        const auto root = static_cast<std::uint32_t>(w.Size());
        for (std::size_t i = 0; i < (kHostile - root) / 29; ++i)
            w.I32(0).I32(135).I32(1).I32(0).I32(0).ZText("t").I32(0).ZText("x").U8(0);
        w.PatchU32(131, root);
        w.Save(p);
    });
}

void BoxEmptyNames(benchmark::State& state) {
    MeasureOpen(state, "OpenBOX", "hostile.box", [](const fs::path& p) {
        const std::size_t count = (kHostile - 18) / 8;
        ByteWriter w;
        w.Text("LEMBOX").I32(static_cast<std::int32_t>(count)).I32(0);
        for (std::size_t i = 0; i < count; ++i) w.I32(0);
        w.I32(0);
        const auto data = static_cast<std::int32_t>(w.Size() + 4 * count);
        for (std::size_t i = 0; i < count; ++i) w.I32(data);
        w.U8(0).Save(p);
    });
}

void TribesSharedName(benchmark::State& state) {
    MeasureOpen(state, "ZCR_Tribes.OpenVOL", "hostile.vol", [](const fs::path& p) {
        const std::size_t count = (kHostile - 32) / 17;
        ByteWriter w;
        w.Text("PVOL").I32(8).Text("vols").I32(1).Text("n");
        w.Text("voli").I32(static_cast<std::int32_t>(17 * count));
        for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).U8(0);
        w.Save(p);
    });
}

void ResSharedName(benchmark::State& state) {
    MeasureOpen(state, "OpenEIRES", "hostile.res", [](const fs::path& p) {
        const std::size_t count = (kHostile - 17) / 22;
        ByteWriter w;
        w.U32(0x019CE23C).I32(static_cast<std::int32_t>(count)).I32(16).I32(1);
        for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).I16(1).I32(0);
        w.Text("n").Save(p);
    });
}

void FflShortRecords(benchmark::State& state) {
    MeasureOpen(state, "OpenRFFL", "hostile.ffl", [](const fs::path& p) {
        const std::size_t count = (kHostile - 20) / 10;
        ByteWriter dir;
        for (std::size_t i = 0; i < count; ++i) dir.I32(0).I32(0).ZText("x");
        ByteWriter w;
        w.Text("RFFL").I32(0).I32(static_cast<std::int32_t>(count)).I32(static_cast<std::int32_t>(dir.Size())).I32(0);
        w.Text(dir.Bytes()).Save(p);
    });
}

void PakOwnFolders(benchmark::State& state) {
    MeasureOpen(state, "OpenQPACK", "hostile.pak", [](const fs::path& p) {
        const std::size_t count = (kHostile - 12) / 64;
        ByteWriter w;
        w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * count));
        for (std::size_t i = 0; i < count; ++i) {
            char top[8];
            std::snprintf(top, sizeof top, "%06zu", i);
            std::string name = top;
            while (name.size() + 4 <= 55) name += "/f";
            w.Fixed(name + "/x", 56).I32(0).I32(0);
        }
        w.Save(p);
    });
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

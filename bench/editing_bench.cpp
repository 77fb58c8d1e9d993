// Ten files dropped on a 300 MB PAK: added in one rewrite, as a drop adds
// them, against one rewrite a file. Each run starts from the same archive.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/pak_editing.h"
#include "foundation/binary_file.h"

namespace {

namespace fs = std::filesystem;

// Written as 300 blocks of 1 MiB, 314,572,800 bytes in all.
constexpr std::int64_t kArchiveBytes = 300LL << 20;
constexpr int kDropped = 10;

// Owns a temporary folder with the untouched archive, the working copy that the benchmarks change,
// and the files to drop. The constructor does the slow building once; the destructor deletes the
// whole folder.
struct Workspace {
    fs::path root;
    fs::path pristine;
    fs::path pak;
    std::vector<cvc::drivers::PakAddition> dropped;

    Workspace() {
        // mkdtemp replaces the X's in place, so it needs a writable buffer.
        std::string tmpl = (fs::temp_directory_path() / "cvc-editing-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        pak = root / "big.pak";
        pristine = root / "pristine.pak";
        const fs::path data = root / "data.bin";
        {
            // The inner scope closes data.bin before CreatePAK reads it.
            auto f = cvc::foundation::BinaryFile::Open(data, cvc::foundation::BinaryFile::Mode::Create);
            std::string block(1 << 20, '\0');
            // As 31 is odd, each run of 256 bytes holds every byte value once, starting 7, 38, 69.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
            for (std::int64_t done = 0; done < kArchiveBytes; done += static_cast<std::int64_t>(block.size()))
                f->Write(block.data(), block.size());
        }
        (void)cvc::drivers::CreatePAK(pristine, data, "data.bin");
        // The archive now holds these bytes, and keeping the file would take another 300 MB of
        // disk.
        fs::remove(data);
        for (int i = 0; i < kDropped; ++i) {
            const fs::path file = root / ("dropped" + std::to_string(i) + ".txt");
            auto f = cvc::foundation::BinaryFile::Open(file, cvc::foundation::BinaryFile::Mode::Create);
            const std::string bytes(4096, static_cast<char>('a' + i));
            f->Write(bytes.data(), bytes.size());
            dropped.push_back({file, file.filename().string()});
        }
    }
    ~Workspace() {
        // The error code form keeps a failed deletion from throwing out of a destructor, which
        // would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Must run before each measured drop, or the archive would already hold the dropped entries.
    // Both callers pause the timer around this 300 MB copy.
    void Restore() { fs::copy_file(pristine, pak, fs::copy_options::overwrite_existing); }
};

// Built on the first call, which both benchmarks make before their loops, so the set-up is not
// timed.
Workspace& Files() {
    static Workspace w;
    return w;
}

void BM_DropInOneRewrite(benchmark::State& state) {
    Workspace& w = Files();
    for (auto _ : state) {
        state.PauseTiming();
        w.Restore();
        state.ResumeTiming();
        auto written = cvc::drivers::WritePAKWithAdditions(w.pak, w.dropped, false);
        // A written archive alone is not enough: all ten files must be reported as added.
        if (!written || written->added.size() != kDropped) state.SkipWithError("the drop was not added");
    }
}
// The count is fixed because the paused copying does not count towards the library's minimum time,
// which could otherwise call for many more slow rounds.
BENCHMARK(BM_DropInOneRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DropOneRewriteAFile(benchmark::State& state) {
    Workspace& w = Files();
    for (auto _ : state) {
        state.PauseTiming();
        w.Restore();
        state.ResumeTiming();
        // Each call works on the archive the previous one left, already larger by one 4,096-byte
        // file.
        for (const auto& a : w.dropped)
            if (!cvc::drivers::AddFileToPAK(w.pak, a.source, a.entryName)) state.SkipWithError("a file was not added");
    }
}
BENCHMARK(BM_DropOneRewriteAFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Opening a ZIP of 100,000 entries (list, sort, folder tree) beside the
// listing of the same file by `unzip -Z1`.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/zip_archive.h"

namespace {

constexpr int kEntries = 100000;

class BigZip {
public:
    BigZip() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvc-zipbench-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        dir_ = buf.data();
        path_ = dir_ / "big.pk3";
        int err = 0;
        zip_t* za = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za) std::abort();
        static const char kData[] = "entry data";
        // Names spread over nested folders in an order that is not sorted.
        for (int i = 0; i < kEntries; ++i) {
            const int k = static_cast<int>((static_cast<long long>(i) * 7919) % kEntries);
            std::string name = "data" + std::to_string(k % 37) + "/sub" + std::to_string(k % 997) + "/file" +
                               std::to_string(k) + ".bin";
            zip_source_t* src = zip_source_buffer(za, kData, sizeof kData - 1, 0);
            zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW);
            if (idx < 0) std::abort();
            zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
        }
        if (zip_close(za) != 0) std::abort();
    }
    ~BigZip() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

const BigZip& Archive() {
    static BigZip zip;
    return zip;
}

void BM_OpenZIP(benchmark::State& state) {
    const auto& path = Archive().path();
    cvc::foundation::NullProgress progress;
    for (auto _ : state) {
        auto out = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{path, &progress, nullptr});
        if (!out.ok() || out.archive().entries.size() != kEntries) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.archive().folders.size());
    }
}
BENCHMARK(BM_OpenZIP)->Unit(benchmark::kMillisecond);

void BM_ListZipOnly(benchmark::State& state) {
    const auto& path = Archive().path();
    for (auto _ : state) {
        auto listed = cvc::drivers::ListZip(path, nullptr);
        benchmark::DoNotOptimize(listed->size());
    }
}
BENCHMARK(BM_ListZipOnly)->Unit(benchmark::kMillisecond);

// The command-line lister, its output read to the end.
void BM_UnzipZ1(benchmark::State& state) {
    const std::string command = "unzip -Z1 '" + Archive().path().string() + "'";
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("unzip not available");
            break;
        }
        std::size_t lines = 0;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            for (std::size_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
        if (pclose(pipe) != 0 || lines != kEntries) state.SkipWithError("unzip failed");
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_UnzipZ1)->Unit(benchmark::kMillisecond);

}  // namespace

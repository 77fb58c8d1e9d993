/*
 * Times writing a text list and an HTML list of 100,000 entries held in memory. Both benchmarks
 * share one entry table, built once, and write to a temporary folder of their own. The HTML one
 * first assembles a template file from a head and three parts, then runs once sorted by name and
 * once by size.
 */
#include <benchmark/benchmark.h>

#include "browser/type_descriptions.h"
#include "compilers/cvtp_format.h"
#include "export/html_list.h"
#include "export/text_list.h"
#include "testkit/byte_writer.h"

using namespace cvc::exporting;

namespace {

// 100,000 entries in 1,000 folders, as a PAK of a large game holds them.
const std::vector<ArchiveEntry>& Entries() {
    static const std::vector<ArchiveEntry> entries = [] {
        std::vector<ArchiveEntry> v;
        for (int i = 0; i < 100000; ++i) {
            char name[64];
            // Entry 12345 becomes set123/wall12345. The zero padding makes names rise with i just
            // as the two numbers do, so the table starts out in order both ways.
            std::snprintf(name, sizeof name, "textures/set%03d/wall%05d.wal", i / 100, i);
            v.push_back({name, 1000 + i, 12 + 64 * i});
        }
        return v;
    }();
    return entries;
}

void BM_TextList100k(benchmark::State& state) {
    cvc::testkit::TempFolder dir;
    // The source holds a pointer to the table, which is static and so outlives it.
    TextListSource source{&Entries(), "/games/pak0.pak", "14/12/2026", "10:30"};
    TextListOptions options;
    for (auto _ : state) benchmark::DoNotOptimize(WriteTextList(dir / "list.txt", source, options));
}
BENCHMARK(BM_TextList100k)->Unit(benchmark::kMillisecond);

void BM_HtmlList100k(benchmark::State& state) {
    cvc::testkit::TempFolder dir;
    cvc::compilers::CvtpInfo info;
    info.name = "Bench";
    const std::string parts[][2] = {{"HD", "<table>"},
                                    {"VR", "<tr><td>$$DIRECTORY$$$$FILE$$</td><td>$$SIZE$$</td><td>$$HOFFSET$$</td><td>$$DESC$$</td></tr>\n"},
                                    {"FT", "</table>$$TOTNUMFILES$$"}};
    // The 3 equals the number of rows in parts.
    std::string tpl = *cvc::compilers::EncodeCvtpHead(info, 3);
    for (const auto& p : parts) {
        const auto n = static_cast<std::int32_t>(p[1].size());
        // Each record is followed directly by its text, and n is the byte length of that text: 7
        // for the first part.
        tpl += cvc::compilers::EncodeCvtpPartRecord({p[0], n, n, 0}) + p[1];
    }
    cvc::testkit::WriteFileBytes(dir / "bench.tpl", tpl);
    HtmlListSource source;
    source.entries = &Entries();
    source.archivePath = "/games/pak0.pak";
    source.formatTag = "PACK";
    // Each entry described by the type rules, as the window asks for it.
    static const cvc::browser::OpenArchive archive = [] {
        cvc::browser::OpenArchive a;
        a.FormatTag = "PACK";
        // A copy in the same order, so an index means the same entry here as in Entries(). Being
        // static, it is made once for both sort orders, and the lambda can use it without a
        // capture.
        a.entries = Entries();
        return a;
    }();
    source.describe = [](const std::string& file, std::size_t index) {
        return cvc::browser::GetFileTypeDescription(archive, file, index);
    };
    HtmlListOptions options;
    // Arg(0) sorts by name and Arg(1) by size.
    options.sort = state.range(0) ? SortOrder::Size : SortOrder::Name;
    for (auto _ : state) benchmark::DoNotOptimize(WriteHtmlList(dir / "page.html", dir / "bench.tpl", source, options));
}
BENCHMARK(BM_HtmlList100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

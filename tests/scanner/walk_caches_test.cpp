// Every cache and memo at its smallest (one entry, dropped at once) gives
// the findings and walks it gives at its normal size, and is at its
// smallest: the sources of the scanner's fuzz seeds, whole files in
// company, and the shapes that fill the memos.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "scanner/crafted_shapes.h"
#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

struct Source {
    std::string name;
    std::string bytes;
};

std::vector<Source> Sources() {
    std::vector<Source> sources;
    if (const char* dir = std::getenv("CVC_SOURCE_DIR")) {
        // A seed's first two bytes pick the fuzz target's kinds and switches.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir) / "fuzz/corpus/scanner")) {
            const std::string bytes = testkit::ReadFileBytes(entry.path());
            if (bytes.size() > 2) sources.push_back({"seed " + entry.path().filename().string(), bytes.substr(2)});
        }
    }
    std::string company;
    for (const auto* group : {&RealWriterJpegs(), &RealWriterPictures()})
        for (const WrittenFile& f : *group) company += f.bytes;
    company += CjpegPicture(40, false, 0, 3) + SoxAiff() + EditorVoc() + SequencerMidi() + InkscapeEmf() + Mp3(30) +
               FfmpegAvi(3, 60).bytes + MjpegAvi(3, 200).bytes + IconPng(32);
    sources.push_back({"whole files back to back", company});
    sources.push_back({"JPEG heads before one scan", JpegHeadsBeforeOneScan(300, 4000)});
    sources.push_back({"JPEG heads in comments", JpegFramedHeadsInComments(300, 60)});
    sources.push_back({"PNG heads into one chain", PngHeadsIntoOneChain(300, 60, true)});
    sources.push_back({"PNG heads before one long chunk", PngHeadsBeforeOneLongChunk(1 << 16, 61)});
    sources.push_back({"PNG heads in long chunks", PngHeadsInLongChunks(1 << 16, 97)});
    sources.push_back({"damaged PNG text heads", PngDamagedTextHeads(300, true)});
    sources.push_back({"GIF heads before frames", GifHeadsBeforeFrames(300)});
    sources.push_back({"GIF heads in application extensions", GifHeadsInApplicationExtensions(300)});
    sources.push_back({"AVI heads before one frame", AviHeadsBeforeOneFrame(200, 3000)});
    sources.push_back({"WAVE heads in MPEG frames", WaveHeadsInMpegFrames(300)});
    return sources;
}

std::string Shown(const std::optional<scanner::Detection>& d) {
    if (!d) return "nothing";
    return std::to_string(d->start) + "+" + std::to_string(d->size) + (d->openEnded ? " open-ended to " : " to ") +
           std::to_string(d->vouched);
}

// The suite's second run sets CVC_SMALLEST_CACHES: every test there starts
// with each cache at its smallest, and in the first run at its normal size,
// so that a switch read but ignored cannot leave both runs alike.
TEST(WalkCaches, TheProcessStartsAtTheSizesItsEnvironmentAsksFor) {
    const char* value = std::getenv("CVC_SMALLEST_CACHES");
    const bool smallest = value && *value && *value != '0';
    EXPECT_EQ(&scanner::CacheLimits(), smallest ? &scanner::kSmallestWalkCaches : &scanner::kNormalWalkCaches)
        << "CVC_SMALLEST_CACHES=" << (value ? value : "(unset)");
}

TEST(WalkCaches, AtTheirSmallestTheScanAndEveryWalkFindWhatTheyFindAtNormalSize) {
    const std::vector<Source> sources = Sources();
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::vector<FindingKey> normal;
        {
            const WalkCaches sizes(false);
            normal = ScanKeys(source.bytes);
        }
        const WalkCaches smallest(true);
        EXPECT_EQ(ScanKeys(source.bytes), normal);
    }
    // Each detector's walks in turn with its memo, over its candidates.
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        for (std::size_t d = 0; d < scanner::kDetectorCount; ++d) {
            const auto id = static_cast<scanner::DetectorId>(d);
            Walked normal;
            {
                const WalkCaches sizes(false);
                normal = WalkCandidates(source.bytes, id, true);
            }
            const WalkCaches smallest(true);
            const Walked small = WalkCandidates(source.bytes, id, true);
            ASSERT_EQ(small.results.size(), normal.results.size());
            for (std::size_t i = 0; i < small.results.size(); ++i)
                EXPECT_EQ(Shown(small.results[i].second), Shown(normal.results[i].second))
                    << "detector " << d << " at " << small.results[i].first;
        }
    }
}

// At its smallest each cache holds one entry at most (a chain memo and the
// table of PNG check values carry none into a walk without a drop), and
// gives entries up: a switch that did not reach a cache, or did nothing,
// leaves it at its normal size, where these sources meet few evictions or
// none. One scan of them all, back to back and over again, runs past the
// engine's window (1 MiB), so that the source's reads are cached too.
TEST(WalkCaches, AtTheirSmallestEveryCacheHoldsOneEntryAtMostAndGivesEntriesUp) {
    using scanner::WalkCacheName;
    struct Bound {
        WalkCacheName name;
        std::uint64_t held;
    };
    // In the order of the names.
    static constexpr Bound kBounds[] = {
        {WalkCacheName::RecordChains, 0},      {WalkCacheName::PositionMaps, 1},
        {WalkCacheName::PositionTables, 1},    {WalkCacheName::FlatPositionMemos, 1},
        {WalkCacheName::PngCheckValues, 0},    {WalkCacheName::PngHeldChunks, 1},
        {WalkCacheName::PngRecalledChunks, 1}, {WalkCacheName::GifRuns, 1},
        {WalkCacheName::HuffmanTables, 1},     {WalkCacheName::SignatureTable, 0},
        {WalkCacheName::SourceReads, 1},
    };
    static_assert(std::size(kBounds) == scanner::kWalkCacheNames);
    std::string all;
    for (const Source& source : Sources()) all += source.bytes;
    for (const std::string once = all; all.size() <= std::size_t{1} << 20;) all += once;

    const WalkCaches smallest(true);
    scanner::CacheCounts().Reset();
    EXPECT_FALSE(ScanKeys(all).empty());
    for (std::size_t i = 0; i < std::size(kBounds); ++i) {
        const Bound& bound = kBounds[i];
        ASSERT_EQ(static_cast<std::size_t>(bound.name), i);
        const scanner::WalkCacheCount count = scanner::CacheCounts().Of(bound.name);
        SCOPED_TRACE(scanner::WalkCacheLabel(bound.name));
        EXPECT_LE(count.held, bound.held);
        EXPECT_GT(count.evictions, 0u);
    }
}

}  // namespace
}  // namespace cvc::scantest

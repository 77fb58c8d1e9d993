// Sources crafted so that every GIF or PNG head in them starts a walk that
// reaches far: the scan's work for each head must stay a small constant,
// counted in reads and in bytes read from the file, and the memo that
// spares it must change no result.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scanner/crafted_shapes.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::DetectorId;

std::string Describe(const std::optional<scanner::Detection>& d) {
    if (!d) return "none";
    return std::to_string(d->start) + "+" + std::to_string(d->size) + (d->openEnded ? " open, vouched " : " to ") +
           std::to_string(d->vouched);
}

void ExpectMemoChangesNothing(const std::string& source, DetectorId detector) {
    const Walked with = WalkCandidates(source, detector, true);
    const Walked without = WalkCandidates(source, detector, false);
    ASSERT_EQ(with.results.size(), without.results.size());
    for (std::size_t i = 0; i < with.results.size(); ++i)
        ASSERT_EQ(Describe(with.results[i].second), Describe(without.results[i].second))
            << "head at " << with.results[i].first;
}

// The heads' walks go back and forth between their own bytes, the end of
// their text chunk and the long chunk's two ends, far from each other: the
// reader's caches keep each place, and the file is read a few times at
// most, not a cache's worth again for every head.
TEST(CraftedShapes, PngHeadsLeadingToOneFarChunkReadTheFileOnce) {
    // The work the caches spare at their normal size.
    const WalkCaches normal(false);
    constexpr std::size_t kBytes = 1 << 20;
    for (const char* type : {"tEXt", "IDAT"}) {
        SCOPED_TRACE(type);
        const bool image = std::string(type) == "IDAT";
        const std::string source = PngHeadsBeforeOneLongChunk(kBytes, 49, type);
        DetectSource opened(source);
        auto& reader = opened.reader;
        auto& context = opened.context;
        reader.EnableCache(64 << 10);
        std::int64_t heads = 0;
        for (std::size_t at = source.find("\x89PNG"); at < kBytes / 2; at = source.find("\x89PNG", at + 1), ++heads) {
            const auto s = static_cast<std::int64_t>(at);
            const auto found = scanner::Detect(DetectorId::Png, context, s);
            ASSERT_EQ(found.has_value(), image) << "head at " << at;
            if (image) {
                EXPECT_TRUE(found->openEnded);
                EXPECT_EQ(found->vouched, s + 33);  // its text chunk, damaged in place
            }
        }
        EXPECT_GT(heads, 10000);
        EXPECT_LE(reader.FileBytes(), static_cast<std::int64_t>(8 * source.size()));
    }
    for (const char* type : {"tEXt", "IDAT"}) ExpectMemoChangesNothing(PngHeadsBeforeOneLongChunk(16 << 10, 49, type), DetectorId::Png);
}

// GIF headers nested in application extensions after one header: each
// header's walk steps over the terminator after it and goes on over every
// extension after it, up to the end of the source, where it is dropped
// (no image). The outer header's walk goes over them once (an extension
// takes 6 reads: its first bytes, the heads that might start in them, its
// 3 sub-block sizes), its check of the writers' layout and the walk after
// it not each; the walks before a nested header went its way, and it
// takes a few reads (at the caches' normal sizes).
TEST(CraftedShapes, GifHeadsInApplicationExtensionsTakeAFewReadsEach) {
    const WalkCaches normal(false);
    constexpr std::int64_t kHeads = 3000;
    const std::string source = GifHeadsInApplicationExtensions(kHeads);
    DetectSource opened(source);
    auto& reader = opened.reader;
    auto& context = opened.context;
    EXPECT_FALSE(scanner::Detect(DetectorId::Gif, context, 0));
    const std::int64_t outer = reader.Reads();
    EXPECT_LT(outer, 8 * kHeads);
    std::int64_t heads = 0;
    for (std::size_t at = source.find("GIF8", 1); at != std::string::npos; at = source.find("GIF8", at + 1), ++heads)
        EXPECT_FALSE(scanner::Detect(DetectorId::Gif, context, static_cast<std::int64_t>(at))) << "header at " << at;
    EXPECT_EQ(heads, kHeads);
    EXPECT_LT(reader.Reads() - outer, 20 * kHeads);
    ExpectMemoChangesNothing(GifHeadsInApplicationExtensions(300), DetectorId::Gif);
}

}  // namespace
}  // namespace cvc::scantest

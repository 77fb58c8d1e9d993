// The source reader's caches: every read gives the source's bytes, whatever
// the caches held before; reads that creep backwards, each a few bytes
// before the last (the walks of heads that each stop a little before the
// last one's stop), read the file a few times over at most.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

TEST(SourceReaderCache, ReadsGiveTheSourceBytesInAnyOrder) {
    std::mt19937_64 rng(17);
    const std::string bytes = RandomBytes(rng, 700 << 10);
    const auto length = static_cast<std::int64_t>(bytes.size());
    DetectSource source(bytes, false);
    source.reader.EnableCache(64 << 10);
    std::vector<std::uint8_t> got(20000);
    const auto expect = [&](std::int64_t at, std::size_t n) {
        std::fill(got.begin(), got.end(), 0xEE);
        source.reader.Read(at, got.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t k = at + static_cast<std::int64_t>(i);
            const auto wanted = k < length ? static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k)]) : 0;
            ASSERT_EQ(got[i], wanted) << "read of " << n << " at " << at << ", byte " << i;
        }
    };
    // Backwards in steps smaller and larger than a read, in front of and
    // into the bytes read before, near the start and the end of the source.
    for (const std::int64_t from : {std::int64_t{70000}, length / 2, length - 8, length - 300})
        for (const std::int64_t step : {1, 4, 9, 100, 5000})
            for (std::int64_t at = from, k = 0; at >= 0 && k < 40; at -= step, ++k) expect(at, 8);
    // Any place, any length, past the end too.
    for (int k = 0; k < 3000; ++k) {
        const auto at = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(length + 100));
        expect(at, 1 + rng() % (k % 10 == 0 ? 20000 : 64));
    }
}

TEST(SourceReaderCache, ReadsCreepingBackwardsReadTheFileOnce) {
    // The work the caches spare at their normal size.
    const WalkCaches normal(false);
    std::mt19937_64 rng(18);
    const std::string bytes = RandomBytes(rng, 1 << 20);
    DetectSource source(bytes, false);
    source.reader.EnableCache(64 << 10);
    std::uint8_t got[8];
    // Forward reads near the start between them, as a head's own chunks are.
    for (std::int64_t k = 0; k < 20000; ++k) {
        source.reader.Read(k * 16, got, sizeof got);
        source.reader.Read(static_cast<std::int64_t>(bytes.size()) - 8 - 4 * k, got, sizeof got);
    }
    EXPECT_LE(source.reader.FileBytes(), static_cast<std::int64_t>(2 * bytes.size()));
}

}  // namespace
}  // namespace cvc::scantest

// What the walks read and remember beside the plain file: the reader's
// window and caches give the file's bytes, and the position table the
// values an ordered map would keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scanner/fixtures/common.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

// Walks as detectors make them (forward runs of small reads, jumps back to a
// head, far ahead and past the end, reads longer than a cache) read through
// a window and small caches, byte for byte the file's bytes and zeros past
// its end, as a reader with neither reads them.
TEST(WalkMemory, ReadsThroughTheWindowAndCachesAreTheFilesBytes) {
    std::mt19937_64 rng(85);
    const std::string bytes = RandomBytes(rng, 300'000);
    const auto length = static_cast<std::int64_t>(bytes.size());
    DetectSource cached(bytes);
    DetectSource plain(bytes);
    auto& reader = cached.reader;
    reader.EnableCache(4096);
    reader.SetWindow(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 100'000, 100'000, 50'000);
    const auto expected = [&](std::int64_t at, std::size_t n) {
        std::string e(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            if (at + static_cast<std::int64_t>(i) < length) e[i] = bytes[static_cast<std::size_t>(at) + i];
        return e;
    };
    std::int64_t at = 0;
    std::vector<std::int64_t> heads{0};
    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 16) {
            case 0: at = heads[rng() % heads.size()]; break;                               // back to a head
            case 1: at = static_cast<std::int64_t>(rng() % (length + 5000)); break;        // anywhere, past the end too
            case 2: heads.push_back(at); break;
            case 3: at = 150'000 - static_cast<std::int64_t>(rng() % 64); break;           // across the window's end
            default: at += static_cast<std::int64_t>(rng() % 300); break;                  // on
        }
        const std::size_t n = rng() % 8 == 0 ? rng() % 6000 : rng() % 32;
        std::string got(n, '\x55');
        std::string without(n, '\x55');
        ASSERT_TRUE(reader.Read(at, got.data(), n));
        ASSERT_TRUE(plain.reader.Read(at, without.data(), n));
        ASSERT_EQ(got, expected(at, n)) << "step " << step << ", " << n << " bytes at " << at;
        ASSERT_EQ(got, without) << "step " << step;
        if (n == 1) {
            ASSERT_EQ(reader.Byte(at), static_cast<std::uint8_t>(expected(at, 1)[0]));
        }
    }
    // Every small read around the window's end, a cache's end (the cache
    // filled from 200,000) and the file's end.
    DetectSource fresh(bytes);
    auto& edges = fresh.reader;
    edges.EnableCache(4096);
    edges.SetWindow(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 100'000, 100'000, 50'000);
    std::uint8_t first = 0;
    ASSERT_TRUE(edges.Read(200'000, &first, 1));
    for (const std::int64_t edge : {std::int64_t{150'000}, std::int64_t{204'096}, length}) {
        for (std::int64_t from = edge - 20; from <= edge + 4; ++from) {
            for (std::size_t n = 0; n <= 24; ++n) {
                std::string got(n, '\x55');
                ASSERT_TRUE(edges.Read(from, got.data(), n));
                ASSERT_EQ(got, expected(from, n)) << n << " bytes at " << from;
            }
        }
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_FALSE(edges.Failed());
}

// Keys kept, looked up and dropped below a floor in any order, as the
// GIF walks keep them, against an ordered map that does the same: the first
// value kept for a key stays, and a key is only ever dropped below the floor.
TEST(WalkMemory, APositionTableKeepsWhatAMapKeeps) {
    // What it keeps at its normal size.
    const WalkCaches normal(false);
    std::mt19937_64 rng(29);
    scanner::PositionTable<std::int64_t> table;
    std::map<std::int64_t, std::int64_t> kept;
    std::int64_t floor = 0;
    for (int step = 0; step < 200'000; ++step) {
        if (rng() % 64 == 0) floor += static_cast<std::int64_t>(rng() % 2000);
        const std::int64_t key = floor + static_cast<std::int64_t>(rng() % 30000);
        if (rng() % 2 == 0) {
            const auto value = static_cast<std::int64_t>(rng() % 1000) - 1;
            table.Keep(key, value, floor);
            kept.try_emplace(key, value);
        }
        const std::int64_t* found = table.Find(key);
        const auto it = kept.find(key);
        if (it == kept.end()) {
            ASSERT_EQ(found, nullptr) << "key " << key;
            continue;
        }
        // Dropped, or as kept.
        if (found) {
            ASSERT_EQ(*found, it->second) << "key " << key;
        } else {
            ASSERT_LT(key, floor) << "key " << key;
        }
    }
    // What is at or above the floor is all there.
    for (auto it = kept.lower_bound(floor); it != kept.end(); ++it) {
        const std::int64_t* found = table.Find(it->first);
        ASSERT_NE(found, nullptr) << "key " << it->first;
        EXPECT_EQ(*found, it->second);
    }
    EXPECT_LT(table.Size(), kept.size());
}

}  // namespace
}  // namespace cvc::scantest

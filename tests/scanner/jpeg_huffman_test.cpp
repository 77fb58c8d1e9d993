// The Huffman tables that a JPEG walk builds once and finds again by their
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "scanner/detectors/jpeg_huffman.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

// Tables met in turn under one class and identifier, or with the same
// counts as another, are each found with their own values; the same bytes
// under another class and identifier are the same table; a table the
// source cuts is none.
TEST(JpegHuffman, TablesFoundAgainByTheirOwnBytes) {
    const WalkCaches normal(false);
    const JpegHuffman& dc = JpegStandardHuffman()[0];
    const JpegHuffman& ac = JpegStandardHuffman()[1];
    JpegHuffman reversed = dc;
    std::reverse(reversed.values.begin(), reversed.values.end());
    JpegHuffman otherId = dc;
    otherId.classAndId = 0x11;
    const JpegHuffman* tables[] = {&dc, &reversed, &ac, &otherId};

    ByteWriter w;
    std::vector<std::int64_t> at;
    for (const JpegHuffman* t : tables) {
        at.push_back(static_cast<std::int64_t>(w.Size()));
        w.U8(t->classAndId);
        for (std::uint8_t c : t->counts) w.U8(c);
        for (std::uint8_t v : t->values) w.U8(v);
    }
    // The AC table again, its last value cut off by the end of the source.
    const auto cut = static_cast<std::int64_t>(w.Size());
    w.U8(ac.classAndId);
    for (std::uint8_t c : ac.counts) w.U8(c);
    for (std::size_t i = 0; i + 1 < ac.values.size(); ++i) w.U8(ac.values[i]);

    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "tables.bin", w.Bytes());
    auto file = foundation::BinaryFile::Open(folder / "tables.bin", foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);

    std::array<decltype(scanner::LoadTable(reader, 0)), std::size(tables)> first{};
    for (const std::size_t i : {0, 1, 0, 2, 1, 3, 2, 0, 3, 1}) {
        SCOPED_TRACE(i);
        const auto t = scanner::LoadTable(reader, at[i]);
        ASSERT_NE(t, nullptr);
        const std::vector<std::uint8_t>& values = tables[i]->values;
        EXPECT_TRUE(std::equal(values.begin(), values.end(), t->values.begin()));
        if (!first[i]) first[i] = t;
        EXPECT_EQ(t, first[i]);
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[3], first[0]);
    EXPECT_EQ(scanner::LoadTable(reader, cut), nullptr);
}

// A table a walk holds stays as it was built while the walk loads more
// tables than the thread keeps: also the one it found again in the slot
// given up next, and at the smallest size, where every new table takes the
// one slot.
TEST(JpegHuffman, ATableHeldStaysItsOwnWhileTheCacheGivesItUp) {
    // Tables of one code each, numbered by their value, in turn.
    constexpr std::size_t kTables = 40;
    ByteWriter w;
    for (std::size_t i = 0; i < kTables; ++i) {
        w.U8(0x10).U8(0).U8(1);
        for (int l = 3; l <= 16; ++l) w.U8(0);
        w.U8(static_cast<std::uint8_t>(i));
    }
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "tables.bin", w.Bytes());
    auto file = foundation::BinaryFile::Open(folder / "tables.bin", foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);
    const auto load = [&](std::size_t i) { return scanner::LoadTable(reader, static_cast<std::int64_t>(18 * i)); };

    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "smallest" : "normal");
        const WalkCaches sizes(smallest);
        // The thread's tables filled by those of tables 0 to 15; table 0 is
        // found again where the next new table is built.
        for (std::size_t i = 0; i < 16; ++i) load(i);
        const auto held = load(0);
        std::vector<decltype(load(0))> more;
        for (std::size_t i = 16; i < kTables; ++i) more.push_back(load(i));
        EXPECT_EQ(int{held->values[0]}, 0);
        EXPECT_EQ(held->maxCode[2], 0);
        for (std::size_t i = 16; i < kTables; ++i) EXPECT_EQ(std::size_t{more[i - 16]->values[0]}, i);
    }
}

}  // namespace
}  // namespace cvc::scantest

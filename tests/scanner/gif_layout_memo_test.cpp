// The memos of GIF walks: headers nested in the comments of one long layout
// each ask where the layout from their next block ends, and headers nested
// in blocks after stray bytes where the walk from their next block ends.
#include <gtest/gtest.h>

#include <string>

#include "scanner/crafted_shapes.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;

// A GIF laid out as writers lay it out, one block for each letter of
// `blocks`: 'f' a whole 1 x 1 frame, 'b' a frame of bad codes, 'c' a comment
// holding a GIF header (its colour table the rest of the comment, so that
// its walk starts on the next block), 'a' an application extension holding
// a GIF header (its walk steps over the terminator after it, a stray byte,
// to the next block), ';' the trailer.
std::string Layout(const std::string& blocks) {
    ByteWriter w;
    w.Text("GIF89a").U16(1).U16(1).U8(0x80).U8(0).U8(0).Fill(6, 0x20);
    for (const char block : blocks) {
        switch (block) {
            case 'f': w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(2).U8(2).U8(0x44).U8(1).U8(0); break;
            case 'b': w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(2).U8(2).U8(0x2F).U8(0x2F).U8(1).U8(0x2F).U8(0); break;
            case 'c': w.U8('!').U8(0xFE).U8(13).Text("GIF89a").U16(1).U16(1).U8(0x80).U8(0).U8(0).U8(4).Fill(4, 0x20).U8(0); break;
            case 'a':
                w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(13).Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0).U8(0);
                break;
            default: w.U8(static_cast<std::uint8_t>(block)); break;
        }
    }
    return w.Bytes();
}

std::string Times(const std::string& part, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += part;
    return all;
}

// Layouts longer than the blocks that the memo's table keeps whole: the
// headers before the last image and after it (whose pictures hold no image
// and are dropped), with and without a trailer, two such layouts one after
// the other. Every header's result is the one found without the memo.
TEST(GifLayoutMemo, ChangesNoResult) {
    const std::string layouts[] = {
        Layout(Times("bc", 200)),
        Layout(Times("fc", 100) + Times("c", 100) + ";"),
        Layout(Times("c", 90) + "f" + Times("cc", 60) + "f" + Times("c", 70) + ";"),
        Layout(Times("fc", 80) + Times("c", 90)),
        Layout(Times("fcc", 70) + ";") + Layout(Times("c", 40) + Times("fc", 90) + "b"),
        Layout(Times("c", 70) + "x" + Times("fc", 90) + ";"),
        Layout(Times("a", 150) + "f" + Times("a", 100) + ";"),
        Layout("x" + Times("a", 100) + "b" + Times("a", 80)),
        Layout(Times("a", 90) + "x" + Times("fa", 80) + "c" + Times("a", 70) + ";"),
    };
    for (const std::string& bytes : layouts) {
        SCOPED_TRACE(bytes.size());
        const Walked with = WalkCandidates(bytes, D::Gif, true);
        const Walked without = WalkCandidates(bytes, D::Gif, false);
        ASSERT_EQ(with.results.size(), without.results.size());
        int found = 0;
        for (std::size_t i = 0; i < with.results.size(); ++i) {
            const auto& a = with.results[i].second;
            const auto& b = without.results[i].second;
            ASSERT_EQ(a.has_value(), b.has_value()) << "header at " << with.results[i].first;
            if (!a) continue;
            ++found;
            EXPECT_EQ(a->size, b->size) << "header at " << with.results[i].first;
            EXPECT_EQ(a->openEnded, b->openEnded) << "header at " << with.results[i].first;
            if (a->openEnded) {
                EXPECT_EQ(a->vouched, b->vouched) << "header at " << with.results[i].first;
            }
        }
        EXPECT_GT(found, 0);
    }
}

// Each nested header's check stops at its first block. A check keeps in
// the memo's table every block it goes over up to the first that is known:
// those of the outer header's check, sampled, are all the table may hold.
TEST(GifLayoutMemo, EachNestedHeaderChecksOneBlock) {
    constexpr std::size_t kHeads = 3000;
    const std::string bytes = GifBadFramesAndCommentHeads(kHeads);
    DetectSource source(bytes);
    std::size_t found = 0;
    for (auto at = bytes.find("GIF89a"); at != std::string::npos; at = bytes.find("GIF89a", at + 1))
        found += scanner::Detect(D::Gif, source.context, static_cast<std::int64_t>(at)).has_value() ? 1 : 0;
    EXPECT_EQ(found, kHeads);  // the last nested one, before no block, is dropped
    // 64 blocks, then every 16th of the 2 * kHeads.
    EXPECT_LE(source.memo.gifWalks.written.Size(), 64 + 2 * kHeads / 16 + 1);
}

// Headers nested in application extensions, each stepping over the stray
// byte after it: the first one's walk goes over every extension after it,
// and each later one stops at its first block, found in the memo, as a walk
// that the memo's table does not hold would not.
TEST(GifLayoutMemo, EachHeaderPastStrayBytesWalksNoBlock) {
    const WalkCaches normal(false);
    constexpr std::int64_t kHeads = 3000;
    const std::string bytes = GifHeadsInApplicationExtensions(kHeads);
    DetectSource source(bytes);
    EXPECT_FALSE(scanner::Detect(D::Gif, source.context, 0).has_value());
    const auto first = static_cast<std::int64_t>(bytes.find("GIF89a", 1));
    EXPECT_FALSE(scanner::Detect(D::Gif, source.context, first).has_value());
    const std::int64_t before = source.reader.Reads();
    std::int64_t heads = 0;
    for (auto at = bytes.find("GIF89a", first + 1); at != std::string::npos; at = bytes.find("GIF89a", at + 1), ++heads)
        EXPECT_FALSE(scanner::Detect(D::Gif, source.context, static_cast<std::int64_t>(at)).has_value()) << "header at " << at;
    EXPECT_EQ(heads, kHeads - 1);
    EXPECT_LE(source.reader.Reads() - before, 4 * heads);
}

// A layout of more tiny blocks than the memo keeps each of: past its bound
// it keeps a sample, so that a source of such blocks does not make it grow
// block by block.
TEST(GifLayoutMemo, KeepsABoundedRunOfBlocks) {
    const WalkCaches normal(false);
    constexpr std::size_t kFrames = 150000;  // 300,000 blocks
    DetectSource source(GifBadFramesAndCommentHeads(kFrames));
    ASSERT_TRUE(scanner::Detect(D::Gif, source.context, 0).has_value());
    const std::size_t kept = source.memo.gifWalks.run.blocks.size();
    EXPECT_GT(kept, std::size_t{64});
    EXPECT_LE(kept, (std::size_t{1} << 18) + 2 * kFrames / 16 + 1);
}

}  // namespace
}  // namespace cvc::scantest

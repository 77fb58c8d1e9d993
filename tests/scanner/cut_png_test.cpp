// PNG pictures cut short or damaged in place: what their chunks vouch for is
// kept, up to where the cut shows, and the files after them are found whole.
// The check values of long chunks that many heads share are not computed
// again for each head.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using namespace std::string_literals;

using D = scanner::DetectorId;
using K = scanner::ScanKind;
using Findings = std::vector<std::tuple<K, std::int64_t, std::int64_t>>;

const std::string kSignature("\x89PNG\r\n\x1A\n");

// A picture with a text chunk before its image data, in two chunks: the
// first one long enough that cut in it, followed by a WAVE, its stated end
// can land on each chunk of a small PNG after the WAVE.
constexpr std::int64_t kFirstImage = 700;
std::string TwoChunkPng() {
    return kSignature + PngChunk("IHDR", std::string(13, '\x03')) + PngChunk("tEXt", "Title\0Cut"s) +
           PngChunk("IDAT", std::string(kFirstImage, '\x61')) + PngChunk("IDAT", std::string(90, '\x62')) +
           PngChunk("IEND", "");
}

// Cut at every byte and followed by a WAVE and a whole PNG: the picture is
// found up to the cut once its walk reached its image data, and dropped
// before; the files after it are found whole.
TEST(CutPng, FoundUpToTheCutOnceItsImageDataIsReached) {
    const std::string picture = TwoChunkPng();
    const std::int64_t image = static_cast<std::int64_t>(picture.find("IDAT")) - 4;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const std::string lead(16, '\x01');
    const auto at = static_cast<std::int64_t>(lead.size());
    for (std::int64_t cut = 1; cut < static_cast<std::int64_t>(picture.size()); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        const std::string source = lead + picture.substr(0, static_cast<std::size_t>(cut)) + wave + png + lead;
        const std::int64_t waveAt = at + cut;
        const std::int64_t pngAt = waveAt + static_cast<std::int64_t>(wave.size());
        Findings wanted{{K::Wave, waveAt, static_cast<std::int64_t>(wave.size())},
                        {K::Png, pngAt, static_cast<std::int64_t>(png.size())}};
        if (cut >= image + 8) wanted.insert(wanted.begin(), {K::Png, at, cut});
        ASSERT_EQ(ScanKeys(source), wanted);
    }
}

// Where the cut shows when no file follows: the stated end of the chunk the
// walk stopped at, the first byte that no chunk head holds, or the end of
// the source.
TEST(CutPng, EndsWhereTheCutShows) {
    const std::string picture = TwoChunkPng();
    const std::int64_t image = static_cast<std::int64_t>(picture.find("IDAT")) - 4;
    const std::int64_t imageEnd = image + 12 + kFirstImage;
    const std::string lead(16, '\x01');
    const auto at = static_cast<std::int64_t>(lead.size());
    const std::string zeros(1000, '\0');
    const auto upTo = [&](std::int64_t n) { return picture.substr(0, static_cast<std::size_t>(n)); };
    struct Case {
        const char* what;
        std::string bytes;
        Findings wanted;
    };
    const std::vector<Case> cases{
        {"cut in its image data, zero bytes after", lead + upTo(image + 60) + zeros, {{K::Png, at, imageEnd}}},
        {"cut after its image data, zero bytes after", lead + upTo(imageEnd + 30) + zeros,
         {{K::Png, at, imageEnd + 12 + 90}}},
        // Zero bytes read as a chunk length, then as no type: the length is
        // no more the picture's than the bytes after it. A head cut in its
        // type is the picture's up to the first byte that is no letter.
        {"cut between two chunks, zero bytes after", lead + upTo(imageEnd) + zeros, {{K::Png, at, imageEnd}}},
        {"cut in the next chunk's type, zero bytes after", lead + upTo(imageEnd + 6) + zeros,
         {{K::Png, at, imageEnd + 6}}},
        {"cut in its image data by the source", lead + upTo(image + 60), {{K::Png, at, image + 60}}},
        {"cut before its image data by the source", lead + upTo(image + 4), {}},
        {"cut before its image data, zero bytes after", lead + upTo(image) + zeros, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanKeys(c.bytes), c.wanted);
    }
}

// A picture stored without its end chunk, as some presentation templates
// hold theirs, right before the next entry of a ZIP archive: the entry's
// head reads as a chunk length ("PK\3\4") and then as no type. The picture
// ends with its last chunk, not 4 bytes on; with its end chunk it is whole.
TEST(CutPng, APictureWithoutItsEndChunkEndsWithItsLastChunk) {
    const std::string whole = TwoChunkPng();
    const std::string noEnd = whole.substr(0, whole.size() - 12);
    ByteWriter entry;  // the next entry's local header: deflated, with its name
    entry.Text("PK\x03\x04").U16(20).U16(0).U16(8).U16(0x6B3A).U16(0x5A21).U32(0x1234ABCD).U32(60).U32(200);
    entry.U16(11).U16(0).Text("content.xml").Fill(60, 0x5D);
    const std::string zip = entry.Bytes();
    const std::string lead(16, '\x01');
    const auto at = static_cast<std::int64_t>(lead.size());
    const auto n = [](const std::string& b) { return static_cast<std::int64_t>(b.size()); };
    EXPECT_EQ(ScanKeys(lead + noEnd + zip), (Findings{{K::Png, at, n(noEnd)}}));
    EXPECT_EQ(ScanKeys(lead + whole + zip), (Findings{{K::Png, at, n(whole)}}));
    const auto d = DetectAt(noEnd + zip, D::Png, 0);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->openEnded);
    EXPECT_EQ(d->vouched, n(noEnd));
}

// A chunk whose check value is wrong belongs to the picture when its length
// leads to a chunk that holds its own: its bytes were damaged in place, and
// the picture is found whole. The walk vouches for the chunks before it only
// (files found from there on would end the picture); a chunk whose length
// leads nowhere ends the picture as a cut does.
TEST(CutPng, ChunksDamagedInPlaceBelongToThePicture) {
    const std::string whole = TwoChunkPng();
    const std::size_t header = 8;
    const std::size_t text = whole.find("tEXt") - 4;
    const std::size_t image = whole.find("IDAT") - 4;
    const std::size_t image2 = whole.find("IDAT", image + 8) - 4;
    const std::size_t end = whole.find("IEND") - 4;
    const auto damaged = [&](std::initializer_list<std::size_t> bytes) {
        std::string b = whole;
        for (std::size_t at : bytes) b[at] = static_cast<char>(b[at] ^ 0x20);
        return b;
    };
    const std::string lead(16, '\x01');
    const std::string tail(40, '\x02');
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t size;  // -1: not found
        std::int64_t vouched;
    };
    const std::vector<Case> cases{
        {"text chunk data", damaged({text + 10}), n(whole.size()), n(text)},
        {"text chunk check value", damaged({image - 1}), n(whole.size()), n(text)},
        {"header chunk data", damaged({header + 10}), n(whole.size()), n(header)},
        {"image data before the end chunk", damaged({image2 + 20}), n(whole.size()), n(image2)},
        {"image data, then the second image chunk", damaged({image + 20}), n(whole.size()), n(image)},
        {"two chunks in a row", damaged({image + 20, image2 + 20}), n(image2), n(image)},
        {"a length leading nowhere", damaged({image2 + 3}), n(image2 + 12 + (90 ^ 0x20)), n(image2)},
        {"the end chunk's check value", damaged({end + 11}), n(end + 12), n(end)},
        {"two chunks in a row before the image data", damaged({text + 10, image + 20}), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = DetectAt(c.bytes + tail, D::Png, 0);
        const Findings found = ScanKeys(lead + c.bytes + tail);
        if (c.size < 0) {
            EXPECT_FALSE(d.has_value());
            EXPECT_EQ(found, Findings{});
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->size, c.size);
        EXPECT_TRUE(d->openEnded);
        EXPECT_EQ(d->vouched, c.vouched);
        EXPECT_EQ(found, (Findings{{K::Png, n(lead.size()), c.size}}));
    }
}

// Heads nested in a chunk that runs to near the end of the source: each
// walk checks that chunk from its own head. The reads, at the caches'
// normal sizes, must grow with the heads and the source, not with their
// product; and the memo changes no
// result (kept when the chunk is image data, dropped when it is text).
TEST(CutPng, LongChunksSharedByNestedHeadsAreNotReadAgain) {
    for (const char* type : {"IDAT", "tEXt"}) {
        SCOPED_TRACE(type);
        const bool kept = std::string_view(type) == "IDAT";
        {
            const WalkCaches normal(false);
            constexpr std::size_t kHeads = 200;
            constexpr std::size_t kBytes = 8 << 20;
            const Walked w = WalkCandidates(PngHeadsInLongChunks(kBytes, 168, type, kHeads), D::Png, true);
            ASSERT_EQ(w.results.size(), kHeads);
            EXPECT_LE(w.reads, static_cast<std::int64_t>(20 * kHeads + kBytes / 8192));
        }
        const std::string small = PngHeadsInLongChunks(64 << 10, 100, type);
        const Walked with = WalkCandidates(small, D::Png, true);
        const Walked without = WalkCandidates(small, D::Png, false);
        ASSERT_EQ(with.results.size(), without.results.size());
        for (std::size_t i = 0; i < with.results.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(with.results[i].second.has_value(), kept);
            ASSERT_EQ(without.results[i].second.has_value(), kept);
            if (!kept) continue;
            EXPECT_EQ(with.results[i].second->start, static_cast<std::int64_t>(100 * i));
            EXPECT_EQ(with.results[i].second->size, without.results[i].second->size);
            EXPECT_EQ(with.results[i].second->vouched, without.results[i].second->vouched);
            EXPECT_EQ(with.results[i].second->vouched, with.results[i].second->start + 33);
        }
    }
}

// Whole pictures with long image data chunks, back to back: each chunk
// overlaps none checked before, so its check value is read as it is, once,
// and no prefix values are built for it (they would cost a read of every
// byte again and memory for every 256 bytes of every whole picture).
TEST(CutPng, LongChunksOfWholePicturesAreReadOnce) {
    std::string picture = kSignature + PngChunk("IHDR", std::string(13, '\x01'));
    for (int i = 0; i < 4; ++i) picture += PngChunk("IDAT", std::string(96 << 10, static_cast<char>('a' + i)));
    picture += PngChunk("IEND", "");
    const std::string source = picture + picture + picture;
    DetectSource opened(source);
    auto& reader = opened.reader;
    auto& context = opened.context;
    for (int k = 0; k < 3; ++k) {
        const auto start = static_cast<std::int64_t>(k * picture.size());
        const auto found = scanner::Detect(D::Png, context, start);
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->openEnded);
        EXPECT_EQ(found->size, static_cast<std::int64_t>(picture.size()));
        EXPECT_LE(opened.memo.pngChecks.values.size(), 1u);
    }
    // 16 KiB a read, and a few for each chunk.
    EXPECT_LE(reader.Reads(), static_cast<std::int64_t>(source.size() / (16 << 10) + 3 * 40));
}

// Seeds of the scanner's fuzz target for these pictures (a selector byte:
// 11 the PNG detector, 18 every kind; a switches byte; the scanned bytes).
// Run with CVC_WRITE_FUZZ_SEEDS=1 to write them into the source tree.
TEST(CutPng, FuzzSeedsAreWhatTheBuildersWrite) {
    const std::string picture = TwoChunkPng();
    std::string damaged = picture;
    damaged[picture.find("tEXt") + 6] ^= 0x20;
    // The heads 7 bytes more than a multiple of 8 after the first scanned
    // byte, where the target compares the walks with and without the memo.
    const std::string lead(7, '\x01');
    ExpectFuzzSeeds("scanner", {
        {"png_cut_then_wave", "\x12\x02"s + lead + picture.substr(0, 120) + Riff("WAVE", 40) + Png(10)},
        {"png_damaged_in_place", "\x0B\x02"s + lead + damaged + lead},
        {"png_nested_long_chunks", "\x0B\x03"s + lead + PngHeadsInLongChunks(16 << 10, 168)},
        {"png_damaged_text_heads", "\x0B\x02"s + lead + PngDamagedTextHeads(100)},
        {"png_damaged_text_heads_image", "\x0B\x02"s + lead + PngDamagedTextHeads(80, true)},
        {"png_heads_into_one_chain", "\x12\x02"s + lead + PngHeadsIntoOneChain(100, 200)},
        {"png_image_heads_into_one_chain", "\x0B\x02"s + lead + PngHeadsIntoOneChain(80, 200, true)},
        // Chunks before the image data damaged in place, or wrong with the
        // chunk after them too, some walks stopping before their image data.
        {"png_wrong_chunks_before_image", "\x0B\x02"s + lead + PngWithTextChunks(12, true, {8, 9}) +
                                              PngWithTextChunks(12, true, {2}).substr(0, 150) +
                                              PngWithTextChunks(12, false, {2}) + PngWithTextChunks(10, true, {0}) + lead},
    });
}

}  // namespace
}  // namespace cvc::scantest

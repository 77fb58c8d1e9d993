// Pictures walked block by block that the source cuts short: their walk must
// not read on over the files stored after the cut.
#include <gtest/gtest.h>

#include <tuple>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;
using K = scanner::ScanKind;

// A GIF89a of two 40 x 30 frames in sub-blocks of 255 bytes, each after a
// graphic control extension, with a global table of size code 1.
std::string AnimatedGif() {
    ByteWriter w;
    w.Text("GIF89a").U16(40).U16(30).U8(0x81).U8(0).U8(0).Fill(12, 0x30);
    w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(3).U8(1).U16(0).U8(0);
    for (int stripe : {1, 3}) {
        w.U8('!').U8(0xF9).U8(4).U8(0).U16(10).U8(0).U8(0);
        w.U8(',').U16(0).U16(0).U16(40).U16(30).U8(0).U8(2);
        w.Text(GifSubBlocks(GifCodes(2, GifStripes(1200, stripe))));
    }
    w.U8(';');
    return w.Bytes();
}

std::string CutPng() {
    return std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", std::string(13, '\x03')) +
           PngChunk("IDAT", std::string(150, '\x61')) + PngChunk("IDAT", std::string(90, '\x62')) +
           PngChunk("IEND", "");
}

TEST(CutPictures, FilesAfterTheCutAreFoundWhole) {
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const std::string lead(16, '\x01');
    const std::vector<std::pair<std::string, K>> pictures{
        {AnimatedGif(), K::Gif},
        {CutPng(), K::Png},
        {Jpeg(600), K::Jpeg},
        {JpegWithThumbnail(), K::Jpeg},
    };
    for (const auto& [picture, kind] : pictures) {
        const std::size_t step = 1 + picture.size() / 150;
        for (std::size_t cut = 4; cut <= picture.size(); cut = cut == picture.size() ? cut + 1 : std::min(cut + step, picture.size())) {
            SCOPED_TRACE(testing::Message() << scanner::InfoOf(kind).extension << " cut at " << cut);
            const std::string source = lead + picture.substr(0, cut) + wave + png + lead;
            const auto waveAt = static_cast<std::int64_t>(lead.size() + cut);
            const auto pngAt = waveAt + static_cast<std::int64_t>(wave.size());
            RecordingSink sink;
            const scanner::ScanOutcome outcome = ScanAllKinds(folder, source, sink);
            std::vector<std::tuple<K, std::int64_t, std::int64_t>> found;
            for (const auto& f : outcome.findings) found.emplace_back(f.kind, f.offset, f.size);
            std::vector<std::tuple<K, std::int64_t, std::int64_t>> wanted{
                {K::Wave, waveAt, static_cast<std::int64_t>(wave.size())},
                {K::Png, pngAt, static_cast<std::int64_t>(png.size())}};
            // The picture, when kept, ends at the cut at the latest; whole, it is found whole.
            if (!found.empty() && std::get<1>(found.front()) == static_cast<std::int64_t>(lead.size())) {
                EXPECT_EQ(std::get<0>(found.front()), kind);
                EXPECT_LE(std::get<2>(found.front()), static_cast<std::int64_t>(cut));
                found.erase(found.begin());
            } else {
                EXPECT_LT(cut, picture.size());
            }
            ASSERT_EQ(found, wanted);
        }
    }
}

// A picture that goes on with bytes its format does not allow ends before
// them (or is dropped); only a clean walk to its end marker is taken as whole.
TEST(CutPictures, WalksStopAtWhatTheFormatDoesNotAllow) {
    const std::string gif = AnimatedGif();
    const std::size_t frame1 = gif.find(',');          // first image descriptor
    const std::size_t data1 = frame1 + 11;             // its first sub-block
    const std::size_t frame2 = gif.find("!\xF9", data1);
    const std::string tail(40, '\x02');
    // Codes of a frame after the cut of its first sub-block: FF bytes read as
    // codes beyond the table, a run that decodes too many pixels, data after
    // the end code.
    const std::string badCodes = std::string("\x10", 1) + std::string(16, '\xFF') + std::string(1, '\0') + ";";
    const std::string tooMany = GifSubBlocks(GifCodes(2, GifStripes(1300, 1)));
    const std::string afterEnd = std::string("\x05") + "abcde" + std::string(1, '\0') + ";";
    ASSERT_LE(tooMany.size(), 257u);  // one sub-block

    const std::string jpegRestarts = JpegWithThumbnail();
    const std::size_t secondRestart = jpegRestarts.find("\xFF\xD1");
    std::string outOfTurn = jpegRestarts;
    outOfTurn[secondRestart + 1] = '\xD3';
    std::string frameMarker = Jpeg(100);
    frameMarker.insert(frameMarker.size() - 2, std::string("\xFF\xC0\x00\x04\x01\x02", 6));
    std::string badCheck = Png(50);
    badCheck[8 + 25 + 8 + 10] ^= 0x01;  // a byte of the IDAT data

    struct Case {
        const char* what;
        std::string bytes;
        D detector;
        std::int64_t size;  // -1: not found
        bool open;
    };
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::vector<Case> cases{
        {"gif whole", gif + tail, D::Gif, n(gif.size()), false},
        // Up to the byte that holds the first code that cannot be.
        {"gif codes beyond the table", gif.substr(0, data1) + badCodes + tail, D::Gif, n(data1 + 1), true},
        {"gif frame of too many pixels", gif.substr(0, data1) + tooMany + tail, D::Gif, n(data1 + 72), true},
        // Laid out as a writer lays it out, up to its trailer, with the end
        // code last: damaged in place, it belongs to the picture.
        {"gif frame of too many pixels, whole", gif.substr(0, data1) + tooMany + ";" + tail, D::Gif,
         n(data1 + tooMany.size() + 1), false},
        {"gif data after the end code", gif.substr(0, frame2 - 1) + afterEnd + tail, D::Gif, n(frame2 - 1), true},
        {"gif without its trailer", gif.substr(0, gif.size() - 1) + tail, D::Gif, n(gif.size() - 1), true},
        {"gif cut in its frame by the source", gif.substr(0, data1 + 100), D::Gif, n(data1 + 100), true},
        {"png whole", Png(50) + tail, D::Png, n(Png(50).size()), false},
        {"png chunk damaged in place", badCheck + tail, D::Png, n(badCheck.size()), true},
        {"png cut in a chunk by the source", Png(50).substr(0, 60), D::Png, 60, true},
        {"jpeg restart markers in turn", jpegRestarts + tail, D::Jpeg, n(jpegRestarts.size()), false},
        {"jpeg restart marker out of turn", outOfTurn + tail, D::Jpeg, n(secondRestart), true},
        {"jpeg frame marker after scan data", frameMarker + tail, D::Jpeg, n(Jpeg(100).size() - 2), true},
        {"jpeg cut in its scan data by the source", Jpeg(100).substr(0, 90), D::Jpeg, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = DetectAt(c.bytes, c.detector, 0);
        if (c.size < 0) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->size, c.size);
        EXPECT_EQ(d->openEnded, c.open);
    }
}

}  // namespace
}  // namespace cvc::scantest

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;

// One kind of frame: its first three header bytes after 0xFF (the last says
// mono or not), its length, and where an encoder puts its Xing or Info header.
struct FrameKind {
    const char* what;
    std::uint8_t b1, b2, b3;
    std::size_t length;
    std::size_t xingAt;
};
constexpr FrameKind kStereo1{"mpeg-1 joint stereo 128 kbit/s", 0xFB, 0x90, 0x44, 417, 36};
constexpr FrameKind kMono1{"mpeg-1 mono 64 kbit/s", 0xFB, 0x50, 0xC4, 208, 21};
constexpr FrameKind kStereo2{"mpeg-2 stereo 64 kbit/s", 0xF3, 0x84, 0x04, 192, 21};
constexpr FrameKind kMono2{"mpeg-2 mono 64 kbit/s", 0xF3, 0x84, 0xC4, 192, 13};

std::string Frames(const FrameKind& k, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        std::string frame(k.length, '\0');
        frame[0] = '\xFF';
        frame[1] = static_cast<char>(k.b1);
        frame[2] = static_cast<char>(k.b2);
        frame[3] = static_cast<char>(k.b3);
        s += frame;
    }
    return s;
}

// A stream as an encoder writes it: `count` frames, the first of which holds
// the header with the frame count after it and the byte count of `bytes`
// (by default the whole stream).
std::string Stream(const FrameKind& k, int count, const char* tag, std::int64_t bytes = -1) {
    std::string s = Frames(k, count);
    testkit::ByteWriter w;
    w.Text(tag).U32BE(15).U32BE(static_cast<std::uint32_t>(count - 1));
    w.U32BE(static_cast<std::uint32_t>(bytes < 0 ? static_cast<std::int64_t>(s.size()) : bytes));
    return s.replace(k.xingAt, w.Size(), w.Bytes());
}

// The header in the first frame gives the stream's length wherever the frame
// kind puts it, "Info" as well as "Xing"; the frames are not walked, so a
// count shorter than the frames there is the finding.
TEST(MpegStreams, FirstFrameHeaderGivesTheLength) {
    for (const FrameKind& k : {kStereo1, kMono1, kStereo2, kMono2}) {
        for (const char* tag : {"Xing", "Info"}) {
            SCOPED_TRACE(std::string(k.what) + " " + tag);
            const auto bytes = static_cast<std::int64_t>(30 * k.length);
            auto d = DetectAt(Stream(k, 40, tag, bytes), D::Mpeg, 0);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->size, bytes);
            EXPECT_EQ(d->typeCode, 113);
            scanner::MpegOptions noVbr;
            noVbr.vbr = 0;
            d = DetectAt(Stream(k, 40, tag, bytes), D::Mpeg, 0, noVbr);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->size, static_cast<std::int64_t>(40 * k.length));
        }
    }
}

// A header met in a later frame is the first frame of the next stream: the
// walk ends before it, whatever its counts or its kind. Without the Xing
// switch it is walked like any frame.
TEST(MpegStreams, LaterHeaderEndsTheWalk) {
    const std::string head = Frames(kStereo1, 25);
    for (const FrameKind& k : {kStereo1, kMono1, kStereo2}) {
        for (const char* tag : {"Xing", "Info"}) {
            SCOPED_TRACE(std::string(k.what) + " " + tag);
            const std::string next = Stream(k, 30, tag);
            auto d = DetectAt(head + next, D::Mpeg, 0);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->size, static_cast<std::int64_t>(head.size()));
            d = DetectAt(head + next, D::Mpeg, static_cast<std::int64_t>(head.size()));
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->size, static_cast<std::int64_t>(next.size()));
        }
    }
    scanner::MpegOptions noVbr;
    noVbr.vbr = 0;
    const std::string next = Stream(kStereo1, 30, "Info");
    auto d = DetectAt(head + next, D::Mpeg, 0, noVbr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->size, static_cast<std::int64_t>(head.size() + next.size()));
}

// Streams without a Xing, Info or ID3v2 header stored back to back: a frame
// of another version, layer or sampling rate than the one before it begins
// the next stream, and each is found on its own.
TEST(MpegStreams, ChangeOfVersionLayerOrRateSplitsTheStream) {
    constexpr FrameKind kStereo1At48k{"mpeg-1 layer iii 48 kHz 128 kbit/s", 0xFB, 0x94, 0x44, 384, 36};
    constexpr FrameKind kMpeg2At22k{"mpeg-2 layer iii 22.05 kHz 64 kbit/s", 0xF3, 0x80, 0x44, 208, 21};
    constexpr FrameKind kMpeg25At11k{"mpeg-2.5 layer iii 11.025 kHz 64 kbit/s", 0xE3, 0x80, 0x44, 417, 21};
    constexpr FrameKind kLayer2{"mpeg-1 layer ii 44.1 kHz 128 kbit/s", 0xFD, 0x80, 0x44, 417, 36};
    struct Case {
        const FrameKind& a;
        const FrameKind& b;
        int typeA, typeB;
    };
    const Case cases[] = {
        {kStereo1, kMpeg2At22k, 113, 113},     // the version and the rate
        {kMpeg2At22k, kStereo1, 113, 113},
        {kStereo1, kStereo1At48k, 113, 113},   // the rate alone
        {kMpeg2At22k, kMpeg25At11k, 113, 113},  // the version, at the same rate index
        {kStereo1, kLayer2, 113, 112},         // the layer alone, at the same length
        {kMono1, kStereo2, 113, 113},
    };
    scanner::MpegOptions allLayers;
    for (auto& v : allLayers.layers) v = {1, 1, 1};
    testkit::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.what) + ", then " + c.b.what);
        const std::string a = Frames(c.a, 30);
        const std::string b = Frames(c.b, 30);
        testkit::WriteFileBytes(folder / "songs.bin", a + b);
        scanner::ScanOptions o;
        o.source = folder / "songs.bin";
        o.kinds = Kinds({scanner::ScanKind::Mpeg});
        o.mpeg = allLayers;
        RecordingSink sink;
        const auto out = scanner::RunScan(o, sink);
        std::vector<std::tuple<std::int64_t, std::int64_t, int>> found;
        for (const auto& f : out.findings) found.emplace_back(f.offset, f.size, f.typeCode);
        const auto sizeA = static_cast<std::int64_t>(a.size());
        const std::vector<std::tuple<std::int64_t, std::int64_t, int>> expected{
            {0, sizeA, c.typeA}, {sizeA, static_cast<std::int64_t>(b.size()), c.typeB}};
        EXPECT_EQ(found, expected);
    }
}

// Encoded files stored back to back, the same file twice among them, between
// random bytes and the last one followed by its ID3v1 tag: each is found
// whole, by every block length, as the block-and-pass scan finds them.
TEST(MpegStreams, FilesBackToBackFoundOneByOne) {
    std::mt19937_64 rng(54);
    const std::string tagged = Stream(kMono2, 25, "Xing") + "TAG" + std::string(125, 't');
    const std::vector<std::string> files{Stream(kMono1, 60, "Info"),  Stream(kMono1, 60, "Info"),
                                         Stream(kStereo1, 40, "Xing"), Stream(kStereo2, 50, "Info"),
                                         Stream(kStereo1, 40, "Info"), tagged};
    std::string source = RandomBytes(rng, 3001);
    std::vector<std::tuple<std::int64_t, std::int64_t>> planted;
    for (const std::string& f : files) {
        planted.emplace_back(static_cast<std::int64_t>(source.size()), static_cast<std::int64_t>(f.size()));
        source += f;
    }
    source += RandomBytes(rng, 2000);
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "songs.bin", source);
    for (std::int64_t block : {4096, 333, 7}) {
        SCOPED_TRACE(block);
        scanner::ScanOptions o;
        o.source = folder / "songs.bin";
        o.kinds = Kinds({scanner::ScanKind::Mpeg});
        o.bufferLength = block;
        RecordingSink sink;
        const auto out = scanner::RunScan(o, sink);
        std::vector<std::tuple<std::int64_t, std::int64_t>> found;
        for (const auto& f : out.findings) found.emplace_back(f.offset, f.size);
        EXPECT_EQ(found, planted);
        std::vector<std::tuple<std::int64_t, std::int64_t>> slow;
        for (const auto& d : ReferenceScan(o.source, o.kinds, block, o.mpeg)) slow.emplace_back(d.start, d.size);
        EXPECT_EQ(slow, planted);
    }
}

}  // namespace
}  // namespace cvc::scantest

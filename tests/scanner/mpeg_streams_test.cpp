#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <tuple>
#include <utility>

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
// kind puts it, "Info" as well as "Xing"; the frames are walked up to that
// length and no further, so a length shorter than the frames there is the
// finding. Without the Xing switch the frames are walked to their end.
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

// The offsets and sizes of what a scan of `source` for MPEG audio finds.
std::vector<std::tuple<std::int64_t, std::int64_t>> ScanMpeg(const std::string& source) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "songs.bin", source);
    scanner::ScanOptions o;
    o.source = folder / "songs.bin";
    o.kinds = Kinds({scanner::ScanKind::Mpeg});
    RecordingSink sink;
    std::vector<std::tuple<std::int64_t, std::int64_t>> found;
    for (const auto& f : scanner::RunScan(o, sink).findings) found.emplace_back(f.offset, f.size);
    return found;
}

// A sampling rate of Layer III: MPEG-1 or MPEG-2, its index and its Hz.
struct LameRate {
    const char* what;
    bool mpeg1;
    int rateIndex;
    int rate;
};

// Three seconds of joint stereo Layer III at a constant rate as LAME writes
// them: with the encoder's delay and its flush, whole frames of noise whose
// padding bits follow LAME's rule (no padding in the first frame, then one
// when the slots' fraction carried over runs out). With `info` the stream
// opens with LAME's Info frame: a silent frame at the stream's bit rate,
// unpadded, holding "Info" after its side information, the flags (frames,
// bytes, table of contents, quality), the count of the audio frames without
// itself, the byte count with itself, the table, the quality and the LAME
// tag, whose music length is the byte count again.
// `infoBitRateIndex`, when not 0, gives the Info frame a bit rate of its own
// (its length `infoLength`), as ffmpeg's is at low rates, where the header
// would not fit in a frame of the stream's.
std::string LameStream(const LameRate& r, int kbps, int bitRateIndex, bool info, std::mt19937_64& rng,
                       int infoBitRateIndex = 0, std::size_t infoFrame = 0) {
    const int samplesPerFrame = r.mpeg1 ? 1152 : 576;
    const int frames = (3 * r.rate + 576) / samplesPerFrame + 2;
    const std::int64_t slots = (r.mpeg1 ? 144000 : 72000) * std::int64_t{kbps};
    const std::int64_t fraction = slots % r.rate;
    const auto header = [&](int padding, std::uint8_t modes) {
        return ByteWriter()
            .U8(0xFF)
            .U8(r.mpeg1 ? 0xFB : 0xF3)
            .U8(static_cast<std::uint8_t>(bitRateIndex << 4 | r.rateIndex << 2 | padding << 1))
            .U8(modes);
    };
    std::string audio;
    std::int64_t lag = fraction;
    for (int i = 0; i < frames; ++i) {
        lag -= fraction;
        const int padding = lag < 0 ? 1 : 0;
        if (padding) lag += r.rate;
        ByteWriter frame = header(padding, i % 3 ? 0x64 : 0x44);
        audio += frame.Bytes() + RandomBytes(rng, static_cast<std::size_t>(slots / r.rate + padding) - frame.Size());
    }
    if (!info) return audio;
    const auto infoLength = infoBitRateIndex ? infoFrame : static_cast<std::size_t>(slots / r.rate);
    const auto bytes = static_cast<std::uint32_t>(infoLength + audio.size());
    ByteWriter w = header(0, 0x64);
    if (infoBitRateIndex) w = ByteWriter().U8(0xFF).U8(r.mpeg1 ? 0xFB : 0xF3).U8(static_cast<std::uint8_t>(infoBitRateIndex << 4 | r.rateIndex << 2)).U8(0x64);
    w.Fill(r.mpeg1 ? 32 : 17).Text("Info").U32BE(15).U32BE(static_cast<std::uint32_t>(frames)).U32BE(bytes);
    for (int i = 0; i < 100; ++i) w.U8(static_cast<std::uint8_t>(std::min(255, i * 256 / 100)));
    w.U32BE(57);
    w.Text("LAME3.100").U8(0x01).U8(r.mpeg1 ? 200 : 110).U32(0).U16(0).U16(0).U8(0x05);
    w.U8(static_cast<std::uint8_t>(std::min(kbps, 255))).U8(0x24).U8(0x06).U8(0x3C).U8(0).U8(0).U16(0);
    w.U32BE(bytes).U16(0x1234).U16(0x5678);
    return Padded(w, infoLength, 0) + audio;
}

// `lame -b 320` (at MPEG-2 rates `-b 160`, the top) of three seconds, then
// `lame -t -b 128` of the same, which has no Info header and no ID3v2 tag:
// the Info header's counts fit although every frame is the longest, so the
// first stream ends where its byte count says and the second is found on
// its own.
TEST(MpegStreams, InfoHeaderAtTheTopBitRate) {
    const LameRate rates[] = {
        {"mpeg-1 44.1 kHz", true, 0, 44100},
        {"mpeg-1 48 kHz", true, 1, 48000},
        {"mpeg-2 22.05 kHz", false, 0, 22050},
        {"mpeg-2 24 kHz", false, 1, 24000},
    };
    std::mt19937_64 rng(67);
    for (const LameRate& r : rates) {
        SCOPED_TRACE(r.what);
        const std::string top = r.mpeg1 ? LameStream(r, 320, 14, true, rng) : LameStream(r, 160, 14, true, rng);
        const std::string next = LameStream(r, 128, r.mpeg1 ? 9 : 12, false, rng);
        const auto topSize = static_cast<std::int64_t>(top.size());
        const std::vector<std::tuple<std::int64_t, std::int64_t>> expected{
            {0, topSize}, {topSize, static_cast<std::int64_t>(next.size())}};
        EXPECT_EQ(ScanMpeg(top + next), expected);
    }
}

// Where each frame of a stream starts.
std::vector<std::size_t> FrameStarts(const std::string& stream) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        starts.push_back(at);
        const auto frame = scanner::DecodeMpegHeader(reinterpret_cast<const std::uint8_t*>(stream.data() + at));
        if (frame.length <= 0) break;
        at += static_cast<std::size_t>(frame.length);
    }
    return starts;
}

// A stream with an Info header (of one bit rate) cut by the source on a
// frame, then a stream of its sampling rate at another bit rate without
// one: the first ends at the cut, short of its stated length, and the
// second is found whole. ffmpeg's streams at 32 kbit/s, whose Info frame is
// of 64 kbit/s, are whole before another.
TEST(MpegStreams, AnInfoStreamCutOnAFrameEndsWhereAnotherBitRateStarts) {
    const LameRate r{"mpeg-1 44.1 kHz", true, 0, 44100};
    std::mt19937_64 rng(91);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::string cbr = LameStream(r, 128, 9, true, rng);
    const std::string next = LameStream(r, 96, 7, false, rng);
    const std::vector<std::size_t> starts = FrameStarts(cbr);
    ASSERT_GT(starts.size(), 100u);
    for (const std::size_t frame : {std::size_t{10}, std::size_t{50}, starts.size() - 2}) {
        const std::size_t cut = starts[frame];
        SCOPED_TRACE(testing::Message() << "cut before frame " << frame);
        EXPECT_EQ(ScanMpeg(cbr.substr(0, cut) + next),
                  (std::vector<std::tuple<std::int64_t, std::int64_t>>{{0, n(cut)}, {n(cut), n(next.size())}}));
    }
    const std::string low = LameStream(r, 32, 1, true, rng, 5, 208);
    EXPECT_EQ(ScanMpeg(low + next),
              (std::vector<std::tuple<std::int64_t, std::int64_t>>{{0, n(low.size())}, {n(low.size()), n(next.size())}}));
}

// An encoder's stream whose Info header states its whole length, cut short
// by the source at many places and followed by a picture and a sound: the
// stated length bounds the stream but vouches for no frame, so the stream
// ends where the picture starts (a frame's head cut after its sync byte may
// keep up to three bytes), and both files after it are whole. Cut in its
// Info frame, it is too short to be taken.
TEST(MpegStreams, InfoHeaderDoesNotVouchForFramesTheSourceCutOff) {
    const LameRate rates[] = {
        {"mpeg-1 44.1 kHz", true, 0, 44100},
        {"mpeg-2 22.05 kHz", false, 0, 22050},
    };
    const std::string png = Png(60);
    const std::string wave = Riff("WAVE", 400);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    std::mt19937_64 rng(85);
    testkit::TempFolder folder;
    for (const LameRate& r : rates) {
        const std::string mp3 = LameStream(r, r.mpeg1 ? 128 : 64, r.mpeg1 ? 9 : 8, true, rng);
        const std::size_t frame = r.mpeg1 ? 417 : 208;
        for (const std::size_t cut : {std::size_t{100}, frame - 1, 20 * frame, 20 * frame + 1, 20 * frame + 3,
                                      20 * frame + 4, 31 * frame + 200, mp3.size() - 300, mp3.size() - 1}) {
            SCOPED_TRACE(testing::Message() << r.what << " cut at " << cut);
            const std::vector<FindingKey> found = ScanKeys(folder, mp3.substr(0, cut) + png + wave);
            ASSERT_GE(found.size(), 2u);
            EXPECT_EQ(found[found.size() - 2], FindingKey(scanner::ScanKind::Png, n(cut), n(png.size())));
            EXPECT_EQ(found.back(), FindingKey(scanner::ScanKind::Wave, n(cut + png.size()), n(wave.size())));
            if (cut < 2048) {
                EXPECT_EQ(found.size(), 2u);
                continue;
            }
            ASSERT_EQ(found.size(), 3u);
            EXPECT_EQ(std::get<0>(found[0]), scanner::ScanKind::Mpeg);
            EXPECT_EQ(std::get<1>(found[0]), 0);
            EXPECT_GE(std::get<2>(found[0]), n(cut) - 3);
            EXPECT_LE(std::get<2>(found[0]), n(cut));
        }
        SCOPED_TRACE(testing::Message() << r.what << " whole");
        EXPECT_EQ(ScanKeys(folder, mp3 + png),
                  (std::vector<FindingKey>{{scanner::ScanKind::Mpeg, 0, n(mp3.size())},
                                           {scanner::ScanKind::Png, n(mp3.size()), n(png.size())}}));
    }
}

// A Layer I stream as an encoder lays it out: after each header (and its
// check word when protected) the subbands' 4-bit allocations, from 0 to 14,
// chosen while the scale factors and samples they call for fit in the frame,
// then those bits. `b3` gives the channel mode and the joint-stereo bound.
// With `lagging`, a frame is padded whenever the slots lag behind the mean
// bit rate (at 44.1 kHz and its halves), as the reference encoder pads.
std::string LayerIStream(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, int count, std::mt19937_64& rng,
                         bool lagging = false) {
    const int channels = b3 >> 6 == 3 ? 1 : 2;
    const int bound = b3 >> 6 == 1 ? 4 * (((b3 >> 4) & 3) + 1) : 32;
    const bool protect = (b1 & 1) == 0;
    // How far each frame falls short of the mean bit rate, in 1/rate of a slot.
    static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static constexpr int kKbps[2][16] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}};
    const int version = (b1 >> 3 & 3) == 3 ? 0 : (b1 >> 3 & 3) == 2 ? 1 : 2;
    const int rate = kRates[version][b2 >> 2 & 3];
    const int shortfall = 12000 * kKbps[version == 0 ? 0 : 1][b2 >> 4] % rate;
    int behind = 0;
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::uint8_t third = b2;
        if (lagging) {
            behind += shortfall;
            third = static_cast<std::uint8_t>(behind >= rate ? b2 | 0x02 : b2 & 0xFD);
            if (behind >= rate) behind -= rate;
        }
        const auto header = ByteWriter().U8(0xFF).U8(b1).U8(third).U8(b3).Bytes();
        const auto frame = scanner::DecodeMpegHeader(reinterpret_cast<const std::uint8_t*>(header.data()));
        std::vector<int> allocations;
        for (int band = 0; band < 32; ++band)
            for (int k = 0; k < (band < bound ? channels : 1); ++k) allocations.push_back(0);
        std::int64_t bits = 32 + (protect ? 16 : 0) + 4 * static_cast<std::int64_t>(allocations.size());
        std::size_t k = 0;
        for (int band = 0; band < 32; ++band) {
            const int share = band < bound ? 1 : channels;
            for (int c = 0; c < (band < bound ? channels : 1); ++c, ++k) {
                const int a = static_cast<int>(rng() % 15);
                const std::int64_t more = a ? (6 + 12 * (a + 1)) * share : 0;
                if (bits + more > 8 * frame.length) continue;
                allocations[k] = a;
                bits += more;
            }
        }
        ByteWriter w;
        w.Text(header);
        if (protect) w.U16(static_cast<std::uint16_t>(rng()));
        for (std::size_t a = 0; a < allocations.size(); a += 2)
            w.U8(static_cast<std::uint8_t>(allocations[a] << 4 | (a + 1 < allocations.size() ? allocations[a + 1] : 0)));
        out += w.Bytes() + RandomBytes(rng, static_cast<std::size_t>(frame.length) - w.Size());
    }
    return out;
}

// 32-bit program code in blocks of 280 bytes, each opening with the end of a
// call still to be relocated and a stack adjustment (`e8 fc ff ff ff 83
// c4`): from its last 0xFF byte on, each reads as a padded frame of a 44.1
// kHz, 256 kbit/s mono Layer I stream, and the allocations from the code
// after it fit.
std::string ThirtyTwoBitCode(int blocks) {
    std::string out;
    for (int i = 0; i < blocks; ++i) {
        ByteWriter w;
        w.U8(0xFF).U8(0xFF).U8(0x83).U8(0xC4).U8(0x10);
        w.U8(0x8D).U8(0x83).U32(0).U8(0x8B).U8(0x8B).U32(0).U8(0x8D).U8(0x93).U32(0).U8(0x8D).U8(0xB3).U32(0);
        w.U8(0x50).U8(0x51).U8(0x52).U8(0x56);
        for (int k = 0; w.Size() < 277 - 23; ++k) {
            w.U8(0xE8).U8(0xFC).U8(0xFF).U8(0xFF).U8(0xFF).U8(0x83).U8(0xC4).U8(0x10).U8(0x84).U8(0xC0).U8(0x75).U8(0x1E);
            w.U8(0x8B).U8(0x83).U32(static_cast<std::uint32_t>(0x100 * i + 4 * k)).U8(0x83).U8(0x38).U8(0x00).U8(0x74).U8(0x13);
        }
        w.Fill(277 - w.Size(), 0x90).U8(0xE8).U8(0xFC).U8(0xFF);
        out += w.Bytes();
    }
    return out;
}

// A program's table of jumps to its libraries (16-byte stubs: an indirect
// jump, a push of the stub's number, a jump back to the table's head) reads
// as a Layer I stream at every fourth stub: 0xFF 0xFF 0x25, 48 kHz, 64-byte
// frames. Their allocations hold the stubs' 0xFF bytes. 32-bit code reads as
// a stream of frames all padded, more than the mean bit rate allows. So with
// every layer ticked neither gives a finding, while encoders' Layer I
// streams, mono, stereo and joint stereo, protected or not, padded as the
// slots lag or never, are found whole: the stream of the code's header
// among them.
TEST(MpegStreams, ProgramCodeIsNoLayerIStream) {
    std::mt19937_64 rng(86);
    ByteWriter table;
    for (std::uint32_t i = 0; i < 600; ++i) {
        table.U8(0xFF).U8(0x25).U32(0x200000 + 8 * i - 16 * i);
        table.U8(0x68).U32(i).U8(0xE9).U32(static_cast<std::uint32_t>(-16 * static_cast<std::int32_t>(i + 2)));
    }
    const std::string program = RandomBytes(rng, 1000) + table.Bytes() + RandomBytes(rng, 1000);
    scanner::MpegOptions allLayers;
    for (auto& v : allLayers.layers) v = {1, 1, 1};
    testkit::TempFolder folder;
    const auto scan = [&](const std::string& source) {
        testkit::WriteFileBytes(folder / "source.bin", source);
        scanner::ScanOptions o;
        o.source = folder / "source.bin";
        o.kinds = Kinds({scanner::ScanKind::Mpeg});
        o.mpeg = allLayers;
        RecordingSink sink;
        std::vector<std::tuple<std::int64_t, std::int64_t, int>> found;
        for (const auto& f : scanner::RunScan(o, sink).findings) found.emplace_back(f.offset, f.size, f.typeCode);
        return found;
    };
    EXPECT_TRUE(scan(program).empty());
    const std::string code = RandomBytes(rng, 999) + ThirtyTwoBitCode(40) + RandomBytes(rng, 999);
    EXPECT_TRUE(scan(code).empty());
    const struct {
        const char* what;
        std::uint8_t b1, b2, b3;
    } streams[] = {
        {"mpeg-1 44.1 kHz 384 kbit/s stereo", 0xFF, 0xE0, 0x00},
        {"mpeg-1 48 kHz 64 kbit/s mono, protected", 0xFE, 0x24, 0xC0},
        {"mpeg-1 32 kHz 192 kbit/s joint stereo, bound 8", 0xFF, 0x68, 0x50},
        {"mpeg-2 24 kHz 128 kbit/s dual channel", 0xF7, 0x84, 0x80},
        {"mpeg-2 22.05 kHz 32 kbit/s joint stereo, bound 4, protected", 0xF6, 0x10, 0x40},
        {"mpeg-1 44.1 kHz 256 kbit/s mono", 0xFF, 0x80, 0xC4},
        {"mpeg-2 16 kHz 144 kbit/s stereo", 0xF7, 0x98, 0x00},
    };
    for (const auto& st : streams) {
        for (const bool lagging : {false, true}) {
            SCOPED_TRACE(testing::Message() << st.what << (lagging ? ", padded as the slots lag" : ", never padded"));
            const std::string stream = LayerIStream(st.b1, st.b2, st.b3, 60, rng, lagging);
            const std::string lead = RandomBytes(rng, 500);
            const std::vector<std::tuple<std::int64_t, std::int64_t, int>> expected{
                {static_cast<std::int64_t>(lead.size()), static_cast<std::int64_t>(stream.size()), 111}};
            EXPECT_EQ(scan(lead + stream + RandomBytes(rng, 300)), expected);
        }
    }
}

// A variable-rate stream that carries no Xing header, as some encoders and
// cutters leave it: the bit rate, the padding and the channel mode change
// from frame to frame, and it is one stream all the same.
TEST(MpegStreams, VariableRateWithoutHeaderIsOneStream) {
    // MPEG-1 Layer III at 44.1 kHz: (bit-rate index, kbit/s).
    constexpr std::pair<int, int> kBitRates[] = {{9, 128}, {5, 64},  {11, 192}, {14, 320}, {7, 96},  {10, 160},
                                                 {3, 48},  {13, 256}, {9, 128}, {12, 224}, {1, 32}, {8, 112}};
    // Joint stereo with and without mid-side, stereo, joint stereo with intensity.
    constexpr std::uint8_t kModes[] = {0x44, 0x04, 0x64, 0x54, 0x44};
    std::mt19937_64 rng(68);
    std::string stream;
    for (std::size_t i = 0; i < 60; ++i) {
        const auto [index, kbps] = kBitRates[i % std::size(kBitRates)];
        const int padding = static_cast<int>(i % 2);
        const auto length = static_cast<std::size_t>(144000 * kbps / 44100 + padding);
        ByteWriter frame;
        frame.U8(0xFF).U8(0xFB).U8(static_cast<std::uint8_t>(index << 4 | padding << 1));
        frame.U8(kModes[i % std::size(kModes)]);
        stream += frame.Bytes() + RandomBytes(rng, length - frame.Size());
    }
    const std::string lead = RandomBytes(rng, 1000);
    const std::vector<std::tuple<std::int64_t, std::int64_t>> expected{
        {static_cast<std::int64_t>(lead.size()), static_cast<std::int64_t>(stream.size())}};
    EXPECT_EQ(ScanMpeg(lead + stream + RandomBytes(rng, 500)), expected);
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

// Files whose stated end lies past the end of the source: sounds whose writer
// could not state their length (written to a pipe) and files cut short. They
// must not hide the files stored after them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <tuple>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::ScanEnd;
using K = scanner::ScanKind;

// What a writer that cannot go back puts in a WAVE's header: its marks for
// "unknown" in the RIFF and data lengths, and the chunks it writes before
// the data.
struct PipeWriter {
    const char* name;
    std::uint32_t riffLength;
    std::uint32_t dataLength;
    bool infoList;  // ffmpeg's LIST INFO chunk with its own name
};
const PipeWriter kSox{"sox and espeak-ng", 0x7FFFF024, 0x7FFFF000, false};
const PipeWriter kLame{"lame --decode", 0x80000023, 0x7FFFFFFF, false};
const PipeWriter kFfmpeg{"ffmpeg", 0xFFFFFFFF, 0xFFFFFFFF, true};

// A mono 16-bit WAVE at 22,050 Hz as the writer puts it out, with `sound`
// bytes of sound (quiet samples: no byte of a signature).
std::string PipeWave(const PipeWriter& writer, std::size_t sound) {
    ByteWriter w;
    w.Text("RIFF").U32(writer.riffLength).Text("WAVE");
    w.Text("fmt ").U32(16).U16(1).U16(1).U32(22050).U32(44100).U16(2).U16(16);
    if (writer.infoList) w.Text("LIST").U32(26).Text("INFO").Text("ISFT").U32(14).Text(std::string("Lavf59.27.100\0", 14));
    w.Text("data").U32(writer.dataLength);
    for (std::size_t i = 0; i < sound; ++i) w.U8(static_cast<std::uint8_t>((i * 37) & 0x3F));
    return w.Bytes();
}

using Key = std::tuple<K, std::int64_t, std::int64_t>;

struct Layout {
    std::string source;
    std::vector<Key> expected;
    // A file found whole, or (`until` >= 0) from its start to `until`.
    void Add(const std::string& bytes, K kind = K::Bik, bool found = false, std::int64_t until = -1) {
        const auto at = static_cast<std::int64_t>(source.size());
        source += bytes;
        if (found) expected.emplace_back(kind, at, (until < 0 ? static_cast<std::int64_t>(source.size()) : until) - at);
    }
    // The last file added ends where the next one starts.
    void EndLastAtNext() {
        Key& last = expected.back();
        std::get<2>(last) = static_cast<std::int64_t>(source.size()) - std::get<1>(last);
    }
};

std::vector<Key> Scan(const testkit::TempFolder& folder, const std::string& bytes,
                      scanner::ScanOutcome* keep = nullptr, std::optional<scanner::SkfOptions> skf = {}) {
    testkit::WriteFileBytes(folder / "Game.dat", bytes);
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    o.skf = skf;
    RecordingSink sink;
    scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
    EXPECT_EQ(outcome.end, ScanEnd::Finished);
    EXPECT_EQ(sink.found.size(), outcome.findings.size());
    std::vector<Key> keys;
    for (const auto& f : outcome.findings) keys.emplace_back(f.kind, f.offset, f.size);
    if (keep) *keep = std::move(outcome);
    return keys;
}

TEST(ScanOpenEnded, FilesAfterOneOfUnknownLengthAreFoundWhole) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(5);
    const std::string wave = Riff("WAVE", 3000);
    const std::string mp3 = Mp3(25);
    const std::string png = Png();
    std::vector<std::pair<std::string, Layout>> cases;
    for (const PipeWriter* w : {&kSox, &kLame, &kFfmpeg}) {
        Layout then;  // random bytes, the pipe's sound, a whole WAVE, an MP3, random bytes
        then.Add(RandomBytes(rng, 3000));
        then.Add(PipeWave(*w, 20000), K::Wave, true);
        then.Add(wave, K::Wave, true);
        then.Add(mp3, K::Mpeg, true);
        then.Add(RandomBytes(rng, 2000));
        cases.emplace_back(std::string(w->name) + ", then files", then);

        Layout last;  // nothing after it: found up to the end of the source
        last.Add(RandomBytes(rng, 3000));
        last.Add(PipeWave(*w, 20000), K::Wave, true);
        cases.emplace_back(std::string(w->name) + ", at the end", last);
    }
    Layout two;  // two back to back: the second ends the first
    two.Add(std::string(500, '\x01'));
    two.Add(PipeWave(kSox, 9000), K::Wave, true);
    two.Add(PipeWave(kFfmpeg, 7000), K::Wave, true);
    two.Add(mp3, K::Mpeg, true);
    cases.emplace_back("two sounds of unknown length", two);

    // An animation and a movie that the source cuts short, with files inside
    // what their headers state.
    Layout flic;
    flic.Add(RandomBytes(rng, 5000));
    flic.Add(Flic(20000, 0xAF12, 3000), K::Flic, true);
    flic.Add(png, K::Png, true);
    flic.Add(wave, K::Wave, true);
    flic.Add(std::string(22000 - flic.source.size(), '\x01'));  // the header's size is no more than the source
    cases.emplace_back("cut short animation", flic);

    Layout mov;
    mov.Add(RandomBytes(rng, 4000));
    mov.Add(Mov(2000, 50000).substr(0, 5000), K::Mov, true);
    mov.Add(png, K::Png, true);
    mov.Add(wave, K::Wave, true);
    mov.Add(std::string(1000, '\x01'));
    cases.emplace_back("cut short movie", mov);

    Layout cut;  // cut short with nothing after it: up to the end of the source
    cut.Add(RandomBytes(rng, 2000));
    cut.Add(wave.substr(0, 1500), K::Wave, true);
    cases.emplace_back("cut short wave", cut);

    for (const auto& [what, layout] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Scan(folder, layout.source), layout.expected);
    }
}

// The heads of sounds whose writer could not go back to fill in the
// lengths, as each writer on a Debian system puts them out to a pipe (and
// some to any file): marks for "unknown" where the lengths go.
struct MarkedSound {
    const char* writer;
    K kind;
    std::string head;
};

std::vector<MarkedSound> MarkedSounds() {
    const auto pcm = [](ByteWriter& w, std::uint16_t channels, std::uint32_t rate) {
        w.Text("fmt ").U32(16).U16(1).U16(channels).U32(rate).U32(rate * 2 * channels).U16(2 * channels).U16(16);
    };
    std::vector<MarkedSound> sounds;
    ByteWriter sox;
    sox.Text("RIFF").U32(0x7FFFF024).Text("WAVE");
    pcm(sox, 1, 22050);
    sounds.push_back({"sox with an effect, espeak-ng --stdout", K::Wave, sox.Text("data").U32(0x7FFFF000).Bytes()});
    ByteWriter sox32;  // a generated 32-bit sound: the extensible format and a fact chunk
    sox32.Text("RIFF").U32(0x7FFFF048).Text("WAVEfmt ").U32(40).U16(0xFFFE).U16(1).U32(8000).U32(32000).U16(4);
    sox32.U16(32).U16(22).U16(32).U32(4).U32(1).U32(0x00100000).U32(0xAA000080).U32(0x719B3800);
    sox32.Text("fact").U32(4).U32(0x1FFFFC00).Text("data").U32(0x7FFFF000);
    sounds.push_back({"sox, generated 32-bit", K::Wave, sox32.Bytes()});
    ByteWriter gst;  // 64-bit floating point samples
    gst.Text("RIFF").U32(0x7FFF0024).Text("WAVEfmt ").U32(16).U16(3).U16(1).U32(44100).U32(352800).U16(8).U16(64);
    sounds.push_back({"GStreamer wavenc", K::Wave, gst.Text("data").U32(0x7FFF0000).Bytes()});
    ByteWriter lame;
    lame.Text("RIFF").U32(0x80000023).Text("WAVE");
    pcm(lame, 1, 22050);
    sounds.push_back({"lame --decode", K::Wave, lame.Text("data").U32(0x7FFFFFFF).Bytes()});
    ByteWriter ffmpeg;
    ffmpeg.Text("RIFF").U32(0xFFFFFFFF).Text("WAVE");
    pcm(ffmpeg, 1, 22050);
    ffmpeg.Text("LIST").U32(26).Text("INFOISFT").U32(14).Text(std::string("Lavf59.27.100\0", 14));
    sounds.push_back({"ffmpeg -f wav", K::Wave, ffmpeg.Text("data").U32(0xFFFFFFFF).Bytes()});
    ByteWriter timidity;
    timidity.Text("RIFF").U32(0xFFFFFFFF).Text("WAVE");
    pcm(timidity, 2, 44100);
    sounds.push_back({"timidity -Ow", K::Wave, timidity.Text("data").U32(0xFFFFFFFF).Bytes()});
    // AIFF: the rate is an 80-bit number; the sound data starts with its offset and block size.
    ByteWriter soxAiff;
    soxAiff.Text("FORM").U32BE(0x7F000050).Text("AIFFCOMT").U32BE(26).U16BE(1).U32BE(0xE7489BAF).U16BE(0);
    soxAiff.U16BE(16).Text("Processed by SoX").Text("COMM").U32BE(18).U16BE(1).U32BE(0x3F800000).U16BE(16);
    soxAiff.U16BE(0x400D).U32BE(0xAC440000).U32BE(0).Text("SSND").U32BE(0x7F000008).U32BE(0).U32BE(0);
    sounds.push_back({"sox, AIFF", K::Iff, soxAiff.Bytes()});
    ByteWriter timidityAiff;
    timidityAiff.Text("FORM").U32BE(0xFFFFFFFF).Text("AIFFCOMM").U32BE(18).U16BE(2).U32BE(0xFFFFFFFF).U16BE(16);
    timidityAiff.U16BE(0x400E).U32BE(0xAC440000).U32BE(0).Text("SSND").U32BE(0xFFFFFFFF).U32BE(0).U32BE(0);
    sounds.push_back({"timidity -Oa", K::Iff, timidityAiff.Bytes()});
    return sounds;
}

// Such a sound, a whole WAVE and a PNG, in a small source and at the start
// of sources of over 2 and 4 GiB (sparse: the rest reads as zeros), where
// the marks would put the sound's end inside the source: the sound runs up
// to the WAVE, which is found whole, and so is the PNG. The scan of a large
// source stops after the PNG, or after any finding that runs past where the
// files lie (the rest is zeros and costs only time).
TEST(ScanOpenEnded, MarksForUnknownAreNoLengthsInSourcesOfAnySize) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(11);
    const std::string lead = RandomBytes(rng, 1000);
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    constexpr std::int64_t kFilesEnd = 1 << 20;
    struct StopAfterTheFiles : RecordingSink {
        void Found(const scanner::Finding& f) override {
            RecordingSink::Found(f);
            if (f.kind == K::Png || f.offset + f.size > kFilesEnd) stop = true;
        }
        bool StopRequested() const override { return stop; }
        bool stop = false;
    };
    for (const MarkedSound& sound : MarkedSounds()) {
        for (const std::int64_t size : {std::int64_t{0}, kGiB * 23 / 10, kGiB * 9 / 2}) {
            SCOPED_TRACE(std::string(sound.writer) + (size ? ", " + std::to_string(size) + " bytes" : ", small"));
            std::string bytes = lead + sound.head;
            for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 37) & 0x3F);  // quiet samples
            const auto waveAt = static_cast<std::int64_t>(bytes.size());
            bytes += wave;
            const auto pngAt = static_cast<std::int64_t>(bytes.size());
            bytes += png + std::string(2000, '\x01');
            testkit::WriteFileBytes(folder / "disk.img", bytes);
            if (size > 0) std::filesystem::resize_file(folder / "disk.img", static_cast<std::uintmax_t>(size));
            scanner::ScanOptions o;
            o.source = folder / "disk.img";
            o.kinds = AllKinds();
            StopAfterTheFiles sink;
            const scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
            std::vector<Key> keys;
            for (const auto& f : outcome.findings) keys.emplace_back(f.kind, f.offset, f.size);
            EXPECT_EQ(keys, (std::vector<Key>{{sound.kind, 1000, waveAt - 1000},
                                              {K::Wave, waveAt, 3008},
                                              {K::Png, pngAt, static_cast<std::int64_t>(png.size())}}));
        }
    }
}

// The names count in order of start, the status lines follow that order,
// and the result file holds the cut sizes.
TEST(ScanOpenEnded, RegisteredInOrderWithTheCutSize) {
    testkit::TempFolder folder;
    const std::string pipe = PipeWave(kSox, 6000);
    const std::string wave = Riff("WAVE", 1000);
    const std::string source = std::string(100, '\x01') + pipe + wave + std::string(100, '\x01');
    scanner::SkfOptions skf;
    skf.version = 0;
    skf.path = folder / "out.skf";
    scanner::ScanOutcome outcome;
    const auto keys = Scan(folder, source, &outcome, skf);
    const auto pipeSize = static_cast<std::int64_t>(pipe.size());
    ASSERT_EQ(keys, (std::vector<Key>{{K::Wave, 100, pipeSize}, {K::Wave, 100 + pipeSize, 1008}}));
    EXPECT_EQ(outcome.findings[0].Name(), "Game_dat_0001.wav");
    EXPECT_EQ(outcome.findings[1].Name(), "Game_dat_0002.wav");
    EXPECT_EQ(outcome.totalBytes, pipeSize + 1008);
    ASSERT_TRUE(scanner::ConcludeScan(outcome, true).ok());

    ByteWriter entries;  // type code, 1-based start, size
    entries.U8(102).I32(101).I32(static_cast<std::int32_t>(pipeSize));
    entries.U8(102).I32(static_cast<std::int32_t>(101 + pipeSize)).I32(1008);
    const std::string written = testkit::ReadFileBytes(folder / "out.skf");
    ASSERT_GE(written.size(), entries.Size());
    EXPECT_EQ(written.substr(written.size() - entries.Size()), entries.Bytes());
}

// A stopped scan whose findings are kept ends a file of unknown length where
// the scan got: what lies after it was not searched.
TEST(ScanOpenEnded, StoppedScanEndsItWhereTheScanGot) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "Game.dat", std::string(10, '\x01') + PipeWave(kSox, 50000));
    struct StopAtFirstBlock : RecordingSink {
        bool StopRequested() const override { return true; }
    } sink;
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    const scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
    EXPECT_EQ(outcome.end, ScanEnd::Stopped);
    EXPECT_EQ(outcome.reached, 4096);
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].offset, 10);
    EXPECT_EQ(outcome.findings[0].size, 4086);
    ASSERT_EQ(sink.found.size(), 1u);
}

// A file cut short ends where the next finding starts, even inside what its
// walk vouched for: a voice file whose last whole block ends with the first
// bytes of a metafile, and whose next block, cut, holds the rest of it
// (those bytes read as the block's head). The scan goes on from that block,
// meets the metafile's signature 40 bytes into it and finds it whole,
// starting 20 bytes before: the voice file ends there, the two do not
// overlap, and the WAVE after is whole.
TEST(ScanOpenEnded, ACutFileEndsWhereTheNextStartsInsideWhatItVouchedFor) {
    testkit::TempFolder folder;
    std::string emf = Emf(200);
    // rclBounds' bottom: a sound block as long as the rest, of the format of
    // the voice file's own (time constant and codec 0, rclFrame's first bytes).
    const std::string blockHead{'\x01', static_cast<char>(200 - 24), '\0', '\0'};
    emf.replace(20, 4, blockHead);
    testkit::ByteWriter voc;
    voc.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
    voc.U8(1).U8(2 + 100 + 20).U8(0).U8(0).U8(0).U8(0).Fill(100, 0x80).Text(emf.substr(0, 20));
    const auto vouched = static_cast<std::int64_t>(voc.Size());
    const std::string wave = Riff("WAVE", 400);
    const std::string source = voc.Bytes() + emf.substr(20) + wave;
    EXPECT_EQ(ScanKeys(source), (std::vector<FindingKey>{{K::Voc, 0, vouched - 20},
                                                         {K::Emf, vouched - 20, 200},
                                                         {K::Wave, vouched + 180, 408}}));
}

}  // namespace
}  // namespace cvc::scantest

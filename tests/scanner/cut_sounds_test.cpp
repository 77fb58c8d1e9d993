// Voice files and MIDI files cut short before other files: what lies past
// the cut vouches for the cut block or track only when it checks as the
// same file's, and the files after the cut are found whole.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "scanner/real_writers.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;
using Finding = std::tuple<K, std::int64_t, std::int64_t>;

std::int64_t N(std::size_t v) { return static_cast<std::int64_t>(v); }

std::vector<Finding> Scan(testkit::TempFolder& folder, const std::string& source) {
    scanner::ScanEnd end{};
    std::vector<Finding> found = ScanKeys(folder, source, &end);
    EXPECT_EQ(end, scanner::ScanEnd::Finished);
    return found;
}

ByteWriter& Le24(ByteWriter& w, std::size_t n) {
    return w.U8(n & 0xFF).U8((n >> 8) & 0xFF).U8((n >> 16) & 0xFF);
}

// The header of a voice file as sox writes it (version 1.10).
ByteWriter VocHeader() {
    ByteWriter w;
    w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
    return w;
}

// A sine of `seconds` at `hz` in 8-bit unsigned samples at `rate`, at half
// the full scale, as `sox -n -b 8 ... synth sine vol 0.5` makes it.
std::string Sine8(int rate, double seconds, double hz) {
    std::string s;
    const int count = static_cast<int>(rate * seconds);
    for (int i = 0; i < count; ++i)
        s += static_cast<char>(128 + static_cast<int>(std::lround(63.5 * std::sin(2 * M_PI * hz * i / rate))));
    return s;
}

// One sound block (type 1) of 8-bit mono sound as sox writes it: the time
// constant of its rate, codec 0, the samples; then the terminator.
std::string SoxVoc(int rate, const std::string& samples) {
    ByteWriter w = VocHeader();
    Le24(w.U8(1), samples.size() + 2).U8(static_cast<std::uint8_t>(256 - 1000000 / rate)).U8(0).Text(samples);
    return w.U8(0).Bytes();
}

// A WAVE of quiet 16-bit stereo sound, as `sox ... synth sine 200 vol 0.05`
// writes it: its samples' high bytes are near 0 or 0xFF, its low bytes any.
std::string QuietWave(double seconds) {
    const int frames = static_cast<int>(44100 * seconds);
    ByteWriter data;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(1638 * std::sin(2 * M_PI * 200 * i / 44100.0)));
        data.I16(v).I16(v);
    }
    ByteWriter w;
    w.Text("RIFF").U32(static_cast<std::uint32_t>(36 + data.Size())).Text("WAVEfmt ").U32(16);
    w.U16(1).U16(2).U32(44100).U32(44100 * 4).U16(4).U16(16);
    w.Text("data").U32(static_cast<std::uint32_t>(data.Size()));
    return w.Bytes() + data.Bytes();
}

// A voice file cut anywhere in its sound, then a picture and a quiet sound:
// the cut block's stated end lands among the sound's bytes, where a type
// byte of 1 to 9 and three bytes of length abound. None checks as the voice
// file's, so both files after the cut are found whole, at every cut.
TEST(CutSounds, VoiceFileCutInItsSoundEndsAtTheFilesAfterIt) {
    testkit::TempFolder folder;
    const std::string voc = SoxVoc(11025, Sine8(11025, 3, 300));
    const std::string png = Png(60);
    const std::string wave = QuietWave(0.5);
    std::mt19937_64 rng(2);
    int lost = 0;
    for (int k = 0; k < 100; ++k) {
        const std::size_t cut = 40 + rng() % (voc.size() - 60);
        const std::vector<Finding> wanted{
            {K::Voc, 0, N(cut)}, {K::Png, N(cut), N(png.size())}, {K::Wave, N(cut + png.size()), N(wave.size())}};
        if (Scan(folder, voc.substr(0, cut) + png + wave) == wanted) continue;
        if (++lost <= 3) ADD_FAILURE() << "cut at " << cut;
    }
    EXPECT_EQ(lost, 0);
}

// A text block (type 5) checks nothing of its text, no more than a sound
// block of its samples: cut in the text (before the sound, where writers
// put it), the text's stated end lands on a zero byte of the sound after
// the cut, which reads as the terminator. The voice file ends where that
// sound starts.
TEST(CutSounds, VoiceFileCutInItsTextEndsAtTheFileAfterIt) {
    testkit::TempFolder folder;
    ByteWriter w = VocHeader();
    const std::string text = "Recorded with a sound blaster, 1994";
    Le24(w.U8(5), text.size() + 1).Text(text).U8(0);
    Le24(w.U8(1), 502).U8(0xA5).U8(0).Text(Sine8(11025, 500.0 / 11025, 300)).U8(0);
    const std::string voc = w.Bytes();
    const std::string wave = QuietWave(0.1);
    // The text's stated end, at 26 + 4 + 36, lands on byte 18 of the WAVE (zero).
    const std::size_t cut = 26 + 4 + text.size() + 1 - 18;
    ASSERT_EQ(wave[18], '\0');
    EXPECT_EQ(Scan(folder, voc.substr(0, cut) + wave),
              (std::vector<Finding>{{K::Voc, 0, N(cut)}, {K::Wave, N(cut), N(wave.size())}}));
    EXPECT_EQ(Scan(folder, voc + wave),
              (std::vector<Finding>{{K::Voc, 0, N(voc.size())}, {K::Wave, N(voc.size()), N(wave.size())}}));
}

// Voice files of several blocks, as writers lay them out, stay whole before
// another file: sox's 8-bit stereo (an extended block, then the sound),
// a recording split into sound blocks of one format with silence between,
// a marker and a repeat; a sound of the newer block type (9), split, and
// sox's 16-bit sound, whose block states a length 8 bytes short. A block of
// type 9 stated right is taken as stated wherever a zero byte lies 8 bytes
// past its end (where sox's terminator would be): in a repeat that ends
// before the terminator, among the zero bytes after the file; in 16-bit
// samples continued in a block of type 2 that opens in silence.
TEST(CutSounds, VoiceFilesOfSeveralBlocksStayWhole) {
    testkit::TempFolder folder;
    const std::string samples = Sine8(22050, 0.1, 440);
    const auto sound1 = [&](ByteWriter& w) { Le24(w.U8(1), samples.size() + 2).U8(0xD3).U8(0).Text(samples); };
    const auto sound9 = [&](ByteWriter& w) {
        Le24(w.U8(9), samples.size() + 12).U32(22050).U8(8).U8(1).U16(0).U32(0).Text(samples);
    };
    const auto samples16 = [&](ByteWriter& w) {
        for (const char c : samples) w.I16(static_cast<std::int16_t>((static_cast<std::uint8_t>(c) - 128) * 256 + 77));
    };
    ByteWriter stereo = VocHeader();
    stereo.U8(8).U8(4).U8(0).U8(0).U16(0xE953).U8(0).U8(1);
    sound1(stereo);
    ByteWriter split = VocHeader();
    sound1(split);
    sound1(split);
    split.U8(3).U8(3).U8(0).U8(0).U16(999).U8(0xD3);
    sound1(split);
    split.U8(4).U8(2).U8(0).U8(0).U16(7);
    split.U8(6).U8(2).U8(0).U8(0).U16(2);
    sound1(split);
    split.U8(7).U8(0).U8(0).U8(0);
    ByteWriter newer = VocHeader();
    newer.PatchU32(22, 0x111F0114);
    sound9(newer);
    sound9(newer);
    ByteWriter repeat = VocHeader();
    repeat.PatchU32(22, 0x111F0114);
    sound9(repeat);
    repeat.U8(6).U8(2).U8(0).U8(0).U16(3);
    sound9(repeat);
    repeat.U8(7).U8(0).U8(0).U8(0);
    // sox's 16-bit sound: its block's length counts the fields before the
    // samples as 4 bytes, not 12.
    ByteWriter sox16 = VocHeader();
    Le24(sox16.U8(9), 2 * samples.size() + 4).U32(22050).U8(16).U8(1).U16(4).U32(0);
    samples16(sox16);
    ByteWriter continued = VocHeader();
    continued.PatchU32(22, 0x111F0114);
    Le24(continued.U8(9), 2 * samples.size() + 12).U32(22050).U8(16).U8(1).U16(4).U32(0);
    samples16(continued);
    Le24(continued.U8(2), 8 + 2 * samples.size()).Fill(8, 0);
    samples16(continued);
    const std::string wave = QuietWave(0.05);
    for (ByteWriter* w : {&stereo, &split, &newer, &repeat, &sox16, &continued}) {
        const std::string voc = w->U8(0).Bytes();
        SCOPED_TRACE(voc.size());
        EXPECT_EQ(Scan(folder, voc + wave),
                  (std::vector<Finding>{{K::Voc, 0, N(voc.size())}, {K::Wave, N(voc.size()), N(wave.size())}}));
        // Zero bytes after it, where a block stated 8 bytes short would end.
        EXPECT_EQ(Scan(folder, voc + std::string(16, '\0') + wave),
                  (std::vector<Finding>{{K::Voc, 0, N(voc.size())}, {K::Wave, N(voc.size() + 16), N(wave.size())}}));
    }
}

// Voice files of sox cut at every byte of their first blocks' heads and
// fields, then a JFIF picture of ImageMagick: the picture's first bytes
// (FF D8 FF E0) fill the fields, and no field holds what they make of it
// (an extended block's codec FF and mode E0, a sound's rate of 3.7 GHz),
// so the picture is found whole; the voice file, when kept, ends where it
// starts, or before the head of a block whose fields the picture filled.
// Whole, each voice file is one finding before the picture.
TEST(CutSounds, RealVoiceFilesCutInTheirFirstBlocksEndAtAPictureAfterThem) {
    testkit::TempFolder folder;
    const std::string jpeg = WrittenBy("convert rose: -quality 80 jpeg:out.bin");
    ASSERT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0");
    const auto size = N(jpeg.size());
    ASSERT_EQ(RealWriterVoiceFiles().size(), 4u);
    for (const WrittenFile& voc : RealWriterVoiceFiles()) {
        for (std::size_t cut = 26; cut <= 26 + 4 + 12 + 4 + 2; ++cut) {
            SCOPED_TRACE(testing::Message() << voc.name << ", cut at " << cut);
            const std::vector<Finding> found = Scan(folder, voc.bytes.substr(0, cut) + jpeg);
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.back(), (Finding{K::Jpeg, N(cut), size}));
            if (found.size() > 1) {
                EXPECT_EQ(std::get<0>(found.front()), K::Voc);
                EXPECT_EQ(std::get<1>(found.front()), 0);
                EXPECT_LE(std::get<2>(found.front()), N(cut));
            }
            EXPECT_LE(found.size(), 2u);
        }
        SCOPED_TRACE(voc.name);
        EXPECT_EQ(Scan(folder, voc.bytes + jpeg),
                  (std::vector<Finding>{{K::Voc, 0, N(voc.bytes.size())}, {K::Jpeg, N(voc.bytes.size()), size}}));
    }
}

// Each field of a block against what the format allows, on both sides: a
// voice file of one block then the terminator, kept when the block's fields
// hold what writers write (each codec, mode, sample size and channel count
// the format names) and dropped when one field holds what none does. The
// time constants, counts and lengths of the fixed blocks take any value.
TEST(CutSounds, EachFieldOfABlockHoldsWhatTheFormatAllows) {
    struct Case {
        const char* what;
        std::string block;
        bool allowed;
    };
    const std::string samples(40, '\x80');
    const auto sound1 = [&](std::uint8_t codec) {
        ByteWriter w;
        return Le24(w.U8(1), 2 + samples.size()).U8(0xA5).U8(codec).Text(samples).Bytes();
    };
    const auto extended = [&](std::uint16_t constant, std::uint8_t codec, std::uint8_t mode) {
        ByteWriter w;
        w.U8(8).U8(4).U8(0).U8(0).U16(constant).U8(codec).U8(mode);
        return w.Bytes() + sound1(0);
    };
    const auto sound9 = [&](std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, std::uint16_t codec) {
        ByteWriter w;
        Le24(w.U8(9), 12 + samples.size()).U32(rate).U8(bits).U8(channels).U16(codec).U32(0);
        return w.Text(samples).Bytes();
    };
    std::vector<Case> cases;
    for (const int codec : {0, 1, 2, 3, 4, 6, 7}) cases.push_back({"sound, codec", sound1(static_cast<std::uint8_t>(codec)), true});
    for (const int codec : {5, 8, 0x80, 0xFF}) cases.push_back({"sound, codec", sound1(static_cast<std::uint8_t>(codec)), false});
    for (const std::uint16_t constant : {0x0000, 0xE953, 0xFFD8}) cases.push_back({"extended, constant", extended(constant, 0, 1), true});
    for (const int codec : {0, 3, 4, 7}) cases.push_back({"extended, codec", extended(0xE953, static_cast<std::uint8_t>(codec), 1), true});
    for (const int codec : {5, 0xFF}) cases.push_back({"extended, codec", extended(0xE953, static_cast<std::uint8_t>(codec), 1), false});
    for (const int mode : {0, 1}) cases.push_back({"extended, mode", extended(0xE953, 0, static_cast<std::uint8_t>(mode)), true});
    for (const int mode : {2, 0xE0}) cases.push_back({"extended, mode", extended(0xE953, 0, static_cast<std::uint8_t>(mode)), false});
    for (const std::uint32_t rate : {1u, 8000u, 44100u, 192000u, 0xFFFFFFu}) cases.push_back({"newer, rate", sound9(rate, 16, 1, 4), true});
    for (const std::uint32_t rate : {0u, 0x1000000u, 0xE0FFD8FFu}) cases.push_back({"newer, rate", sound9(rate, 16, 1, 4), false});
    for (const int bits : {2, 3, 4, 8, 16}) cases.push_back({"newer, bits", sound9(22050, static_cast<std::uint8_t>(bits), 1, 0), true});
    for (const int bits : {0, 1, 12, 24, 0xFF}) cases.push_back({"newer, bits", sound9(22050, static_cast<std::uint8_t>(bits), 1, 0), false});
    for (const int channels : {1, 2, 3, 6, 8, 0xFF}) cases.push_back({"newer, channels", sound9(22050, 8, static_cast<std::uint8_t>(channels), 0), true});
    cases.push_back({"newer, channels", sound9(22050, 8, 0, 0), false});
    for (const int codec : {0, 1, 2, 3, 4, 6, 7, 0x200}) cases.push_back({"newer, codec", sound9(22050, 8, 1, static_cast<std::uint16_t>(codec)), true});
    for (const int codec : {5, 8, 0x100, 0x201, 0xE0FF}) cases.push_back({"newer, codec", sound9(22050, 8, 1, static_cast<std::uint16_t>(codec)), false});
    for (const Case& c : cases) {
        const std::string voc = VocHeader().Text(c.block).U8(0).Bytes();
        const auto found = DetectAt(voc, scanner::DetectorId::Voc, 0);
        EXPECT_EQ(found.has_value(), c.allowed) << c.what << ": " << testing::PrintToString(c.block.substr(4, 8));
        if (found) {
            EXPECT_EQ(found->size, N(voc.size())) << c.what;
        }
    }
}

// A track as a sequencer writes one: its name, a program change, `notes`
// notes on and off (a note off as a note on of velocity 0, in running
// status), the end of the track.
std::string Track(int channel, int notes, std::string_view name) {
    ByteWriter e;
    e.U8(0).U8(0xFF).U8(0x03).U8(static_cast<std::uint8_t>(name.size())).Text(name);
    e.U8(0).U8(static_cast<std::uint8_t>(0xC0 | channel)).U8(static_cast<std::uint8_t>(channel * 5));
    e.U8(0).U8(static_cast<std::uint8_t>(0x90 | channel));
    for (int i = 0; i < notes; ++i) {
        const auto note = static_cast<std::uint8_t>(48 + (i * 7 + channel) % 30);
        e.U8(note).U8(100).U8(0x60).U8(note).U8(0);
        e.U8(i % 5 == 0 ? 0x81 : 0x10);
        if (i % 5 == 0) e.U8(0x40);
    }
    e.U8(0).U8(0xFF).U8(0x2F).U8(0);
    return ByteWriter().Text("MTrk").U32BE(static_cast<std::uint32_t>(e.Size())).Text(e.Bytes()).Bytes();
}

// A MIDI file of format 0 (one track) or 1 (a tempo track, then one track
// for each channel).
std::string Sequence(int format, int channels, int notes) {
    ByteWriter w;
    w.Text("MThd").U32BE(6).U16BE(static_cast<std::uint16_t>(format));
    w.U16BE(static_cast<std::uint16_t>(format == 0 ? 1 : channels + 1)).U16BE(480);
    if (format == 0) return w.Text(Track(0, notes, "Song")).Bytes();
    ByteWriter tempo;
    tempo.U8(0).U8(0xFF).U8(0x58).U8(4).U8(4).U8(2).U8(24).U8(8);
    tempo.U8(0).U8(0xFF).U8(0x51).U8(3).U8(0x07).U8(0xA1).U8(0x20).U8(0).U8(0xFF).U8(0x2F).U8(0);
    w.Text("MTrk").U32BE(static_cast<std::uint32_t>(tempo.Size())).Text(tempo.Bytes());
    for (int c = 0; c < channels; ++c) w.Text(Track(c, notes, "Part " + std::to_string(c)));
    return w.Bytes();
}

// A MIDI file cut in a track where the next MIDI file's first track ends at
// the cut track's stated end, its end-of-track event in the cut one's
// place: that track's data holds the next file's heads, so it vouches for
// nothing and the next file, found inside it, ends the cut one. Followed by
// a WAVE, it is whole, and so is each file back to back.
TEST(CutSounds, MidiCutWhereTheNextOnesFirstTrackEndsAtTheCutTracksEnd) {
    testkit::TempFolder folder;
    const std::string wave = QuietWave(0.01);
    const std::string files[] = {Sequence(0, 1, 200), Sequence(1, 3, 60), Sequence(1, 2, 25), Sequence(0, 1, 40)};
    for (const std::string& a : files) {
        EXPECT_EQ(Scan(folder, a + wave),
                  (std::vector<Finding>{{K::Midi, 0, N(a.size())}, {K::Wave, N(a.size()), N(wave.size())}}));
        for (const std::string& b : files) {
            const std::size_t firstTrack = 14 + 8 + (static_cast<std::uint8_t>(b[20]) << 8 | static_cast<std::uint8_t>(b[21]));
            // The end of each of the cut file's tracks that lies far enough on.
            for (std::size_t track = 14; track < a.size();) {
                const std::size_t end = track + 8 + (static_cast<std::uint8_t>(a[track + 6]) << 8 | static_cast<std::uint8_t>(a[track + 7]));
                if (end >= firstTrack + track + 9) {
                    const std::size_t cut = end - firstTrack;
                    SCOPED_TRACE(testing::Message() << a.size() << " cut at " << cut << ", then " << b.size());
                    EXPECT_EQ(Scan(folder, a.substr(0, cut) + b + wave),
                              (std::vector<Finding>{{K::Midi, 0, N(cut)},
                                                    {K::Midi, N(cut), N(b.size())},
                                                    {K::Wave, N(cut + b.size()), N(wave.size())}}));
                }
                track = end;
            }
        }
    }
}

}  // namespace
}  // namespace cvc::scantest

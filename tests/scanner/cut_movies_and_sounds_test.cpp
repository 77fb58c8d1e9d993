// Movies, animations and sounds cut short, by the end of the source or with
// other files right after the cut (a partial download, a disk image): each is
// found from its head over what its walk vouched for, up to where the cut
// shows, and the files after it are found whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include <optional>
#include <random>
#include <tuple>

#include "foundation/run_program.h"
#include "scanner/cut_movies_support.h"
#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"
#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using namespace cutmovies;

// A FLIC animation of `frames` frames of `frameBytes` bytes each (their
// data plain colour runs), after a prefix chunk.
std::string Animation(int frames, std::uint32_t frameBytes) {
    const auto size = static_cast<std::int32_t>(128 + 16 + frames * frameBytes);
    ByteWriter w;
    w.I32(size).U16(0xAF12).U16(static_cast<std::uint16_t>(frames)).U16(320).U16(200).U16(8).U16(3).U32(5);
    w.Fill(128 - w.Size(), 0);
    w.U32(16).U16(0xF100).Fill(10, 0);
    for (int i = 0; i < frames; ++i) w.U32(frameBytes).U16(0xF1FA).U16(1).Fill(frameBytes - 8, 0x03);
    return w.Bytes();
}

// A WAVE whose tags follow its sound in a LIST chunk, as some editors and
// libraries write them.
std::string TaggedWave(std::uint32_t sound) {
    ByteWriter tags;
    tags.Text("INFOINAM").U32(10).Text("Night Rain").Text("IART").U32(10).Text("A. Hanley ");
    ByteWriter body;
    body.Text("WAVEfmt ").U32(16).U16(1).U16(1).U32(22050).U32(44100).U16(2).U16(16);
    body.Text("data").U32(sound);
    for (std::uint32_t i = 0; i < sound; ++i) body.U8(static_cast<std::uint8_t>((i * 37) & 0x3F));
    body.Text("LIST").U32(static_cast<std::uint32_t>(tags.Size())).Text(tags.Bytes());
    return ByteWriter().Text("RIFF").U32(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

// A camera's Motion JPEG AVI cut in a frame is one movie over all the frames
// its walk vouched for, not its headers and then each frame as a picture;
// the cut frame's JPEG may follow it on its own. With files after the cut,
// these are found whole.
TEST(CutMovies, AMotionJpegAviIsOneMovieOverItsFrames) {
    std::mt19937_64 rng(79);
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "frames in rec lists" : "frames in the movie list");
        const MovieFile avi = MjpegAvi(30, 3000, interleaved);
        const std::int64_t frame = avi.frames[20];
        const std::int64_t frameData = frame + 8;  // where the frame's JPEG starts

        // Cut in the middle of the frame's JPEG, by the end of the source.
        Layout end;
        end.Add(RandomBytes(rng, 1000));
        const std::int64_t at = end.Add(avi.bytes.substr(0, static_cast<std::size_t>(frameData + 1500)));
        EXPECT_EQ(Scan(end.bytes), (std::vector<Key>{{K::Avi, at, frameData}, {K::Jpeg, at + frameData, 1500}}));

        // Cut right after the JPEG's first byte, then a WAVE and a PNG:
        // the movie ends where the WAVE starts.
        Layout then;
        then.Add(RandomBytes(rng, 1000));
        const std::int64_t aviAt = then.Add(avi.bytes.substr(0, static_cast<std::size_t>(frameData + 1)));
        then.expected.emplace_back(K::Avi, aviAt, then.Size() - aviAt);
        then.Whole(K::Wave, wave);
        then.Whole(K::Png, png);
        then.Add(RandomBytes(rng, 2000));
        EXPECT_EQ(Scan(then.bytes), then.expected);

        // Cut in the middle of the JPEG, then a WAVE and a PNG: the movie
        // holds its vouched frames, the cut frame's JPEG follows it up to
        // the WAVE, and the WAVE and the PNG are whole.
        Layout middle;
        middle.Add(RandomBytes(rng, 1000));
        const std::int64_t movieAt = middle.Add(avi.bytes.substr(0, static_cast<std::size_t>(frameData + 1500)));
        middle.expected = {{K::Avi, movieAt, frameData}, {K::Jpeg, movieAt + frameData, 1500}};
        middle.Whole(K::Wave, wave);
        middle.Whole(K::Png, png);
        middle.Add(std::string(2000, '\x01'));
        EXPECT_EQ(Scan(middle.bytes), middle.expected);
    }
}

// An AVI that ffmpeg writes to a pipe: the marks for "unknown" in its RIFF
// and movie list lengths, no index after its frames. It is one movie over
// its frames up to the end of the source; with a file right after it, its
// last frame lands on that file, not on a chunk, and is vouched for by its
// own picture, a JPEG that ends where the frame does.
TEST(CutMovies, AnAviWrittenToAPipeIsOneMovie) {
    MovieFile avi = MjpegAvi(12, 700);
    const auto moviAt = static_cast<std::size_t>(avi.frames[0] - 12);
    avi.bytes.resize(avi.bytes.rfind("idx1"));
    avi.bytes.replace(4, 4, "\xFF\xFF\xFF\xFF");
    avi.bytes.replace(moviAt + 4, 4, "\xFF\xFF\xFF\xFF");
    Layout end;
    end.Add(std::string(300, '\x01'));
    end.Whole(K::Avi, avi.bytes);
    EXPECT_EQ(Scan(end.bytes), end.expected);

    Layout then;
    then.Add(std::string(300, '\x01'));
    then.Add(avi.bytes);
    then.expected = {{K::Avi, 300, static_cast<std::int64_t>(avi.bytes.size())}};
    then.Whole(K::Wave, Riff("WAVE", 3000));
    then.Whole(K::Png, Png());
    EXPECT_EQ(Scan(then.bytes), then.expected);
}

// Each kind cut short and followed by a WAVE and a PNG (then bytes enough
// for the animation's stated size), or cut by the end of the source: found
// as its readable part, the files after it whole.
TEST(CutMovies, EachKindIsFoundAsItsReadablePart) {
    std::mt19937_64 rng(97);
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    const std::string flic = Animation(10, 2000);
    const Movie movie = UsualMovie(30000, 20);
    const std::string tagged = TaggedWave(40000);
    struct Case {
        const char* what;
        K kind;
        std::string cut;
        bool followed;
        std::size_t tail = 0;  // bytes after the files that follow it
    };
    const std::vector<Case> cases{
        {"an animation cut in a frame", K::Flic, flic.substr(0, 13000), true, 10000},
        {"a movie cut in its data", K::Mov, movie.bytes.substr(0, 20000), true},
        {"a movie cut in its data, at the end", K::Mov, movie.bytes.substr(0, 20000), false},
        {"a movie cut in its movie atom", K::Mov, movie.bytes.substr(0, static_cast<std::size_t>(movie.moovAt) + 3000),
         true, 40000},
        {"a movie cut in its movie atom, at the end", K::Mov,
         movie.bytes.substr(0, static_cast<std::size_t>(movie.moovAt) + 3000), false},
        {"a sound with tags after its data, cut in its data", K::Wave, tagged.substr(0, 20000), true, 40000},
        {"a sound cut in its data", K::Wave, tagged.substr(0, 20000), true},
        {"a sound cut in its data, at the end", K::Wave, tagged.substr(0, 20000), false},
        // Its stated end lies among the bytes after the files that follow.
        {"a sound whose data is its last chunk, cut in it", K::Wave, Riff("WAVE", 40000).substr(0, 20000), true, 40000},
        {"an AVI cut in its header list", K::Avi, MjpegAvi(3, 500).bytes.substr(0, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.Add(RandomBytes(rng, 1000));
        const std::int64_t at = l.Add(c.cut);
        l.expected.emplace_back(c.kind, at, static_cast<std::int64_t>(c.cut.size()));
        if (c.followed) {
            l.Whole(K::Wave, wave);
            l.Whole(K::Png, png);
            l.Add(std::string(c.tail, '\x01'));
        }
        EXPECT_EQ(Scan(l.bytes), l.expected);
    }
}

// An AVI laid out as ffmpeg writes it, cut where no chunk after the cut is
// left to check the one it falls in: in the header list's closing JUNK chunk
// (a byte short of its end too, the byte after the cut completing it), in
// the last frame, in the index. A list's last chunk lands on the list's
// stated end, a number written before the cut: it is vouched for by its own
// content only, so the files after the cut are found whole, and the AVI
// ends where the first of them starts.
TEST(CutMovies, TheLastChunkOfAnAvisListIsSearched) {
    const FfmpegAviFile avi = FfmpegAvi(8, 900);
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    const struct {
        const char* what;
        std::int64_t cut;
    } cases[] = {
        {"in the header list's closing JUNK chunk", avi.headerEnd - 76},
        {"a byte before the header list ends", avi.headerEnd - 1},
        {"in the last frame", avi.frames.back() + 9},
        {"in the index", avi.index + 8 + 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = CutBeforeOthers(K::Avi, avi.bytes, c.cut, wave, png);
        EXPECT_EQ(Scan(l.bytes), l.expected);
    }
    // Whole, its index pointing at its frames, it is one AVI before the
    // files after it.
    Layout whole;
    whole.Whole(K::Avi, avi.bytes);
    whole.Whole(K::Png, png);
    EXPECT_EQ(Scan(whole.bytes), whole.expected);
}

// Cut in its movie list, with other files after the cut, an AVI's movie
// list's stated end falls on bytes that read as a chunk whose length is a
// pipe writer's mark for "unknown". Those bytes are not the AVI's: the mark
// does not take the AVI on to its RIFF length over the files.
TEST(CutMovies, AMarkForUnknownAfterACutTakesNoFile) {
    const FfmpegAviFile avi = FfmpegAvi(8, 900);
    const std::int64_t cut = avi.frames[2] + 9;
    Layout l;
    l.Add(avi.bytes.substr(0, static_cast<std::size_t>(cut)));
    l.expected.emplace_back(K::Avi, 0, cut);
    l.Whole(K::Wave, Riff("WAVE", 3000));
    l.Whole(K::Png, Png());
    ASSERT_LT(l.Size(), avi.index);
    l.Add(std::string(static_cast<std::size_t>(avi.index - l.Size()), '\x01'));
    l.Add("JUNK\xFF\xFF\xFF\xFF");
    l.Add(std::string(avi.bytes.size(), '\x01'));
    EXPECT_EQ(Scan(l.bytes), l.expected);
}

// An animation whose last frame has a writer's 16-byte head and two
// sub-chunks that fill it: a palette, then a stamp holding `stamp`.
std::string FramedAnimation(const std::string& stamp) {
    const auto frame = static_cast<std::uint32_t>(16 + (6 + 768) + (6 + stamp.size()));
    const auto size = static_cast<std::int32_t>(128 + 16 + frame);
    ByteWriter w;
    w.I32(size).U16(0xAF12).U16(1).U16(320).U16(200).U16(8).U16(3).U32(5);
    w.Fill(128 - w.Size(), 0);
    w.U32(16).U16(0xF100).Fill(10, 0);
    w.U32(frame).U16(0xF1FA).U16(2).Fill(8, 0);
    w.U32(6 + 768).U16(4).Fill(768, 0x20);
    w.U32(static_cast<std::uint32_t>(6 + stamp.size())).U16(18).Text(stamp);
    return w.Bytes();
}

// Nothing after an animation's last frame checks it, only its stated end:
// the scan looks into it, unless its sub-chunks fill it.
TEST(CutMovies, TheLastFrameOfAnAnimationIsSearchedUnlessItsSubChunksFillIt) {
    const std::string flic = Animation(4, 300);
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    for (const std::int64_t cut : {std::int64_t{128 + 16 + 3 * 300 + 10}, static_cast<std::int64_t>(flic.size()) - 1}) {
        SCOPED_TRACE(cut);
        Layout l;
        l.Add(flic.substr(0, static_cast<std::size_t>(cut)));
        l.expected.emplace_back(K::Flic, 0, cut);
        l.Whole(K::Png, png);
        l.Whole(K::Wave, wave);
        EXPECT_EQ(Scan(l.bytes), l.expected);
    }
    // A picture stored in a frame that its sub-chunks fill is the animation's own.
    Layout whole;
    whole.Whole(K::Flic, FramedAnimation(Png(200)));
    whole.Whole(K::Png, png);
    EXPECT_EQ(Scan(whole.bytes), whole.expected);
    // A whole animation whose frame they do not fill keeps its stated end
    // when nothing is found in it.
    Layout plain;
    plain.Whole(K::Flic, flic);
    plain.Whole(K::Wave, wave);
    EXPECT_EQ(Scan(plain.bytes), plain.expected);
}

// A WAVE whose stated length runs on past its data over bytes that open no
// chunk: nothing checks its sound, which the scan searches. With no file
// found there, the WAVE keeps its stated length; a file found there ends it.
TEST(CutMovies, AWaveWhoseDataNoChunkFollowsKeepsItsStatedLength) {
    ByteWriter body;
    body.Text("WAVEfmt ").U32(16).U16(1).U16(1).U32(22050).U32(22050).U16(1).U16(8);
    body.Text("data").U32(2000).Fill(2000, 0x80).Fill(300, 0);
    const std::string wave =
        ByteWriter().Text("RIFF").U32(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
    std::mt19937_64 rng(5);
    Layout alone;
    alone.Add(RandomBytes(rng, 500));
    alone.Whole(K::Wave, wave);
    alone.Add(RandomBytes(rng, 500));
    EXPECT_EQ(Scan(alone.bytes), alone.expected);

    const std::string png = Png();
    Layout then;
    const std::int64_t at = then.Add(wave.substr(0, wave.size() - 250));
    then.expected.emplace_back(K::Wave, at, then.Size() - at);
    then.Whole(K::Png, png);
    then.Add(std::string(300, '\x01'));
    EXPECT_EQ(Scan(then.bytes), then.expected);
}

// Where the walk stops when it meets the bytes after a cut: a chunk that
// lands on them is not vouched for, not even its head, which those bytes
// may have completed, unless its own content checks (a frame's whole JPEG),
// and a walk that vouched for no chunk at all finds nothing.
TEST(CutMovies, TheWalkVouchesForTheChunksThatLandOnOthers) {
    const MovieFile avi = MjpegAvi(6, 400);
    const std::string flic = Animation(4, 300);
    const Movie movie = UsualMovie(500, 3);
    const std::string foreign(3000, '\x01');
    struct Case {
        const char* what;
        std::string bytes;
        scanner::DetectorId detector;
        std::int64_t signature;
        std::int64_t vouched;  // -1: nothing found
        std::int64_t size;
    };
    const std::int64_t frame = avi.frames[4];
    const std::int64_t track = movie.moovAt + 8 + 108 + 400;  // the movie atom's second track
    const std::vector<Case> cases{
        {"an AVI cut in a frame", avi.bytes.substr(0, static_cast<std::size_t>(frame) + 100) + foreign,
         scanner::DetectorId::Riff, 0, frame, frame + 8 + static_cast<std::int64_t>(Jpeg(400).size())},
        {"an AVI cut between two frames", avi.bytes.substr(0, static_cast<std::size_t>(frame)) + foreign,
         scanner::DetectorId::Riff, 0, frame, frame},
        {"an AVI cut in its first list", avi.bytes.substr(0, 40) + foreign, scanner::DetectorId::Riff, 0, -1, 0},
        {"an animation cut in its second frame", flic.substr(0, 128 + 16 + 300 + 50) + foreign,
         scanner::DetectorId::Flic, 4, 128 + 16 + 300 + 6, 128 + 16 + 600},
        {"an animation cut in its first chunk", flic.substr(0, 128 + 10) + foreign, scanner::DetectorId::Flic, 4, -1,
         0},
        // The track's one atom fills it, its head before the cut.
        {"a movie cut in its second track", movie.bytes.substr(0, static_cast<std::size_t>(track) + 50) + foreign,
         scanner::DetectorId::Mov, 32, track + 16, track + 400},
        {"a movie whose data lands on bytes that open no atom",
         movie.bytes.substr(0, static_cast<std::size_t>(movie.moovAt)) + foreign, scanner::DetectorId::Mov, 32, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = DetectAt(c.bytes, c.detector, c.signature);
        ASSERT_EQ(found.has_value(), c.vouched >= 0);
        if (!found) continue;
        EXPECT_TRUE(found->openEnded);
        EXPECT_EQ(found->start, 0);
        EXPECT_EQ(found->vouched, c.vouched);
        EXPECT_EQ(found->size, c.size);
    }
}

// AVI headers nested in the frames of a movie list, each one's own movie
// list running past the end of the source: each walk goes over the outer
// movie list's frames up to where the source cuts them. With the memo, the
// work grows with the frames, not with their square, and every candidate
// gets the answer it gets without the memo.
TEST(CutMovies, WalksOfNestedMovieListsStayLinear) {
    const auto source = [](int headers) {
        ByteWriter movi;
        for (int i = 0; i < headers; ++i) {
            // Its frame's data: an AVI whose movie list goes on with the outer one's next frames.
            movi.Text("00dc").U32(24).Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(0x00E00000).Text("movi");
        }
        ByteWriter w;
        w.Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(12).Text("hdrlJUNK").U32(0);
        return w.Text("LIST").U32(0x00E00000).Text("movi").Text(movi.Bytes()).Bytes();
    };
    const scanner::MpegOptions mpeg;
    // Every candidate with its answer, with or without the memo, and the reads they took.
    const auto walk = [&](const std::string& bytes, bool withMemo, std::int64_t* reads) {
        testkit::TempFolder folder;
        testkit::WriteFileBytes(folder / "source.bin", bytes);
        auto file = foundation::BinaryFile::Open(folder / "source.bin", foundation::BinaryFile::Mode::Read);
        scanner::SourceReader reader(*file);
        scanner::DetectorMemo memo;
        scanner::DetectContext context{reader, mpeg, withMemo ? &memo : nullptr};
        std::vector<std::optional<scanner::Detection>> found;
        for (auto at = bytes.find("RIFF"); at != std::string::npos; at = bytes.find("RIFF", at + 1))
            found.push_back(scanner::Detect(scanner::DetectorId::Riff, context, static_cast<std::int64_t>(at)));
        *reads = reader.Reads();
        return found;
    };
    std::int64_t reads = 0;
    const std::string small = source(300);
    const auto with = walk(small, true, &reads);
    const auto without = walk(small, false, &reads);
    ASSERT_EQ(with.size(), 301u);
    ASSERT_EQ(without.size(), with.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(with[i] && without[i]);
        EXPECT_EQ(std::tie(with[i]->start, with[i]->size, with[i]->vouched),
                  std::tie(without[i]->start, without[i]->size, without[i]->vouched));
        EXPECT_TRUE(with[i]->openEnded);
        // Every frame after its own header is vouched for but the last, whose
        // content is no picture and which no chunk follows: only its head is.
        // The last header's movie list has no chunk in the source.
        const auto size = static_cast<std::int64_t>(small.size());
        EXPECT_EQ(with[i]->vouched, i + 1 < with.size() ? size - 24 : size);
    }
    constexpr int kHeaders = 3000;
    const auto large = walk(source(kHeaders), true, &reads);
    ASSERT_EQ(large.size(), static_cast<std::size_t>(kHeaders + 1));
    EXPECT_LT(reads, std::int64_t{100} * kHeaders);
}

}  // namespace
}  // namespace cvc::scantest

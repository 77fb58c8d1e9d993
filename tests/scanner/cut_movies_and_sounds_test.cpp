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
#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"
#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;
using Key = std::tuple<K, std::int64_t, std::int64_t>;  // kind, offset, size

// What the scan finds in `bytes`, every kind ticked; the block-and-pass scan
// finds the same.
std::vector<Key> Scan(const std::string& bytes) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "disk.img", bytes);
    scanner::ScanOptions o;
    o.source = folder / "disk.img";
    o.kinds = AllKinds();
    o.bufferLength = 997;
    RecordingSink sink;
    const scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
    EXPECT_EQ(outcome.end, scanner::ScanEnd::Finished);
    std::vector<Key> keys;
    for (const auto& f : outcome.findings) keys.emplace_back(f.kind, f.offset, f.size);
    std::vector<Key> slow;
    for (const auto& d : ReferenceScan(o.source, o.kinds, o.bufferLength, o.mpeg)) slow.emplace_back(d.kind, d.start, d.size);
    EXPECT_EQ(keys, slow);
    return keys;
}

// Files laid one after the other, with what the scan must find.
struct Layout {
    std::string bytes;
    std::vector<Key> expected;
    std::int64_t Add(const std::string& file) {
        const auto at = static_cast<std::int64_t>(bytes.size());
        bytes += file;
        return at;
    }
    void Whole(K kind, const std::string& file) {
        const std::int64_t at = Add(file);
        expected.emplace_back(kind, at, static_cast<std::int64_t>(file.size()));
    }
    std::int64_t Size() const { return static_cast<std::int64_t>(bytes.size()); }
};

// `file` cut at `cut`, then a WAVE and a PNG whole, then bytes that run on
// past the cut file's stated end: the cut file is found to the cut, the
// others whole.
Layout CutBeforeOthers(K kind, const std::string& file, std::int64_t cut, const std::string& wave,
                       const std::string& png) {
    Layout l;
    l.Add(file.substr(0, static_cast<std::size_t>(cut)));
    l.expected.emplace_back(kind, 0, cut);
    l.Whole(K::Wave, wave);
    l.Whole(K::Png, png);
    l.Add(std::string(file.size(), '\x01'));
    return l;
}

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

// A movie as written the usual way: its file type atom, a placeholder, its
// data, then its movie atom (the movie header, then tracks of 400 bytes).
struct Movie {
    std::string bytes;
    std::int64_t moovAt = 0;
};
Movie UsualMovie(std::uint32_t data, int tracks) {
    ByteWriter w;
    w.U32BE(20).Text("ftypqt  ").U32BE(0x200).Text("qt  ").U32BE(8).Text("wide");
    w.U32BE(8 + data).Text("mdat").Fill(data, 0x01);
    Movie m;
    m.moovAt = static_cast<std::int64_t>(w.Size());
    w.U32BE(8 + 108 + 400 * static_cast<std::uint32_t>(tracks)).Text("moov").U32BE(108).Text("mvhd").Fill(100, 0);
    for (int i = 0; i < tracks; ++i) w.U32BE(400).Text("trak").U32BE(392).Text("mdia").Fill(384, 0x02);
    m.bytes = w.Bytes();
    return m;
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

// A movie cut inside the last atom of its movie atom, which lands on the
// movie atom's stated end: nothing after it checks it, so it is searched,
// and the files after the cut are found whole. The atoms down to a cover's
// picture check themselves: a movie with a cover is one file, whole.
TEST(CutMovies, TheLastAtomOfAMovieIsSearched) {
    const Movie movie = UsualMovie(3000, 4);
    const std::int64_t lastTrack = movie.moovAt + 8 + 108 + 3 * 400;
    const Mp4File mp4 = CoverMp4(Png(300));
    const std::int64_t udta = static_cast<std::int64_t>(mp4.bytes.rfind("udta")) - 4;
    const std::string wave = Riff("WAVE", 3000);
    const std::string png = Png();
    const struct {
        const char* what;
        std::string bytes;
        std::int64_t cut;
    } cases[] = {
        {"the last track, near its head", movie.bytes, lastTrack + 20},
        // The bytes after the cut complete the track's type.
        {"the track before the last, in its head", movie.bytes, lastTrack - 400 + 5},
        {"the last track, in its middle", movie.bytes, lastTrack + 200},
        {"the last track, a byte before its end", movie.bytes, lastTrack + 399},
        {"the user data, in the writer's name", mp4.bytes, udta + 90},
        {"the user data, before the cover", mp4.bytes, mp4.coverAt - 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = CutBeforeOthers(K::Mov, c.bytes, c.cut, wave, png);
        EXPECT_EQ(Scan(l.bytes), l.expected);
    }
    Layout whole;
    whole.Whole(K::Mov, mp4.bytes);
    whole.Whole(K::Png, png);
    EXPECT_EQ(Scan(whole.bytes), whole.expected);
}

// A two-second movie as ffmpeg writes it (MPEG-4 video and AAC sound,
// interleaved), as a QuickTime movie or an MP4 by the file name's extension.
std::string FfmpegMovie(const testkit::TempFolder& folder, const std::string& name) {
    const std::filesystem::path path = folder / name;
    const int status = foundation::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc=size=128x96:rate=10:duration=2", "-f", "lavfi", "-i", "sine=d=2",
                                               "-c:v", "mpeg4", "-c:a", "aac", "-shortest", path.string()});
    EXPECT_EQ(status, 0) << "ffmpeg could not write " << name;
    return status == 0 ? testkit::ReadFileBytes(path) : std::string();
}

// ffmpeg's movies cut at every byte of each track's table of chunk offsets,
// then a PNG: the table's count and length were written before the cut, and
// the PNG's bytes fill its entries, its chunks read as atoms where the
// track's stated end lands. Cut in the last bytes of the MP4's movie atom,
// the writer's name as text, the PNG's first bytes complete the text. The
// movie ends where the PNG starts, and the PNG is found whole. Whole, the
// movies are found whole, before a PNG as alone.
TEST(CutMovies, ACutInTheMovieAtomTakesNoFile) {
    testkit::TempFolder folder;
    const std::string png = Png(300);
    for (const char* name : {"movie.mov", "movie.mp4"}) {
        SCOPED_TRACE(name);
        const std::string movie = FfmpegMovie(folder, name);
        ASSERT_FALSE(movie.empty());
        const auto size = static_cast<std::int64_t>(movie.size());
        EXPECT_EQ(Scan(movie), (std::vector<Key>{{K::Mov, 0, size}}));
        EXPECT_EQ(Scan(movie + png), (std::vector<Key>{{K::Mov, 0, size}, {K::Png, size, static_cast<std::int64_t>(png.size())}}));
        std::vector<std::int64_t> cuts;
        int tables = 0;
        for (std::size_t type = movie.find("stco"); type != std::string::npos; type = movie.find("stco", type + 4)) {
            ++tables;
            const auto at = static_cast<std::int64_t>(type) - 4;
            const auto* head = reinterpret_cast<const std::uint8_t*>(movie.data() + at);
            const std::int64_t end = at + (std::int64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3]);
            for (std::int64_t cut = at + 1; cut < end; ++cut) cuts.push_back(cut);
        }
        EXPECT_EQ(tables, 2);
        for (std::int64_t cut = size - 32; cut < size; ++cut) cuts.push_back(cut);
        // The movie ends at the cut, or before the head that the cut left
        // too short to name an atom.
        for (const std::int64_t cut : cuts) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            const std::vector<Key> found = Scan(movie.substr(0, static_cast<std::size_t>(cut)) + png + std::string(movie.size(), '\x01'));
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[1], (Key{K::Png, cut, static_cast<std::int64_t>(png.size())}));
            EXPECT_EQ(std::get<0>(found[0]), K::Mov);
            EXPECT_EQ(std::get<1>(found[0]), 0);
            EXPECT_LE(std::get<2>(found[0]), cut);
            EXPECT_GT(std::get<2>(found[0]), cut - 8);
        }
    }
}

// A camera's own atom ("ICAT") after the movie header, and the movie cut
// in its first track after it, then a PNG and a WAVE: the movie atom cut
// short ends at the first atom named with a capital that an atom of it
// lands on, as it would at a PNG's chunk, and the files after the cut are
// found whole.
TEST(CutMovies, AMovieAtomCutShortEndsAtItsFirstAtomNamedInCapitals) {
    const std::string png = Png(300);
    const std::string wave = Riff("WAVE", 3000);
    for (const WrittenFile& movie : RealWriterMovies()) {
        SCOPED_TRACE(movie.name);
        const std::string camera = WithCameraAtom(movie.bytes, CameraAtomAt::AfterHeader);
        const auto icat = static_cast<std::int64_t>(camera.find("ICAT")) - 4;
        const std::int64_t cut = icat + 12 + 200;
        Layout l;
        l.Add(camera.substr(0, static_cast<std::size_t>(cut)));
        l.expected.emplace_back(K::Mov, 0, icat);
        l.Whole(K::Png, png);
        l.Whole(K::Wave, wave);
        l.Add(std::string(camera.size(), '\x01'));
        EXPECT_EQ(Scan(l.bytes), l.expected);
    }
}

// The atoms of text in a movie's movie atom ("\xA9too" of an MP4's tags,
// "\xA9swr" of a QuickTime movie's user data), each as [start, end).
std::vector<std::pair<std::int64_t, std::int64_t>> TextAtoms(const std::string& movie, std::int64_t from, std::int64_t to) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    const auto* b = reinterpret_cast<const std::uint8_t*>(movie.data());
    for (std::int64_t q = from; q + 8 <= to;) {
        const std::int64_t size = std::int64_t{b[q]} << 24 | b[q + 1] << 16 | b[q + 2] << 8 | b[q + 3];
        if (size < 8 || q + size > to) break;
        const std::string type = movie.substr(static_cast<std::size_t>(q) + 4, 4);
        if (b[q + 4] == 0xA9) found.emplace_back(q, q + size);
        else if (type == "moov" || type == "udta" || type == "ilst" || type == "meta") {
            const auto inside = TextAtoms(movie, q + 8 + (type == "meta" ? 4 : 0), q + size);
            found.insert(found.end(), inside.begin(), inside.end());
        }
        q += size;
    }
    return found;
}

// ffmpeg's movies end with the writer's name as text: cut in its last
// bytes, the next file's first bytes, letters, read as the rest of the
// text. A file whose head lies in the movie's last atom ends the movie,
// also when it runs on past the atom's stated end.
TEST(CutMovies, AFileWhoseHeadLiesInTheLastAtomEndsTheMovie) {
    std::vector<WrittenFile> followers = RealWriterLetterHeads();
    ASSERT_EQ(followers.size(), 5u);
    followers.push_back({"sequencer MIDI", K::Midi, SequencerMidi()});
    int cuts = 0;
    int lost = 0;
    for (const WrittenFile& movie : RealWriterMovies()) {
        SCOPED_TRACE(movie.name);
        const auto size = static_cast<std::int64_t>(movie.bytes.size());
        const auto texts = TextAtoms(movie.bytes, 0, size);
        ASSERT_FALSE(texts.empty());
        ASSERT_EQ(texts.back().second, size);
        for (const WrittenFile& follower : followers) {
            SCOPED_TRACE(follower.name);
            const auto followed = [&](std::int64_t cut) {
                Layout l;
                l.Add(movie.bytes.substr(0, static_cast<std::size_t>(cut)));
                l.expected.emplace_back(K::Mov, 0, cut);
                l.Whole(follower.kind, follower.bytes);
                return l;
            };
            for (std::int64_t cut = size - 5; cut < size; ++cut) {
                SCOPED_TRACE(testing::Message() << "cut at " << cut);
                const Layout l = followed(cut);
                EXPECT_EQ(Scan(l.bytes), l.expected);
            }
            // Every cut inside a text atom, with the fast scan alone: the
            // next file is found whole, at the cut.
            for (const auto& [start, end] : texts) {
                for (std::int64_t cut = start + 1; cut < end; ++cut) {
                    const Layout l = followed(cut);
                    const auto found = ScanKeys(l.bytes);
                    ++cuts;
                    const bool kept = !found.empty() && found.back() == l.expected.back();
                    if (!kept) ++lost;
                    EXPECT_TRUE(kept) << "cut at " << cut << ": the " << follower.name << " is lost";
                }
            }
        }
    }
    std::cout << "cuts inside text atoms: " << cuts << ", the next file lost: " << lost << "\n";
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
        {"a movie cut in its second track", movie.bytes.substr(0, static_cast<std::size_t>(track) + 50) + foreign,
         scanner::DetectorId::Mov, 32, track, track + 400},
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

// A movie's data atom holding the heads of data atoms, each of a size that
// ends where the outer one does, at the movie atom: its header, then user
// data of `items` small atoms, which only the walk into it checks.
std::string MovieDataHeadsBeforeOneMovieAtom(int heads, int items) {
    ByteWriter udta;
    for (int i = 0; i < items; ++i) udta.U32BE(12).Text("\xA9nam").Text("note");
    const auto moovAt = static_cast<std::uint32_t>(8 + 8 * heads);
    ByteWriter w;
    w.U32BE(moovAt).Text("mdat");
    for (int i = 0; i < heads; ++i) w.U32BE(moovAt - static_cast<std::uint32_t>(w.Size())).Text("mdat");
    w.U32BE(static_cast<std::uint32_t>(8 + 108 + 8 + udta.Size())).Text("moov").U32BE(108).Text("mvhd").Fill(100, 0);
    w.U32BE(static_cast<std::uint32_t>(8 + udta.Size())).Text("udta").Text(udta.Bytes());
    return w.Bytes();
}

// The same heads before a movie atom that the source cuts, of `items`
// small atoms with a camera's atom named in capitals halfway: every walk
// goes over the atoms to the cut and ends the movie at the camera's atom.
std::string MovieDataHeadsBeforeACutMovieAtom(int heads, int items) {
    ByteWriter atoms;
    for (int i = 0; i < items; ++i) atoms.U32BE(12).Text(i == items / 2 ? "ICAT" : "free").Text("S690");
    const auto moovAt = static_cast<std::uint32_t>(8 + 8 * heads);
    ByteWriter w;
    w.U32BE(moovAt).Text("mdat");
    for (int i = 0; i < heads; ++i) w.U32BE(moovAt - static_cast<std::uint32_t>(w.Size())).Text("mdat");
    w.U32BE(static_cast<std::uint32_t>(8 + 108 + atoms.Size() + 100)).Text("moov").U32BE(108).Text("mvhd").Fill(100, 0);
    return w.Text(atoms.Bytes()).Bytes();
}

// Heads nested before one last record whose own content is checked: AVI
// headers in frames before one long Motion JPEG frame, WAVE headers in MP3
// frames whose sound runs a byte past them, movies' data heads before one
// movie atom whose last atom holds many, or before one that the source cuts
// (each walk goes over its atoms, past one named in capitals that the memo
// does not jump over). With the memo each content is
// checked once: the reads grow with the heads, not with their square, and
// every candidate gets the answer it gets without the memo.
TEST(CutMovies, ChecksOfOneLastRecordStayLinear) {
    const struct {
        const char* what;
        scanner::DetectorId detector;
        std::string (*build)(int);
    } shapes[] = {
        {"AVI headers before one frame", scanner::DetectorId::Riff,
         [](int heads) { return AviHeadsBeforeOneFrame(heads, 20000); }},
        {"WAVE headers in MP3 frames", scanner::DetectorId::Riff, [](int heads) { return WaveHeadsInMpegFrames(heads); }},
        {"movie data heads before one movie atom", scanner::DetectorId::Mov,
         [](int heads) { return MovieDataHeadsBeforeOneMovieAtom(heads, heads); }},
        {"movie data heads before a cut movie atom with a camera's atom", scanner::DetectorId::Mov,
         [](int heads) { return MovieDataHeadsBeforeACutMovieAtom(heads, heads); }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string small = shape.build(60);
        const Walked with = WalkCandidates(small, shape.detector, true);
        const Walked without = WalkCandidates(small, shape.detector, false);
        ASSERT_EQ(with.results.size(), without.results.size());
        ASSERT_GE(with.results.size(), 59u);
        for (std::size_t i = 0; i < with.results.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& a = with.results[i].second;
            const auto& b = without.results[i].second;
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                EXPECT_EQ(std::tie(a->start, a->size, a->vouched, a->openEnded),
                          std::tie(b->start, b->size, b->vouched, b->openEnded));
            }
        }
        constexpr int kHeads = 3000;
        const Walked large = WalkCandidates(shape.build(kHeads), shape.detector, true);
        EXPECT_LT(large.reads, std::int64_t{100} * kHeads);
    }
}

}  // namespace
}  // namespace cvc::scantest

// QuickTime movies cut short, by the end of the source or with other files
// right after the cut: each is found from its head over the atoms its walk
// vouched for, up to where the cut shows, and the files after it whole;
// whole movies, whatever their atoms are named, are found whole.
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

// An M4A's tags, a cover and chapters ("chpl" after "meta" in the user
// data), fast-start or not, are the movie's own: one finding, whole, also
// with a file after it.
TEST(MovieTags, AnM4aWithACoverAndChaptersIsOneFinding) {
    const std::string wave = RealWriterLetterHeads().front().bytes;
    for (const WrittenFile& m4a : M4asWithCoverAndChapters()) {
        SCOPED_TRACE(m4a.name);
        ASSERT_NE(m4a.bytes.find("chpl"), std::string::npos);
        const auto size = static_cast<std::int64_t>(m4a.bytes.size());
        EXPECT_EQ(Scan(m4a.bytes), (std::vector<Key>{{K::Mov, 0, size}}));
        EXPECT_EQ(Scan(m4a.bytes + wave),
                  (std::vector<Key>{{K::Mov, 0, size}, {K::Wave, size, static_cast<std::int64_t>(wave.size())}}));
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
            // Every cut in the head of the atom that holds the last text
            // (the user data of a QuickTime movie, the movie atom's last
            // atom): the next file's first bytes complete its size or type.
            // The movie ends by the cut, at the cut atom's head at the latest.
            for (std::int64_t cut = texts.back().first - 8 + 1; cut <= texts.back().first; ++cut) {
                const Layout l = followed(cut);
                const auto found = ScanKeys(l.bytes);
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found.back(), l.expected.back()) << "cut in the last atom's head, at " << cut;
                const auto& [kind, offset, size] = found.front();
                EXPECT_TRUE(kind == K::Mov && offset == 0 && size >= texts.back().first - 8 && size <= cut)
                    << "cut in the last atom's head, at " << cut;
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

// Where a movie starts and where an AVI ends when the format's first and
// last bytes lie beyond the atom or form that the signature names: a movie
// written with a file type atom before its data, an AVI that goes on in
// extension forms.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/run_program.h"
#include "scanner/real_writers.h"
#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::ScanKind;
using Extent = std::pair<std::int64_t, std::int64_t>;  // offset, size

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Extent> found;
};

std::string Lead(std::size_t n) { return std::string(n, '\x01'); }
std::string Tail(std::size_t n) { return std::string(n, '\x02'); }
std::string Patched(std::string bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
}

std::string Atom(std::string_view type, std::uint32_t size) {
    ByteWriter w;
    w.U32BE(size).Text(type);
    return w.Fill(size - 8, 0x33).Bytes();
}

// A file type atom of the major brand, its version and compatible brands.
std::string FileType(std::string_view major, std::initializer_list<std::string_view> compatible) {
    ByteWriter w;
    w.U32BE(static_cast<std::uint32_t>(16 + 4 * compatible.size())).Text("ftyp").Text(major).U32BE(0x200);
    for (const auto brand : compatible) w.Text(brand);
    return w.Bytes();
}

// A "uuid" atom: its 16-byte user type, then its payload.
std::string Uuid(std::string_view userType, std::string_view payload) {
    ByteWriter w;
    w.U32BE(static_cast<std::uint32_t>(8 + userType.size() + payload.size())).Text("uuid").Text(userType);
    return w.Text(payload).Bytes();
}

// The scan finds exactly `found`, with the memo of the scan engine and
// without it in the block-and-pass scan, across block edges.
void ExpectFound(const std::vector<Case>& cases, scanner::KindSet kinds) {
    testkit::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFileBytes(folder / "source.bin", c.bytes);
        scanner::ScanOptions o;
        o.source = folder / "source.bin";
        o.kinds = kinds;
        o.bufferLength = 97;
        RecordingSink sink;
        std::vector<Extent> fast;
        for (const auto& f : scanner::RunScan(o, sink).findings) fast.emplace_back(f.offset, f.size);
        EXPECT_EQ(fast, c.found);
        std::vector<Extent> slow;
        for (const auto& d : ReferenceScan(o.source, kinds, o.bufferLength, o.mpeg)) slow.emplace_back(d.start, d.size);
        EXPECT_EQ(slow, c.found);
    }
}

TEST(MovieExtent, StartsAtTheFileTypeAtomThatLeadsToItsData) {
    const std::string movie = Mov(1000, 200);
    const std::string qt = FileType("qt  ", {"qt  "});
    const std::string mp4 = FileType("isom", {"isom", "iso2", "mp41"});
    const std::string wide = Atom("wide", 8);
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    const std::string usual = qt + wide + movie;
    const std::string placeholders = mp4 + Atom("skip", 24) + Atom("free", 8) + wide + movie;
    const std::string faststart = mp4 + movie.substr(1000) + Atom("free", 8) + Mov(1000);
    // A handheld player's profile between the file type atom and a free
    // atom, binary fields and all, as its muxer writes it.
    ByteWriter profile;
    profile.U32BE(0).U32BE(3).U32BE(20).Text("FPRF").Fill(12, 0).U32BE(44).Text("APRF").Fill(8, 0).U32BE(2);
    profile.Text("mp4a").U32BE(0x20F).Fill(36, 0);
    const std::string psp = FileType("MSNV", {"MSNV", "isom", "iso2"}) +
                            Uuid(std::string("PROF\x21\xD2\x4F\xCE\xBB\x88\x69\x5C\xFA\xC9\xC7\x40", 16),
                                 profile.Bytes()) +
                            Atom("free", 8) + movie;
    const std::string xmp = Uuid(std::string("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC", 16),
                                 "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>");
    ByteWriter wideFree;
    wideFree.U32BE(1).Text("free").U32BE(0).U32BE(24).Fill(8, 0);
    ExpectFound(
        {
            {"ftyp, wide, mdat, moov", Lead(50) + usual + Tail(30), {{50, size(usual)}}},
            {"ftyp, free, mdat, moov", mp4 + Atom("free", 8) + movie, {{0, size(mp4) + 8 + 1200}}},
            {"placeholders of each kind", placeholders + Tail(9), {{0, size(placeholders)}}},
            {"ftyp right before mdat", Lead(3) + mp4 + movie, {{3, size(mp4) + 1200}}},
            {"two movies back to back", usual + usual, {{0, size(usual)}, {size(usual), size(usual)}}},
            {"a byte between the placeholders and mdat", qt + wide + Lead(1) + movie, {{29, 1200}}},
            {"a profile in a uuid atom, then free", psp + Tail(5), {{0, size(psp)}}},
            {"two such movies back to back", psp + psp, {{0, size(psp)}, {size(psp), size(psp)}}},
            {"XMP metadata in a uuid atom", Lead(11) + mp4 + xmp + wide + movie,
             {{11, size(mp4) + size(xmp) + 8 + 1200}}},
            {"an atom of a type no movie names", qt + Atom("zq9_", 24) + movie, {{0, 20 + 24 + 1200}}},
            {"an atom with a 64-bit size", mp4 + wideFree.Bytes() + movie, {{0, size(mp4) + 24 + 1200}}},
            {"an atom of a type that is not printable", qt + Atom("uu\x01" "d", 24) + movie, {{44, 1200}}},
            {"an atom whose size reaches into mdat", qt + Patched(Atom("uuid", 24), 3, 28) + movie, {{44, 1200}}},
            {"an atom of size 0 before mdat", qt + Patched(Atom("uuid", 24), 3, 0) + movie, {{44, 1200}}},
            {"a file type atom too long for the chain", Patched(usual, 3, 24), {{28, 1200}}},
            {"a file type atom too short to hold its brand", Atom("ftyp", 12) + movie, {{12, 1200}}},
            // The chain from the file type atom ends at the first mdat: the
            // second movie starts at its own mdat.
            {"a movie after an mdat without moov", qt + wide + Mov(100) + Lead(4) + movie, {{132, 1200}}},
            {"a movie after an mdat that an atom of another type follows",
             qt + wide + Mov(100) + Atom("zq9_", 16) + movie, {{144, 1200}}},
            {"mdat first", Lead(7) + movie, {{7, 1200}}},
            // A file type atom opens the next file: the atoms of a movie
            // stored right after data that no moov follows are not the
            // data's, and that movie starts at its own file type atom.
            {"a movie right after an mdat without moov", qt + wide + Mov(100) + usual, {{128, size(usual)}}},
            {"a movie right after one whose moov comes first", faststart + usual, {{size(faststart), size(usual)}}},
        },
        Kinds({ScanKind::Mov}));
}

// Whether ffmpeg decodes every stream of `movie` without an error.
bool Plays(const testkit::TempFolder& folder, const std::string& movie) {
    testkit::WriteFileBytes(folder / "movie.mp4", movie);
    return foundation::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", (folder / "movie.mp4").string(),
                                   "-f", "null", "-"}) == 0;
}

// Cameras put atoms named in capitals in the movie atom ("ICAT", their
// model number). Whatever their names, atoms that fill the movie atom make
// the movie whole: found whole alone, among other files, and at the end of
// a source when its movie atom comes first (fast-start).
TEST(MovieExtent, ACamerasOwnAtomInTheMovieAtomKeepsTheMovieWhole) {
    testkit::TempFolder folder;
    const std::string png = Png(300);
    const WrittenFile& wave = RealWriterLetterHeads().front();
    ASSERT_EQ(wave.kind, ScanKind::Wave);
    std::vector<WrittenFile> movies = RealWriterMovies();
    ASSERT_EQ(movies.size(), 3u);
    movies.push_back(FastStartM4aWithCover());
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    for (const WrittenFile& movie : movies) {
        const bool fastStart = &movie == &movies.back();
        for (const auto& [at, where] : {std::pair{CameraAtomAt::AfterHeader, "after the movie header"},
                                       std::pair{CameraAtomAt::AfterFirstTrack, "after the first track"},
                                       std::pair{CameraAtomAt::Last, "last"}}) {
            SCOPED_TRACE(movie.name + ", the camera's atom " + where);
            const std::string camera = WithCameraAtom(movie.bytes, at);
            ASSERT_EQ(camera.size(), movie.bytes.size() + 12);
            EXPECT_TRUE(Plays(folder, camera)) << "the camera's atom was not put in as a camera puts it";
            const std::int64_t n = size(camera);
            EXPECT_EQ(ScanKeys(camera), (std::vector<FindingKey>{{ScanKind::Mov, 0, n}}));
            const std::int64_t afterPng = size(png);
            if (fastStart) {
                EXPECT_EQ(ScanKeys(png + camera),
                          (std::vector<FindingKey>{{ScanKind::Png, 0, size(png)}, {ScanKind::Mov, afterPng, n}}));
                continue;
            }
            EXPECT_EQ(ScanKeys(png + camera + wave.bytes),
                      (std::vector<FindingKey>{{ScanKind::Png, 0, size(png)},
                                               {ScanKind::Mov, afterPng, n},
                                               {ScanKind::Wave, afterPng + n, size(wave.bytes)}}));
        }
    }
}

// A fast-start movie is found at the end of a source, from its data on back
// to its file type atom: the cover picture in its movie atom, which the scan
// meets first, is the movie's own, not a finding of its own.
TEST(MovieExtent, AFastStartMovieWithACoverAtTheEndOfASourceIsOneFinding) {
    const std::string m4a = FastStartM4aWithCover().bytes;
    ASSERT_FALSE(m4a.empty());
    ASSERT_NE(m4a.find("covr"), std::string::npos);
    ASSERT_LT(m4a.find("moov"), m4a.find("mdat"));
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    const std::string png = Png(300);
    const std::string gif = RealWriterLetterHeads().back().bytes;
    const std::string jpeg = RealWriterJpegs().front().bytes;
    const std::int64_t n = size(m4a);
    ExpectFound(
        {
            {"alone", m4a, {{0, n}}},
            {"after bytes", Lead(100) + m4a, {{100, n}}},
            {"after other files", png + gif + jpeg + m4a,
             {{0, size(png)}, {size(png), size(gif)}, {size(png) + size(gif), size(jpeg)},
              {size(png) + size(gif) + size(jpeg), n}}},
        },
        Kinds({ScanKind::Mov, ScanKind::Jpeg, ScanKind::Png, ScanKind::Gif}));
    EXPECT_EQ(ScanKeys(png + m4a), (std::vector<FindingKey>{{ScanKind::Png, 0, size(png)}, {ScanKind::Mov, size(png), n}}));
}

// A movie whose movie atom comes first ends where its samples stop
// checking: its frames each open with a start of image, and the first one
// that does not shows a cut there.
TEST(MovieExtent, AFastStartMovieEndsAtItsFirstSampleThatDoesNotCheck) {
    const std::string movie = FastStartMovie(4, 300);
    const auto n = static_cast<std::int64_t>(movie.size());
    const std::int64_t data = n - 4 * 300;
    std::string moved = movie;
    moved.replace(static_cast<std::size_t>(moved.find("stco") + 12), 4, std::string("\0\0\0\x08", 4));
    ExpectFound(
        {
            {"alone", movie, {{0, n}}},
            {"between bytes", Lead(40) + movie + Tail(77), {{40, n}}},
            {"back to back", movie + movie, {{0, n}, {n, n}}},
            {"the third frame not a picture's", Patched(movie, static_cast<std::size_t>(data + 600), 0x00) + Tail(50),
             {{0, data + 600}}},
            {"chunk offsets that point before the movie atom", moved + Tail(20), {}},
            {"a movie header of another size", Patched(movie, 20 + 11, 100) + Tail(20), {}},
        },
        Kinds({ScanKind::Mov}));
}

TEST(AviExtent, GoesOnInTheExtensionFormsThatFollowIt) {
    const std::string avi = RiffChunks("AVI ", {{"LIST", 200}, {"JUNK", 11}, {"idx1", 32}});
    const std::string part = RiffChunks("AVIX", {{"LIST", 120}});
    const std::string oddPart = RiffChunks("AVIX", {{"LIST", 60}, {"JUNK", 7}});
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    const std::int64_t whole = size(avi) + size(part) + size(oddPart);
    const std::string wave = RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}});
    ExpectFound(
        {
            {"two extension forms", Lead(5) + avi + part + oddPart + Tail(40), {{5, whole}}},
            {"an extension form cut by the end of the source", avi + part.substr(0, 70), {{0, size(avi) + 70}}},
            {"an extension form with a chunk past its end", avi + RiffChunks("AVIX", {{"LIST", 120}}, -2) + Tail(9),
             {{0, size(avi)}}},
            {"an extension form that does not open with a list", avi + RiffChunks("AVIX", {{"JUNK", 120}}),
             {{0, size(avi)}}},
            {"an extension form after a gap", avi + Lead(1) + part, {{0, size(avi)}}},
            {"a good extension form after a bad one", avi + Patched(part, 12, 0x01) + part, {{0, size(avi)}}},
            {"an extension form after a sound", wave + part, {{0, size(wave)}}},
            {"a second AVI", avi + part + avi, {{0, size(avi) + size(part)}, {size(avi) + size(part), size(avi)}}},
        },
        Kinds({ScanKind::Avi, ScanKind::Wave}));
}

// Files stored in the last record of a file as that record's own content
// belong to it: an MP4's cover picture in its movie atom, the MP3 frames of
// a WAVE whose sound is MPEG (format 0x55), the picture of an AVI's last
// Motion JPEG frame, with the kinds of those files ticked.
TEST(WholeExtent, AFileStoredInTheLastRecordIsTheRecordsOwn) {
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    const std::string mp4 = CoverMp4(Png(300)).bytes;
    const std::string mp3Wave = FfmpegMp3Wave(25);
    std::string mpegWave = FfmpegMp3Wave(26);
    mpegWave[20] = 0x50;  // MPEG, its layer given by its frames
    MovieFile pipe = MjpegAvi(5, 600);
    pipe.bytes.resize(pipe.bytes.rfind("idx1"));
    pipe.bytes.replace(4, 4, "\xFF\xFF\xFF\xFF");
    pipe.bytes.replace(static_cast<std::size_t>(pipe.frames[0] - 8), 4, "\xFF\xFF\xFF\xFF");
    const std::string png = Png();
    ExpectFound(
        {
            {"an MP4 with a cover", Lead(9) + mp4 + Tail(40), {{9, size(mp4)}}},
            {"an MP4 with a cover, then a PNG", mp4 + png, {{0, size(mp4)}, {size(mp4), size(png)}}},
            {"a WAVE of MP3 sound", Lead(3) + mp3Wave + Tail(30), {{3, size(mp3Wave)}}},
            {"a WAVE of MP3 sound, then a PNG", mp3Wave + png, {{0, size(mp3Wave)}, {size(mp3Wave), size(png)}}},
            {"a WAVE of MPEG sound", mpegWave, {{0, size(mpegWave)}}},
            {"an AVI written to a pipe, then bytes", pipe.bytes + Tail(300), {{0, size(pipe.bytes)}}},
        },
        Kinds({ScanKind::Mov, ScanKind::Png, ScanKind::Wave, ScanKind::Mpeg, ScanKind::Avi, ScanKind::Jpeg}));
}

}  // namespace
}  // namespace cvc::scantest

// Whole files in company: files of real writers back to back, in several
// orders, and as the members of a tar, each found exactly as it is found
// alone. What one file's walks leave behind (the memo, the tables a thread
// keeps built) must not change what the next file's walks find.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/walk_cache.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;

// The files whose layout the tests build as their writers write them.
const std::vector<WrittenFile>& BuiltWriterFiles() {
    static const std::vector<WrittenFile> files = {
        {"voice file of a sound editor", K::Voc, EditorVoc()},
        {"sequencer MIDI", K::Midi, SequencerMidi()},
        {"sox AIFF", K::Iff, SoxAiff()},
        {"ffmpeg AIFF", K::Iff, FfmpegAiff(300)},
        {"editor BMP", K::Bmp, EditorBmp()},
        {"editor palette BMP", K::Bmp, EditorPaletteBmp()},
        {"small BMP", K::Bmp, SmallBmp()},
        {"icon PNG", K::Png, IconPng(32)},
        {"PNG", K::Png, Png(200)},
        {"GIF", K::Gif, Gif()},
        {"Inkscape EMF", K::Emf, InkscapeEmf()},
        {"Inkscape WMF", K::Wmf, InkscapeWmf()},
        {"LibreOffice WMF", K::Wmf, LibreOfficeWmf(1)},
        {"cjpeg layout", K::Jpeg, CjpegPicture(40, false, 0, 3)},
        {"cjpeg layout, grey, restarts", K::Jpeg, CjpegPicture(40, true, 4, 4)},
        {"JPEG with a thumbnail", K::Jpeg, JpegWithThumbnail()},
        {"ffmpeg AVI", K::Avi, FfmpegAvi(3, 60).bytes},
        {"Motion JPEG AVI", K::Avi, MjpegAvi(3, 200).bytes},
        {"MP3", K::Mpeg, Mp3(40)},
    };
    return files;
}

std::vector<const WrittenFile*> Members(std::initializer_list<const std::vector<WrittenFile>*> groups) {
    std::vector<const WrittenFile*> members;
    for (const auto* group : groups)
        for (const WrittenFile& f : *group) members.push_back(&f);
    return members;
}

// The orders tried: as given, reversed, and shuffles of fixed seeds.
std::vector<std::vector<const WrittenFile*>> Orders(const std::vector<const WrittenFile*>& members, int shuffles) {
    std::vector<std::vector<const WrittenFile*>> orders{members, {members.rbegin(), members.rend()}};
    for (int seed = 1; seed <= shuffles; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        orders.push_back(members);
        std::shuffle(orders.back().begin(), orders.back().end(), rng);
    }
    return orders;
}

// What a scan finds of the file alone: the file whole, once.
const std::vector<FindingKey>& Alone(const WrittenFile& file) {
    static std::vector<std::pair<const WrittenFile*, std::vector<FindingKey>>> known;
    for (const auto& [f, keys] : known)
        if (f == &file) return keys;
    known.emplace_back(&file, ScanKeys(file.bytes));
    const std::vector<FindingKey>& keys = known.back().second;
    EXPECT_EQ(keys, (std::vector<FindingKey>{{file.kind, 0, static_cast<std::int64_t>(file.bytes.size())}}))
        << file.name << " alone";
    return keys;
}

// A source of the members, each at its offset (what lies between them is
// `Layout`'s); checks that its scan finds each member as alone, and nothing else.
struct Placed {
    const WrittenFile* file;
    std::int64_t at;
};

void ExpectEachAsAlone(const std::string& source, const std::vector<Placed>& placed, const std::string& what) {
    std::set<FindingKey> expected;
    for (const Placed& p : placed)
        for (const auto& [kind, offset, size] : Alone(*p.file)) expected.emplace(kind, p.at + offset, size);
    const std::vector<FindingKey> found = ScanKeys(source);
    const std::set<FindingKey> foundSet(found.begin(), found.end());
    for (const Placed& p : placed)
        for (const auto& [kind, offset, size] : Alone(*p.file))
            EXPECT_TRUE(foundSet.count({kind, p.at + offset, size}))
                << what << ": " << p.file->name << " at " << p.at << " is not found as alone (" << size << " bytes)";
    for (const FindingKey& key : found)
        EXPECT_TRUE(expected.count(key)) << what << ": a finding of no member, at " << std::get<1>(key) << ", "
                                         << std::get<2>(key) << " bytes";
}

void ExpectBackToBack(const std::vector<const WrittenFile*>& members, int shuffles, const std::string& what) {
    int n = 0;
    for (const auto& order : Orders(members, shuffles)) {
        std::string source;
        std::vector<Placed> placed;
        for (const WrittenFile* f : order) {
            placed.push_back({f, static_cast<std::int64_t>(source.size())});
            source += f->bytes;
        }
        ExpectEachAsAlone(source, placed, what + ", order " + std::to_string(n++));
    }
}

// A tar of the members as GNU tar writes one (ustar headers, each member
// padded to 512 bytes, two zero blocks at the end).
void ExpectInTar(const std::vector<const WrittenFile*>& members, const std::string& what) {
    std::string tar;
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string header(512, '\0');
        const std::string name = "files/" + std::to_string(i) + ".bin";
        const auto field = [&](std::size_t at, std::size_t width, std::uint64_t value) {
            char digits[32];
            std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
            header.replace(at, width - 1, digits);
        };
        header.replace(0, name.size(), name);
        field(100, 8, 0644);
        field(108, 8, 1000);
        field(116, 8, 1000);
        field(124, 12, members[i]->bytes.size());
        field(136, 12, 1700000000);
        header[156] = '0';
        header.replace(257, 8, std::string("ustar  \0", 8));
        header.replace(148, 8, "        ");
        unsigned sum = 0;
        for (const char c : header) sum += static_cast<unsigned char>(c);
        field(148, 7, sum);
        tar += header;
        placed.push_back({members[i], static_cast<std::int64_t>(tar.size())});
        tar += members[i]->bytes;
        tar.append((512 - tar.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');
    ExpectEachAsAlone(tar, placed, what + " in a tar");
}

// ffmpeg's movies with a camera's own atom ("ICAT") in the movie atom,
// after its header, after its first track and last.
const std::vector<WrittenFile>& CameraMovies() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<WrittenFile> made;
        for (const WrittenFile& movie : RealWriterMovies()) {
            for (const auto& [at, where] : {std::pair{CameraAtomAt::AfterHeader, "after the movie header"},
                                           std::pair{CameraAtomAt::AfterFirstTrack, "after the first track"},
                                           std::pair{CameraAtomAt::Last, "last"}})
                made.push_back({movie.name + ", a camera's atom " + where, K::Mov, WithCameraAtom(movie.bytes, at)});
        }
        return made;
    }();
    return files;
}

TEST(WholeFilesInCompany, CameraMoviesBackToBackAndInATarAreEachFoundAsAlone) {
    const auto members = Members({&CameraMovies(), &RealWriterMovies(), &RealWriterLetterHeads(), &RealWriterPictures()});
    ASSERT_EQ(CameraMovies().size(), 9u);
    ExpectBackToBack(members, 3, "camera movies");
    ExpectInTar(members, "camera movies");
}

// Movies whose movie atom comes first (fast-start, tagged, fragmented),
// among movies laid out the other way and files of other kinds.
TEST(WholeFilesInCompany, MoviesWhoseMovieAtomComesFirstAreEachFoundAsAlone) {
    static const std::vector<WrittenFile> m4a{FastStartM4aWithCover()};
    const auto members = Members({&FastStartMovies(), &FragmentedMovies(), &m4a, &M4asWithCoverAndChapters(),
                                  &RealWriterMovies(), &RealWriterLetterHeads(), &RealWriterPictures()});
    ExpectBackToBack(members, 3, "movies whose movie atom comes first");
    ExpectInTar(members, "movies whose movie atom comes first");
}

TEST(WholeFilesInCompany, RealWriterJpegsBackToBackAreEachFoundAsAlone) {
    const auto members = Members({&RealWriterJpegs()});
    ASSERT_FALSE(members.empty());
    ExpectBackToBack(members, 6, "JPEGs of cjpeg and convert");
    // The repro as filed: seven cjpeg -optimize pictures, as made.
    const std::vector<const WrittenFile*> seven(members.begin(), members.begin() + 7);
    ExpectBackToBack(seven, 3, "seven cjpeg pictures");
}

TEST(WholeFilesInCompany, JpegsWithoutAJfifSegmentBackToBackAndInATarAreEachFoundAsAlone) {
    const auto members = Members({&RealWriterJpegsWithoutJfif(), &RealWriterJpegs(), &RealWriterPictures()});
    ASSERT_EQ(RealWriterJpegsWithoutJfif().size(), 8u);
    ExpectBackToBack(members, 4, "JPEGs of cameras and editors");
    ExpectInTar(members, "JPEGs of cameras and editors");
}

TEST(WholeFilesInCompany, EveryKindBackToBackAndInATarIsEachFoundAsAlone) {
    const auto members = Members(
        {&BuiltWriterFiles(), &RealWriterPictures(), &RealWriterJpegs(), &RealWriterVoiceFiles(), &TodaysWriterFiles()});
    ExpectBackToBack(members, 4, "every kind");
    ExpectInTar(members, "every kind");
}

}  // namespace
}  // namespace cvc::scantest

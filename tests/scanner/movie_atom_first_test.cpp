// Movies whose movie atom comes before their data, as the web's MP4s, the
// taggers and the fragmenting writers lay them out: found whole wherever
// they lie, cut short to the cut with the files after it whole, their
// covers and frames inside them, and vouched for by their own chunk
// offsets and fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scanner/cut_movies_support.h"
#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"

namespace cvc::scantest {
namespace {

using namespace cutmovies;

std::vector<WrittenFile> MoviesFirst() {
    std::vector<WrittenFile> movies = FastStartMovies();
    const auto& fragmented = FragmentedMovies();
    movies.insert(movies.end(), fragmented.begin(), fragmented.end());
    movies.push_back(FastStartM4aWithCover());
    return movies;
}

std::int64_t Size(const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The offset of the first top-level atom of `type`.
std::int64_t TopAtom(const std::string& movie, std::string_view type) {
    for (std::size_t q = 0; q + 8 <= movie.size();) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(movie.data() + q);
        const std::size_t size = std::size_t{b[0]} << 24 | std::size_t{b[1]} << 16 | std::size_t{b[2]} << 8 | b[3];
        if (movie.compare(q + 4, 4, type) == 0) return static_cast<std::int64_t>(q);
        if (size < 8) break;
        q += size;
    }
    ADD_FAILURE() << "no " << type << " atom";
    return 0;
}

// Between a WAVE and a PNG, twice back to back, after bytes: each movie is
// one finding whatever its data holds (the frames of a Motion JPEG movie,
// an M4A's cover), and the files around it are found whole.
TEST(MovieAtomFirst, IsFoundWholeAmongOtherFiles) {
    const std::string wave = RealWriterLetterHeads().front().bytes;
    const std::string png = Png(300);
    const auto movies = MoviesFirst();
    ASSERT_EQ(movies.size(), 10u);
    for (const WrittenFile& movie : movies) {
        SCOPED_TRACE(movie.name);
        ASSERT_LT(TopAtom(movie.bytes, "moov"), TopAtom(movie.bytes, "mdat"));
        const std::int64_t n = Size(movie.bytes);
        EXPECT_EQ(Scan(movie.bytes), (std::vector<Key>{{K::Mov, 0, n}}));
        Layout company;
        company.Whole(K::Wave, wave);
        company.Whole(K::Mov, movie.bytes);
        company.Whole(K::Mov, movie.bytes);
        company.Whole(K::Png, png);
        EXPECT_EQ(Scan(company.bytes), company.expected);
        Layout after;
        after.Add(std::string(333, '\x02'));
        after.Whole(K::Mov, movie.bytes);
        after.Whole(K::Wave, wave);
        EXPECT_EQ(Scan(after.bytes), after.expected);
    }
}

// Cut in its movie atom, right after it, in its data or in its last bytes,
// with a WAVE and a PNG after the cut: the movie is found from its head to
// the cut, the WAVE and the PNG whole.
TEST(MovieAtomFirst, CutShortIsFoundToTheCutAndTheFilesAfterItWhole) {
    const std::string wave = RealWriterLetterHeads().front().bytes;
    const std::string png = Png(300);
    for (const WrittenFile& movie : MoviesFirst()) {
        const std::int64_t moov = TopAtom(movie.bytes, "moov");
        const std::int64_t data = TopAtom(movie.bytes, "mdat");
        const std::int64_t n = Size(movie.bytes);
        for (const std::int64_t cut : {moov + 300, data - 8, data + 8 + (n - data) / 5, data + (n - data) / 2,
                                       n - 700, n - 3}) {
            SCOPED_TRACE(movie.name + ", cut at " + std::to_string(cut) + " of " + std::to_string(n));
            const Layout l = CutBeforeOthers(K::Mov, movie.bytes, cut, wave, png);
            EXPECT_EQ(Scan(l.bytes), l.expected);
        }
    }
}

// Only a movie's own atoms vouch for it: the movie atom of a movie whose
// data came first, alone (its chunk offsets point before it), makes no
// finding; a fast-start movie whose data holds other bytes is found up to
// its first sample that can be checked at most.
TEST(MovieAtomFirst, ChunksThatDoNotCheckVouchForNothing) {
    const std::string usual = RealWriterMovies().front().bytes;
    const std::string moovOnly = usual.substr(static_cast<std::size_t>(TopAtom(usual, "moov")));
    std::mt19937_64 rng(102);
    for (const WrittenFile& movie : FastStartMovies()) {
        SCOPED_TRACE(movie.name);
        const std::int64_t data = TopAtom(movie.bytes, "mdat");
        std::string other = movie.bytes;
        for (std::size_t i = static_cast<std::size_t>(data) + 8; i < other.size(); ++i)
            other[i] = static_cast<char>(rng() % 251);
        for (const Key& k : Scan(std::string(100, '\x03') + other))
            if (std::get<0>(k) == K::Mov) EXPECT_LE(std::get<1>(k) + std::get<2>(k), 100 + data + 4096);
    }
    for (const Key& k : Scan(std::string(100, '\x03') + moovOnly)) EXPECT_NE(std::get<0>(k), K::Mov);
}

}  // namespace
}  // namespace cvc::scantest

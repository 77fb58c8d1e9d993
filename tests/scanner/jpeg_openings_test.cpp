// JPEGs that open without a JFIF segment, as cameras, phones and editors
// write them: found whole wherever they lie, cut short to the cut, and
// never made of the bytes of programs that merely hold their first bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scanner/real_writers.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;
using Findings = std::vector<FindingKey>;

constexpr std::size_t kBlock = 4096;

std::int64_t Size(const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); }

struct Segment {
    std::int64_t at;
    std::uint8_t marker;
    std::int64_t end;
};

// The picture's own segments up to its first scan header, that one
// included (a thumbnail's lie inside its Exif segment).
std::vector<Segment> SegmentsOf(const std::string& p) {
    std::vector<Segment> segments;
    for (std::size_t q = 2; q + 4 <= p.size();) {
        const std::size_t end = q + 2 + (static_cast<std::uint8_t>(p[q + 2]) << 8 | static_cast<std::uint8_t>(p[q + 3]));
        segments.push_back({static_cast<std::int64_t>(q), static_cast<std::uint8_t>(p[q + 1]), static_cast<std::int64_t>(end)});
        if (segments.back().marker == 0xDA) return segments;
        q = end;
    }
    ADD_FAILURE() << "no scan header";
    return segments;
}

// Where the first scan's data starts.
std::int64_t FirstScanData(const std::string& p) { return SegmentsOf(p).back().end; }

// Where the frame header starts.
std::int64_t FrameAt(const std::string& p) {
    for (const Segment& s : SegmentsOf(p))
        if (s.marker >= 0xC0 && s.marker <= 0xC2) return s.at;
    ADD_FAILURE() << "no frame header";
    return 0;
}

// Each picture alone, between other files, back to back with the next, in a
// stored ZIP, and on a disk image of 4 KiB blocks with random bytes between
// its files, on the blocks and off them: each is found whole, once, its
// thumbnail inside it, and nothing else is found.
TEST(JpegOpenings, TodaysPicturesAreFoundWholeWhereverTheyLie) {
    const std::vector<WrittenFile>& pictures = RealWriterJpegsWithoutJfif();
    ASSERT_EQ(pictures.size(), 8u);
    const std::string lead(1000, '\x01');
    const std::string png = Png(60);
    const std::string wave = Riff("WAVE", 400);
    std::mt19937_64 rng(101);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& p = pictures[i].bytes;
        const std::string& next = pictures[(i + 1) % pictures.size()].bytes;
        SCOPED_TRACE(pictures[i].name);
        const auto n = Size(p);
        EXPECT_EQ(ScanKeys(p), (Findings{{K::Jpeg, 0, n}}));
        EXPECT_EQ(ScanKeys(lead + p + lead), (Findings{{K::Jpeg, 1000, n}}));
        EXPECT_EQ(ScanKeys(png + p + wave),
                  (Findings{{K::Png, 0, Size(png)}, {K::Jpeg, Size(png), n}, {K::Wave, Size(png) + n, Size(wave)}}));
        // A camera stores a second, full-size picture right after the first.
        EXPECT_EQ(ScanKeys(p + next), (Findings{{K::Jpeg, 0, n}, {K::Jpeg, n, Size(next)}}));
        std::vector<std::int64_t> at;
        const std::string zip = StoredZip({&p, &next}, at);
        EXPECT_EQ(ScanKeys(zip), (Findings{{K::Jpeg, at[0], n}, {K::Jpeg, at[1], Size(next)}}));
        for (const std::size_t off : {std::size_t{0}, std::size_t{513}}) {
            SCOPED_TRACE(testing::Message() << "on a disk image, " << off << " bytes into its block");
            std::string disk = RandomBytes(rng, kBlock + off);
            const auto first = Size(disk);
            disk += p;
            disk += RandomBytes(rng, kBlock - disk.size() % kBlock + off);
            const auto second = Size(disk);
            disk += next + RandomBytes(rng, 2 * kBlock - next.size() % kBlock);
            EXPECT_EQ(ScanKeys(disk), (Findings{{K::Jpeg, first, n}, {K::Jpeg, second, Size(next)}}));
        }
    }
}

// Each picture cut short, in its segments and in its data, before a PNG
// and before another such picture: the file after the cut is found whole.
// Once a scan's codes decoded, the picture is found from its head to the
// cut (a lone FF of a marker before the cut left out before a PNG, a fill
// byte before the next picture's marker), or to the start of
// the segment between two scans that the cut falls in, when a picture
// after the cut starts inside it (the data before that segment is vouched
// for by nothing after it); cut before its
// frame header it is no picture, and what it holds that is whole (its
// thumbnail) is found by itself. Nothing is found past the cut but the file.
TEST(JpegOpenings, ACutPictureEndsAtTheCutAndTheFileAfterItIsWhole) {
    const std::vector<WrittenFile>& pictures = RealWriterJpegsWithoutJfif();
    ASSERT_FALSE(pictures.empty());
    const std::string lead(1000, '\x01');
    const auto l = Size(lead);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& p = pictures[i].bytes;
        const std::int64_t data = FirstScanData(p);
        const std::int64_t frame = FrameAt(p);
        // In each segment's head, body and end (eighths of a long one, such
        // as an Exif segment holding a thumbnail), in the first scan's first
        // codes, and through its data.
        std::vector<std::int64_t> cuts;
        for (const Segment& s : SegmentsOf(p)) {
            const std::int64_t step = std::max<std::int64_t>(1, (s.end - s.at) / 8);
            for (std::int64_t cut = s.at + 1; cut < s.end; cut += cut < s.at + 4 ? 2 : step) cuts.push_back(cut);
            cuts.push_back(s.end - 1);
        }
        for (std::int64_t cut = data; cut < data + 300; cut += 23) cuts.push_back(cut);
        for (std::int64_t cut = data + 1000; cut < Size(p) - 2; cut += 3001) cuts.push_back(cut);
        for (const std::string& after : {Png(60), pictures[(i + 3) % pictures.size()].bytes}) {
            const K afterKind = after[0] == '\x89' ? K::Png : K::Jpeg;
            for (const std::int64_t cut : cuts) {
                SCOPED_TRACE(testing::Message() << pictures[i].name << ", cut at " << cut << " of " << p.size()
                                                << ", before a " << (afterKind == K::Png ? "PNG" : "JPEG"));
                const Findings found = ScanKeys(lead + p.substr(0, static_cast<std::size_t>(cut)) + after + lead);
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found.back(), (FindingKey{afterKind, l + cut, Size(after)}));
                std::int64_t end = l;
                for (std::size_t f = 0; f + 1 < found.size(); ++f) {
                    const auto& [kind, start, size] = found[f];
                    EXPECT_EQ(kind, K::Jpeg);
                    EXPECT_GE(start, end);
                    end = start + size;
                    EXPECT_LE(end, l + cut);
                }
                const bool loneFF = p[static_cast<std::size_t>(cut - 1)] == '\xFF';
                if (cut >= data + 1000) {
                    ASSERT_EQ(found.size(), 2u);
                    EXPECT_EQ(std::get<1>(found.front()), l);
                    const std::int64_t to = std::get<2>(found.front());
                    if (to != cut && to != cut - (loneFF ? 1 : 0)) {
                        EXPECT_EQ(afterKind, K::Jpeg);
                        EXPECT_LT(to, cut);
                        const auto at = static_cast<std::size_t>(to);
                        ASSERT_EQ(p.substr(at, 2), "\xFF\xC4") << "no segment between scans at " << to;
                        EXPECT_GT(to + 2 + (static_cast<std::uint8_t>(p[at + 2]) << 8 | static_cast<std::uint8_t>(p[at + 3])), cut);
                    }
                }
                if (cut <= frame) {
                    EXPECT_NE(std::get<1>(found.front()), l);
                }
            }
        }
    }
}

// A picture cut in its segments before its data, each by a byte, then a
// whole picture that the bytes of the cut segment run into: a cut two bytes
// before a segment's end makes the segment end on the whole picture's first
// segment, its Exif or JFIF segment, its tables, a comment. That picture is
// found whole; the cut one, when kept, ends where it starts.
TEST(JpegOpenings, APictureCutBeforeItsDataTakesNoneOfTheNextOne) {
    const std::vector<WrittenFile>& pictures = RealWriterJpegsWithoutJfif();
    ASSERT_FALSE(pictures.empty());
    const std::string lead(1000, '\x01');
    const auto l = Size(lead);
    std::vector<WrittenFile> next = pictures;
    next.push_back(RealWriterJpegs().front());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& p = pictures[i].bytes;
        const std::string& after = next[(i + 1) % next.size()].bytes;
        for (const Segment& s : SegmentsOf(p)) {
            for (const std::int64_t cut : {s.at + 2, s.at + 5, s.end - 2, s.end - 1}) {
                if (cut >= s.end) continue;
                SCOPED_TRACE(testing::Message() << pictures[i].name << ", cut at " << cut << " before " << next[(i + 1) % next.size()].name);
                const Findings found = ScanKeys(lead + p.substr(0, static_cast<std::size_t>(cut)) + after + lead);
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found.back(), (FindingKey{K::Jpeg, l + cut, Size(after)}));
                for (std::size_t f = 0; f + 1 < found.size(); ++f) EXPECT_LE(std::get<1>(found[f]) + std::get<2>(found[f]), l + cut);
            }
        }
    }
}

// The layouts beside those of the writers above, built from them: a phone's
// JFIF segment after its Exif segment, an XMP packet after the Exif one:
// each one finding. An Exif segment met after the frame header shows the
// cut: the picture is found up to it (between scans), or is no picture
// when none of its scans came before it.
TEST(JpegOpenings, ItsOwnSegmentsBelongToItAndThoseAfterTheFrameShowTheCut) {
    const std::string camera = RealWriterJpegsWithoutJfif().front().bytes;
    ASSERT_EQ(camera.substr(0, 4), "\xFF\xD8\xFF\xE1");
    const std::size_t exifEnd = 4 + (static_cast<std::uint8_t>(camera[4]) << 8 | static_cast<std::uint8_t>(camera[5]));
    const std::string exif = camera.substr(2, exifEnd - 2);
    const std::string jfif("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    std::string packet = "http://ns.adobe.com/xap/1.0/";
    packet += '\0';
    packet += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    ByteWriter xmp;
    xmp.U8(0xFF).U8(0xE1).U16BE(static_cast<std::uint16_t>(2 + packet.size())).Text(packet);
    const std::string body = camera.substr(exifEnd);
    // The frame header's end in the body.
    const std::vector<Segment> segments = SegmentsOf(camera);
    const auto frameHeader = std::ranges::find(segments, 0xC0, &Segment::marker);
    ASSERT_NE(frameHeader, segments.end());
    const auto frame = static_cast<std::size_t>(frameHeader->end) - exifEnd;
    const std::string progressive = RealWriterJpegsWithoutJfif()[3].bytes;
    const std::size_t secondScan = progressive.find("\xFF\xC4", static_cast<std::size_t>(FirstScanData(progressive)));
    ASSERT_NE(secondScan, std::string::npos);
    const std::string lead(1000, '\x01');
    const struct {
        const char* name;
        std::string picture;
        std::int64_t foundTo;  // -1: whole
    } cases[] = {
        {"Exif, then JFIF", "\xFF\xD8" + exif + jfif + body, -1},
        {"Exif, then XMP", "\xFF\xD8" + exif + xmp.Bytes() + body, -1},
        {"Exif between two scans", progressive.substr(0, secondScan) + exif + progressive.substr(secondScan),
         static_cast<std::int64_t>(secondScan)},
        // Cut there: no scan of it decoded, so it is no picture at all.
        {"Exif after the frame header", "\xFF\xD8" + exif + body.substr(0, frame) + exif + body.substr(frame), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t n = c.foundTo < 0 ? Size(c.picture) : c.foundTo;
        EXPECT_EQ(ScanKeys(lead + c.picture + lead), n == 0 ? Findings{} : (Findings{{K::Jpeg, 1000, n}}));
    }
}

// The other side: the first bytes of such a picture in a program, a table
// of its data or a picture's remains, and segments that chain from them,
// are no picture until a frame header and a scan whose codes decode follow.
TEST(JpegOpenings, OpeningsWithoutAFrameAndADecodedScanAreNoPicture) {
    const std::string stripped = RealWriterJpegsWithoutJfif()[5].bytes;
    ASSERT_EQ(stripped.substr(0, 4), "\xFF\xD8\xFF\xDB");
    const std::int64_t data = FirstScanData(stripped);
    std::mt19937_64 rng(7);
    const std::string noise = RandomBytes(rng, 3000);
    const std::string lead(1000, '\x01');
    const std::string zeros(3000, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an opening and noise", std::string("\xFF\xD8\xFF\xE1\x00\x10", 6) + noise},
        {"a comment opening, then noise", std::string("\xFF\xD8\xFF\xFE\x00\x04", 6) + "ab" + noise},
        {"the tables and the frame, then noise", stripped.substr(0, static_cast<std::size_t>(data) - 20) + noise},
        {"the headers, then noise for data", stripped.substr(0, static_cast<std::size_t>(data)) + noise},
        {"the headers, then zeros for data, and an end", stripped.substr(0, static_cast<std::size_t>(data)) + zeros + "\xFF\xD9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanKeys(lead + c.bytes + lead), Findings{});
    }
}

}  // namespace
}  // namespace cvc::scantest

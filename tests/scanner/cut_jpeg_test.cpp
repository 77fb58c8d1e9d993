// JPEGs cut short by the end of the source or by the files stored after
// them: found from their head over what their walk vouched for, on to where
// the cut shows; and walks from heads nested before one scan that stay linear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <tuple>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;
using K = scanner::ScanKind;
using Findings = std::vector<std::tuple<K, std::int64_t, std::int64_t>>;

std::int64_t At(const std::string& bytes, std::string_view what, std::size_t from = 0) {
    const std::size_t at = bytes.find(what, from);
    EXPECT_NE(at, std::string::npos);
    return static_cast<std::int64_t>(at);
}

std::int64_t SegmentEnd(const std::string& bytes, std::int64_t marker) {
    const auto hi = static_cast<unsigned char>(bytes[static_cast<std::size_t>(marker + 2)]);
    const auto lo = static_cast<unsigned char>(bytes[static_cast<std::size_t>(marker + 3)]);
    return marker + 2 + (hi << 8 | lo);
}

const std::string kLead(1000, '\x01');

// A picture whose Exif or Photoshop segment holds a JFIF thumbnail, cut by
// the end of the source in its scan data: the thumbnail is part of it, and
// the picture runs to the cut.
TEST(CutJpeg, ItsThumbnailStaysInsideThePictureCutByTheSource) {
    const std::string thumbnail = JfifPicture(300, "", 0, JpegCoding::Baseline, 7);
    for (const std::string& segment : {ExifThumbnailSegment(thumbnail), PhotoshopThumbnailSegment(thumbnail)}) {
        const std::string picture = JfifPicture(3000, segment, 200);
        const std::int64_t data = SegmentEnd(picture, static_cast<std::int64_t>(picture.rfind("\xFF\xDA")));
        for (const std::int64_t cut : {data + 1, data + 700, static_cast<std::int64_t>(picture.size()) - 2}) {
            SCOPED_TRACE(testing::Message() << "segment " << segment.substr(4, 4) << ", cut at " << cut);
            const Findings wanted{{K::Jpeg, static_cast<std::int64_t>(kLead.size()), cut}};
            EXPECT_EQ(ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(cut))), wanted);
        }
    }
}

// A picture cut anywhere, then a WAVE and a PNG: the picture is found from
// its head to the WAVE once its walk vouched for its frame header (the
// marker after it is there); before, it holds no picture and is dropped, and
// its thumbnail, whole or cut, is found by itself. The files after it are
// found whole. A cut right after the FF of a marker in scan data leaves that
// FF out: the WAVE's first byte after it makes no marker that may follow.
TEST(CutJpeg, ACutPictureEndsWhereTheFilesAfterItStart) {
    const std::string thumbnail = JfifPicture(40, "", 0, JpegCoding::Baseline, 9);
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    for (const JpegCoding coding : {JpegCoding::Baseline, JpegCoding::Progressive}) {
        const std::string picture = JfifPicture(400, ExifThumbnailSegment(thumbnail), 60, coding);
        const std::int64_t thumbAt = At(picture, "\xFF\xD8", 2);
        const std::int64_t thumbEnd = thumbAt + static_cast<std::int64_t>(thumbnail.size());
        const std::int64_t thumbFrameEnd = SegmentEnd(picture, At(picture, "\xFF\xC0", static_cast<std::size_t>(thumbAt)));
        const std::int64_t thumbData = SegmentEnd(picture, At(picture, "\xFF\xDA", static_cast<std::size_t>(thumbAt)));
        const std::int64_t frameEnd = SegmentEnd(picture, At(picture, coding == JpegCoding::Baseline ? "\xFF\xC0" : "\xFF\xC2",
                                                             static_cast<std::size_t>(thumbEnd)));
        const std::int64_t data = SegmentEnd(picture, At(picture, "\xFF\xDA", static_cast<std::size_t>(thumbEnd)));
        const std::int64_t lastScan = static_cast<std::int64_t>(picture.rfind("\xFF\xDA"));
        const auto lead = static_cast<std::int64_t>(kLead.size());
        const auto size = static_cast<std::int64_t>(picture.size());
        // Every byte up to the scan data and around the markers in it, every fifth in between.
        for (std::int64_t cut = 4; cut <= size;
             cut += cut < data + 40 || std::abs(cut - lastScan) < 16 || cut > size - 40 ? 1 : 5) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << (coding == JpegCoding::Baseline ? "" : ", progressive"));
            const std::string source = kLead + picture.substr(0, static_cast<std::size_t>(cut)) + wave + png + kLead;
            const bool loneFF = picture[static_cast<std::size_t>(cut - 1)] == '\xFF';
            Findings wanted;
            if (cut == static_cast<std::int64_t>(picture.size())) wanted.emplace_back(K::Jpeg, lead, cut);
            else if (cut > frameEnd) wanted.emplace_back(K::Jpeg, lead, cut - (loneFF && cut > data ? 1 : 0));
            else if (cut >= thumbEnd) wanted.emplace_back(K::Jpeg, lead + thumbAt, thumbEnd - thumbAt);
            else if (cut > thumbFrameEnd)
                wanted.emplace_back(K::Jpeg, lead + thumbAt, cut - thumbAt - (loneFF && cut > thumbData ? 1 : 0));
            wanted.emplace_back(K::Wave, lead + cut, static_cast<std::int64_t>(wave.size()));
            wanted.emplace_back(K::Png, lead + cut + static_cast<std::int64_t>(wave.size()), static_cast<std::int64_t>(png.size()));
            ASSERT_EQ(ScanKeys(source), wanted);
        }
    }
}

// A picture cut inside its scan header, then a whole picture: the bytes of
// the whole one do not pass for the rest of the header, so the cut one ends
// where the whole one starts, and that one is found whole.
TEST(CutJpeg, ACutInTheScanHeaderShowsBeforeAWholePicture) {
    const std::string whole = JfifPicture(500, "", 0, JpegCoding::Baseline, 5);
    const auto lead = static_cast<std::int64_t>(kLead.size());
    for (const JpegCoding coding : {JpegCoding::Baseline, JpegCoding::Progressive, JpegCoding::Lossless}) {
        const std::string picture = JfifPicture(400, "", 0, coding);
        const std::int64_t scan = At(picture, "\xFF\xDA");
        for (std::int64_t cut = scan + 2; cut < SegmentEnd(picture, scan); ++cut) {
            SCOPED_TRACE(testing::Message() << "coding " << static_cast<int>(coding) << ", cut at " << cut);
            const Findings wanted{{K::Jpeg, lead, cut}, {K::Jpeg, lead + cut, static_cast<std::int64_t>(whole.size())}};
            ASSERT_EQ(ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(cut)) + whole + kLead), wanted);
        }
    }
}

// The scan header's checks, on both sides: the headers writers make pass
// (the picture is found whole); each broken field ends the picture, cut,
// where the header's length says it ends.
TEST(CutJpeg, ScanHeadersWritersMakePassAndBrokenOnesEndThePicture) {
    struct Case {
        const char* what;
        JpegCoding coding;
        std::string header;
        bool whole;
    };
    const auto header = [](int count, const std::vector<int>& selectors, int first, int last, int approximation) {
        ByteWriter w;
        w.U8(0xFF).U8(0xDA).U16BE(static_cast<std::uint16_t>(6 + 2 * selectors.size())).U8(static_cast<std::uint8_t>(count));
        for (int s : selectors) w.U8(static_cast<std::uint8_t>(s)).U8(0);
        return w.U8(static_cast<std::uint8_t>(first)).U8(static_cast<std::uint8_t>(last)).U8(static_cast<std::uint8_t>(approximation)).Bytes();
    };
    using C = JpegCoding;
    const std::vector<Case> cases{
        {"baseline, three components", C::Baseline, header(3, {1, 2, 3}, 0, 63, 0), true},
        {"baseline, one component", C::Baseline, header(1, {2}, 0, 63, 0), true},
        {"progressive dc, first pass", C::Progressive, header(3, {1, 2, 3}, 0, 0, 0x01), true},
        {"progressive ac, first pass", C::Progressive, header(1, {1}, 1, 5, 0x02), true},
        {"progressive ac, refinement", C::Progressive, header(1, {3}, 6, 63, 0x21), true},
        {"progressive, 13 bits", C::Progressive, header(1, {1}, 1, 63, 0xDD), true},
        {"lossless, predictor 7", C::Lossless, header(3, {1, 2, 3}, 7, 0, 0x0F), true},
        {"no component", C::Baseline, header(0, {}, 0, 63, 0), false},
        {"five components", C::Baseline, header(5, {1, 2, 3, 1, 2}, 0, 63, 0), false},
        {"length of another count", C::Baseline, header(2, {1, 2, 3}, 0, 63, 0), false},
        {"component the frame lacks", C::Baseline, header(2, {1, 4}, 0, 63, 0), false},
        {"baseline of part of the band", C::Baseline, header(3, {1, 2, 3}, 0, 62, 0), false},
        {"baseline with approximation", C::Baseline, header(3, {1, 2, 3}, 0, 63, 0x01), false},
        {"progressive dc with ac", C::Progressive, header(3, {1, 2, 3}, 0, 5, 0), false},
        {"progressive band backwards", C::Progressive, header(1, {1}, 9, 8, 0), false},
        {"progressive band past 63", C::Progressive, header(1, {1}, 1, 64, 0), false},
        {"progressive, 14 bits", C::Progressive, header(1, {1}, 1, 63, 0xE0), false},
        {"lossless predictor 0", C::Lossless, header(3, {1, 2, 3}, 0, 0, 0), false},
        {"lossless predictor 8", C::Lossless, header(3, {1, 2, 3}, 8, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = JfifHead("", c.coding);
        const std::string picture = head + c.header + JpegCodedData(300) + "\xFF\xD9" + kLead;
        const auto d = DetectAt(picture, D::Jpeg, 0);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->openEnded, !c.whole);
        EXPECT_EQ(d->size, c.whole ? static_cast<std::int64_t>(picture.size() - kLead.size())
                                   : SegmentEnd(picture, static_cast<std::int64_t>(head.size())));
    }
}

// Heads whose APP0 segments all lead to one long scan: the scan's data is
// read once for all of their walks, and the memo changes no finding. The
// scan itself finds the first head's picture, cut by the source, which
// holds the other heads.
TEST(CutJpeg, HeadsLeadingToOneScanReadItOnce) {
    constexpr std::size_t kHeads = 500;
    const std::string source = JpegHeadsBeforeOneScan(kHeads, 4 << 20);
    const Walked walked = WalkCandidates(source, D::Jpeg, true);
    ASSERT_EQ(walked.results.size(), kHeads);
    for (std::size_t k = 0; k < kHeads; ++k) {
        ASSERT_TRUE(walked.results[k].second) << "head " << k;
        EXPECT_EQ(walked.results[k].second->start, static_cast<std::int64_t>(20 * k));
        EXPECT_EQ(walked.results[k].second->size, static_cast<std::int64_t>(source.size() - 20 * k));
        EXPECT_TRUE(walked.results[k].second->openEnded);
    }
    // Each walk reads its head, three segments and the memo's answer.
    EXPECT_LT(walked.reads, static_cast<std::int64_t>(20 * kHeads));

    const std::string small = JpegHeadsBeforeOneScan(60, 5000) + "\xFF\xD8" + JpegHeadsBeforeOneScan(40, 3000);
    const Walked with = WalkCandidates(small, D::Jpeg, true);
    const Walked without = WalkCandidates(small, D::Jpeg, false);
    ASSERT_EQ(with.results.size(), without.results.size());
    for (std::size_t k = 0; k < with.results.size(); ++k) {
        ASSERT_EQ(with.results[k].second.has_value(), without.results[k].second.has_value()) << "head " << k;
        if (!with.results[k].second) continue;
        EXPECT_EQ(with.results[k].second->size, without.results[k].second->size) << "head " << k;
        EXPECT_EQ(with.results[k].second->vouched, without.results[k].second->vouched) << "head " << k;
    }

    const std::string scanned = JpegHeadsBeforeOneScan(60, 5000);
    const Findings wanted{{K::Jpeg, 0, static_cast<std::int64_t>(scanned.size())}};
    EXPECT_EQ(ScanKeys(scanned), wanted);
}

}  // namespace
}  // namespace cvc::scantest

// JPEGs cut short by the end of the source or by the files stored after
// them: found from their head over what their walk vouched for, on to where
// the cut shows; and walks from heads nested before one scan that stay linear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <tuple>

#include "scanner/real_writers.h"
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

// Where the first pair of bytes that may stand for a marker lies in `bytes`:
// an FF followed by neither a stuffed 00 nor another FF.
std::size_t FirstMarkerPair(const std::string& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\xFF' && bytes[i + 1] != '\0' && bytes[i + 1] != '\xFF') return i;
    return std::string::npos;
}

// Files whose bytes hold, before any other marker-like pair, one of the
// markers that may follow a scan's data: a GIF of web-palette colours
// (FF CC), a 16-bit WAVE whose first samples are -1 and -2 (FF FE), PNGs
// whose compressed data holds a Huffman table, a restart interval, an
// application segment or a comment that check nothing.
std::vector<std::pair<std::string, std::string>> FilesHoldingMarkersAfterScans() {
    std::string gif = Gif();
    gif.replace(13, 6, "\xFF\xCC\x99\xFF\xCC\x66");
    ByteWriter wave;
    wave.Text("RIFF").U32(36 + 64).Text("WAVEfmt ").U32(16).U16(1).U16(1).U32(44100).U32(88200).U16(2).U16(16);
    wave.Text("data").U32(64).U16(0xFFFF).U16(0xFFFE);
    for (int i = 0; i < 30; ++i) wave.U16(static_cast<std::uint16_t>(i * 37));
    const auto png = [](const std::string& data) {
        ByteWriter h;
        h.U32BE(48).U32BE(48).U8(8).U8(6).U8(0).U8(0).U8(0);
        return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", h.Bytes()) + PngChunk("IDAT", data) + PngChunk("IEND", "");
    };
    return {
        {"gif, web palette", gif},
        {"wave, 16 bits", wave.Bytes()},
        {"png, a Huffman table", png(std::string("\x78\x01\xFF\xC4\x00\x30\x11\x02", 8) + std::string(60, '\x21'))},
        {"png, a restart interval", png(std::string("\x78\x01\xFF\xDD\x00\x06\x00\x10", 8) + std::string(60, '\x21'))},
        {"png, an application segment", png(std::string("\x78\x01\xFF\xE1\x00\x06\x41\x42\x43\x44\xFF\xFE\x00\x02", 14) +
                                            std::string(60, '\x21'))},
        {"png, a comment", png(std::string("\x78\x01\xFF\xFE\x00\x05\x61\x62\x63", 9) + std::string(60, '\x21'))},
    };
}

// A picture cut in its scan data, then a file whose bytes hold a marker that
// may follow a scan before any other: that marker vouches for nothing, so
// the picture ends where the file starts and the file is found whole. The
// pictures are laid out as cjpeg writes them (their data decoding with the
// standard tables, with and without restart intervals) and as the older
// builders write them.
TEST(CutJpeg, AMarkerThatMayFollowAScanVouchesForNothingAfterTheCut) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::vector<std::pair<const char*, std::string>> pictures{
        {"cjpeg 4:2:0", CjpegPicture(40, false, 0, 3)},
        {"cjpeg grey, restarts", CjpegPicture(40, true, 4, 4)},
        {"builder, progressive", JfifPicture(1500, "", 0, JpegCoding::Progressive)},
    };
    for (const auto& [fileName, file] : FilesHoldingMarkersAfterScans()) {
        const std::size_t pair = FirstMarkerPair(file);
        ASSERT_NE(pair, std::string::npos) << fileName;
        ASSERT_TRUE(std::string("\xC4\xCC\xDD\xE1\xFE", 5).find(file[pair + 1]) != std::string::npos) << fileName;
        for (const auto& [pictureName, picture] : pictures) {
            const std::int64_t data = SegmentEnd(picture, At(picture, "\xFF\xDA"));
            const auto size = static_cast<std::int64_t>(picture.size());
            for (std::int64_t cut = data + 1; cut < size - 2; cut += 97) {
                SCOPED_TRACE(testing::Message() << pictureName << ", cut at " << cut << ", then " << fileName);
                const bool loneFF = picture[static_cast<std::size_t>(cut - 1)] == '\xFF';
                const Findings wanted{{K::Jpeg, lead, cut - (loneFF ? 1 : 0)},
                                      {file[0] == 'G' ? K::Gif : file[0] == 'R' ? K::Wave : K::Png, lead + cut,
                                       static_cast<std::int64_t>(file.size())}};
                ASSERT_EQ(ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(cut)) + file + kLead), wanted);
            }
        }
    }
}

// What checks after a scan's data vouches for it: a Huffman table whose
// counts fill its length, a scan header that fits the frame, restart
// markers in turn. A table whose fields break shows the cut where its length
// says it ends, and a later file found inside what the walk did not vouch
// for ends the picture.
TEST(CutJpeg, TablesBetweenScansVouchWhenTheirFieldsFillTheirLength) {
    const std::string head = CjpegHead(8);
    const std::string codes = JpegBaselineCodes(8, 4, false, 9);
    const std::string second = JpegScanHeader(1, 0, 63, 0) + JpegBaselineCodes(8, 1, true, 5);
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::string table = JpegStandardTablesSegment();
    const std::string png = Png(30);
    std::string broken = table;
    broken[4] = '\x22';  // a class of 2
    const std::int64_t stop = lead + static_cast<std::int64_t>(head.size() + codes.size());
    // Vouched: a PNG inside the second scan's data after the cut ends the picture there.
    const std::string cutSecond = head + codes + table + second.substr(0, 40);
    const auto cutSecondSize = static_cast<std::int64_t>(cutSecond.size());
    EXPECT_EQ(ScanKeys(kLead + cutSecond + png), (Findings{{K::Jpeg, lead, cutSecondSize},
                                                           {K::Png, lead + cutSecondSize, static_cast<std::int64_t>(png.size())}}));
    // A broken table: the picture is searched from its scan header on, and
    // shows its cut at the table's stated end when nothing is found.
    const std::string cutAtBroken = head + codes + broken + std::string(3000, '\x01');
    const std::int64_t brokenEnd = stop + static_cast<std::int64_t>(table.size());
    EXPECT_EQ(ScanKeys(kLead + cutAtBroken), (Findings{{K::Jpeg, lead, brokenEnd - lead}}));
    const auto detected = DetectAt(kLead + cutAtBroken, D::Jpeg, lead);
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(detected->vouched, lead + At(head, "\xFF\xDA"));
    // The whole picture with that table between its scans ends at its end
    // marker, as no later file cuts it, and is not open-ended.
    const std::string whole = head + codes + table + second + "\xFF\xD9";
    const auto found = DetectAt(whole, D::Jpeg, 0);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->openEnded);
    EXPECT_EQ(found->size, static_cast<std::int64_t>(whole.size()));
}

// A Motion JPEG frame (the standard tables assumed, no frame header) cut
// short, and a thumbnail cut inside its scan data, each followed by a file
// that holds a marker that may follow a scan: the file is found whole.
TEST(CutJpeg, AFrameAndAThumbnailCutShortLeaveTheFileAfterThemWhole) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    for (const auto& [fileName, file] : FilesHoldingMarkersAfterScans()) {
        const K kind = file[0] == 'G' ? K::Gif : file[0] == 'R' ? K::Wave : K::Png;
        const auto fileSize = static_cast<std::int64_t>(file.size());
        SCOPED_TRACE(fileName);
        const std::string frame = Jpeg(600);
        ASSERT_EQ(ScanKeys(kLead + frame.substr(0, 300) + file + kLead),
                  (Findings{{K::Jpeg, lead, 300}, {kind, lead + 300, fileSize}}));
        // The thumbnail lies in the picture's Exif segment: cut inside it,
        // the picture holds no frame header and is dropped, the thumbnail
        // runs to the cut.
        const std::string thumbnail = CjpegPicture(20, false, 0, 6);
        const std::string picture = CjpegPicture(30, false, 0, 2, ExifThumbnailSegment(thumbnail));
        const std::int64_t thumbAt = At(picture, "\xFF\xD8", 2);
        const std::int64_t cut = thumbAt + static_cast<std::int64_t>(thumbnail.size()) - 200;
        const bool loneFF = picture[static_cast<std::size_t>(cut - 1)] == '\xFF';
        ASSERT_EQ(ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(cut)) + file + kLead),
                  (Findings{{K::Jpeg, lead + thumbAt, cut - thumbAt - (loneFF ? 1 : 0)}, {kind, lead + cut, fileSize}}));
    }
}

// A JFIF header template in a program (netpbm's ppmtompeg holds one: the
// segments up to the scan header, the standard tables, no picture), followed
// by the program's code or by the zero bytes of its data: neither is taken
// for the picture's data. Code breaks the scan's codes (or its data ends
// at a marker inside a unit of blocks), and zero bytes read as blocks that
// never end before their 64th coefficient, which nothing after them
// vouches for. The picture is found as its header, or to the code's first
// marker at most, and the file after it whole.
TEST(CutJpeg, AHeaderTemplateInAProgramTakesNoneOfItsBytes) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::string header = CjpegHead(300);
    const auto headerSize = static_cast<std::int64_t>(header.size());
    // x86-64 code: prologues, calls through registers and memory, jumps
    // through a register (FF E0 reads as an application segment), returns.
    std::string code;
    for (int i = 0; i < 40; ++i) {
        code += std::string("\x55\x48\x89\xE5\x48\x83\xEC\x20\x89\x7D\xEC\x48\x8B\x45\xEC", 15);
        code += std::string("\xFF\x15\x10\x20\x00\x00\x48\x85\xC0\x74\x05\xFF\xD0\xFF\xE0\x00\x08", 17);
        code += std::string("\x41\x54\x53\x0F\xAF\xC1\xC9\xC3\x90\x66\x0F\x1F\x44\x00\x00", 15);
        code[code.size() - 3] = static_cast<char>(i);
    }
    const std::string png = Png(40);
    const std::int64_t firstPair = static_cast<std::int64_t>(FirstMarkerPair(code));
    const auto found = ScanKeys(kLead + header + code + png);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::get<1>(found[0]), lead);
    EXPECT_LE(std::get<2>(found[0]), headerSize + firstPair);
    EXPECT_EQ(found[1], (FindingKey{K::Png, lead + headerSize + static_cast<std::int64_t>(code.size()),
                                    static_cast<std::int64_t>(png.size())}));
    const std::string zeros(20000, '\0');
    EXPECT_EQ(ScanKeys(kLead + header + zeros + code + kLead), (Findings{{K::Jpeg, lead, headerSize}}));
}

// The other side of those checks: whole pictures as writers lay them out
// decode (4:2:0, grey, restart intervals, a thumbnail, and the densest
// blocks a picture of noise at the highest quality gives) and are found
// whole; such a picture cut by the end of the source keeps its data, and
// zero bytes after the cut do not make it filler once restart markers in
// turn vouched for it.
TEST(CutJpeg, PicturesOfRealLayoutsDecodeAndStayWhole) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::vector<std::pair<const char*, std::string>> pictures{
        {"4:2:0", CjpegPicture(50)},
        {"grey", CjpegPicture(50, true)},
        {"restarts every unit", CjpegPicture(50, false, 1, 7)},
        {"restarts every 3 units, grey", CjpegPicture(50, true, 3, 8)},
        {"thumbnail", CjpegPicture(50, false, 0, 9, ExifThumbnailSegment(CjpegPicture(4, false, 0, 2)))},
        {"one unit", CjpegPicture(1)},
        {"dense blocks", CjpegPicture(20, false, 0, 4, "", true)},
    };
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        const auto size = static_cast<std::int64_t>(picture.size());
        EXPECT_EQ(ScanKeys(kLead + picture + kLead), (Findings{{K::Jpeg, lead, size}}));
        const auto exact = DetectAt(picture, D::Jpeg, 0);
        ASSERT_TRUE(exact.has_value());
        EXPECT_FALSE(exact->openEnded);
        EXPECT_EQ(exact->size, size);
        EXPECT_EQ(ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(size - 100))),
                  (Findings{{K::Jpeg, lead, size - 100}}));
    }
}

// Heads nested in a chain of comments, each holding a frame header whose
// walk goes over the rest of the chain: each walk vouches for its frame
// header alone, so the scan walks every head, and the chains the walks went
// over are remembered: the work stays linear, and the memo changes no finding.
TEST(CutJpeg, FramedHeadsOverOneChainOfCommentsReadItOnce) {
    constexpr std::size_t kHeads = 400;
    const std::string source = JpegFramedHeadsInComments(kHeads, 4000);
    const Walked with = WalkCandidates(source, D::Jpeg, true);
    const Walked without = WalkCandidates(source, D::Jpeg, false);
    ASSERT_EQ(with.results.size(), kHeads);
    ASSERT_EQ(without.results.size(), kHeads);
    for (std::size_t k = 0; k < kHeads; ++k) {
        ASSERT_TRUE(with.results[k].second.has_value()) << "head " << k;
        ASSERT_TRUE(without.results[k].second.has_value()) << "head " << k;
        EXPECT_EQ(with.results[k].second->size, without.results[k].second->size) << "head " << k;
        EXPECT_EQ(with.results[k].second->vouched, without.results[k].second->vouched) << "head " << k;
        EXPECT_EQ(with.results[k].second->size, static_cast<std::int64_t>(source.size() - 3) - with.results[k].first);
    }
    EXPECT_LT(with.reads, without.reads / 20);
    EXPECT_EQ(ScanKeys(source).size(), kHeads);
}

// A 16-bit WAVE whose sound begins with the bytes `first` (a marker-like
// pair), and a PNG whose compressed data does, both written as their
// writers lay them out; `at` puts the PNG's pair that many bytes into the file.
std::string SoundOpeningWith(std::string_view first) {
    ByteWriter w;
    w.Text("RIFF").U32(36 + 64).Text("WAVEfmt ").U32(16).U16(1).U16(1).U32(44100).U32(88200).U16(2).U16(16);
    w.Text("data").U32(64).Text(first);
    for (std::size_t i = first.size(); i < 64; i += 2) w.U16(static_cast<std::uint16_t>(i * 37));
    return w.Bytes();
}
std::string PngHolding(std::string_view pair, std::size_t at = 43) {
    ByteWriter h;
    h.U32BE(48).U32BE(48).U8(8).U8(6).U8(0).U8(0).U8(0);
    const std::string head = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", h.Bytes());
    std::string data = std::string("\x78\x01", 2) + std::string(at - head.size() - 8 - 2, '\x21') + std::string(pair);
    data += std::string(80, '\x23');
    return head + PngChunk("IDAT", data) + PngChunk("IEND", "");
}

// A picture cut in its scan data, or in the last bytes of its last scan
// header, then a file whose bytes hold, before any other marker, an end of
// image or a restart marker: neither vouches for the picture through that
// file, which is found whole. A file whose first byte passes for the
// header's last one (a progressive scan's approximation takes any byte
// whose halves are 13 at most, 0x89 or 'R') starts inside the header and
// ends the picture all the same. A restart marker is no marker of a
// picture whose header set no restart interval, however far into the file
// it lies; in one that set it, a file found anywhere in the interval it
// closes ends the picture, also one that starts more than 4 KiB before it.
TEST(CutJpeg, AnEndOrRestartMarkerInTheFileAfterTheCutVouchesForNothing) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    struct File {
        const char* name;
        std::string bytes;
        bool far = false;
    };
    const std::vector<File> files{
        {"wave opening with FF D0", SoundOpeningWith(std::string("\xFF\xD0\x10\x20", 4))},
        {"wave opening with FF D9", SoundOpeningWith(std::string("\xFF\xD9\x10\x20", 4))},
        {"png holding FF D9", PngHolding("\xFF\xD9")},
        {"png holding FF D0", PngHolding("\xFF\xD0")},
        {"png holding FF D9 far in", PngHolding("\xFF\xD9", 3000)},
        {"png holding FF D0 past 4 KiB", PngHolding("\xFF\xD0", 6000), true},
    };
    struct Picture {
        const char* name;
        std::string bytes;
        bool restartInterval = false;
    };
    const std::vector<Picture> pictures{
        {"cjpeg", CjpegPicture(60, false, 0, 3)},
        {"cjpeg grey", CjpegPicture(60, true, 0, 4)},
        {"cjpeg, restart interval", CjpegPicture(60, false, 4, 5), true},
        {"builder, progressive", JfifPicture(1500, "", 0, JpegCoding::Progressive)},
    };
    for (const File& file : files) {
        ASSERT_EQ(file.bytes.substr(FirstMarkerPair(file.bytes), 1), "\xFF") << file.name;
        const K kind = file.bytes[0] == 'R' ? K::Wave : K::Png;
        for (const Picture& picture : pictures) {
            const std::int64_t data = SegmentEnd(picture.bytes, At(picture.bytes, "\xFF\xDA"));
            const auto lastScan = static_cast<std::int64_t>(picture.bytes.rfind("\xFF\xDA"));
            const auto size = static_cast<std::int64_t>(picture.bytes.size());
            std::vector<std::int64_t> cuts;
            for (std::int64_t cut = lastScan + 2; cut < SegmentEnd(picture.bytes, lastScan); ++cut) cuts.push_back(cut);
            for (std::int64_t cut = data - 3; cut < size - 2; cut += 53) cuts.push_back(cut);
            for (const std::int64_t cut : cuts) {
                SCOPED_TRACE(testing::Message() << picture.name << ", cut at " << cut << ", then " << file.name);
                const std::string source = kLead + picture.bytes.substr(0, static_cast<std::size_t>(cut)) + file.bytes + kLead;
                const auto found = ScanKeys(source);
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found.back(), (FindingKey{kind, lead + cut, static_cast<std::int64_t>(file.bytes.size())}));
                EXPECT_LE(std::get<1>(found.front()) + std::get<2>(found.front()), lead + cut);
            }
        }
    }
}

// The other side: whole pictures whose last bytes of scan data hold the
// signature of a file whose head does not check there (with restart
// markers of the picture's restart interval around it, or none) are found
// whole, not cut.
TEST(CutJpeg, WholePicturesWithSignaturesInTheirLastDataStayWhole) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    for (const std::string_view planted : {"RIFF", "\x89PNG", "BM", "GIF8", "\x11\xAF", "MThd"}) {
        for (const std::size_t restarts : {0, 2}) {
            std::string picture = CjpegPicture(40, false, restarts, 8);
            std::size_t at = picture.size() - 30;
            while (picture[at - 1] == '\xFF') --at;  // not between a marker's two bytes
            picture.insert(at, planted);
            SCOPED_TRACE(testing::Message() << planted.substr(0, 4) << ", restarts " << restarts);
            const auto d = DetectAt(picture + kLead, D::Jpeg, 0);
            ASSERT_TRUE(d.has_value());
            EXPECT_FALSE(d->openEnded);
            EXPECT_EQ(d->size, static_cast<std::int64_t>(picture.size()));
            EXPECT_EQ(ScanKeys(kLead + picture + kLead), (Findings{{K::Jpeg, lead, static_cast<std::int64_t>(picture.size())}}));
        }
    }
}

// A picture cut anywhere in its segments before its data, then a whole
// picture: the bytes of the whole one fill the cut segment, and its JFIF
// segment, or its frame header, met again shows the cut; so does the start
// of the whole one inside an application segment (an XMP packet here, long
// enough to reach over the whole one's tables and headers) when no end of
// image follows it there. The whole one is found whole; the cut one, when
// kept, ends where it starts. A JFIF extension segment (JFXX), and a
// thumbnail inside an Exif segment, with its own JFIF segment and its end,
// are no second picture: those pictures are one finding.
TEST(CutJpeg, ASecondJfifSegmentOrFrameHeaderShowsTheCut) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    ByteWriter jfxx;
    jfxx.U8(0xFF).U8(0xE0).U16BE(2 + 6 + 4).Text("JFXX").U8(0).U8(0x13).U8(1).U8(1).U8(0x55).U8(0x66);
    const std::string comment = std::string("\xFF\xFE\x00\x0B", 4) + "a comment";
    std::string packet = "http://ns.adobe.com/xap/1.0/";
    packet += '\0';
    packet += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    packet += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>\n";
    packet += std::string(600, ' ') + "\n<?xpacket end=\"w\"?>";
    ByteWriter xmp;
    xmp.U8(0xFF).U8(0xE1).U16BE(static_cast<std::uint16_t>(2 + packet.size())).Text(packet);
    const std::string cut = CjpegPicture(12, false, 2, 3, jfxx.Bytes() + comment + xmp.Bytes());
    const std::string whole = CjpegPicture(12, false, 0, 9);
    const auto wholeSize = static_cast<std::int64_t>(whole.size());
    const std::int64_t data = SegmentEnd(cut, At(cut, "\xFF\xDA"));
    for (std::int64_t at = 4; at < data; ++at) {
        SCOPED_TRACE(testing::Message() << "cut at " << at);
        const auto found = ScanKeys(kLead + cut.substr(0, static_cast<std::size_t>(at)) + whole + kLead);
        ASSERT_FALSE(found.empty());
        ASSERT_EQ(found.back(), (FindingKey{K::Jpeg, lead + at, wholeSize}));
        if (found.size() > 1) {
            EXPECT_EQ(found.front(), (FindingKey{K::Jpeg, lead, at}));
        }
        EXPECT_LE(found.size(), 2u);
    }
    const std::string thumbnail = CjpegPicture(4, false, 0, 2);
    for (const std::string& picture : {cut, CjpegPicture(30, false, 0, 3, ExifThumbnailSegment(thumbnail) + jfxx.Bytes())}) {
        EXPECT_EQ(ScanKeys(kLead + picture + kLead), (Findings{{K::Jpeg, lead, static_cast<std::int64_t>(picture.size())}}));
    }
}

// A picture cut inside a Huffman table, then a file whose bytes put an end
// of image where the table's length says it ends: no scan came before it,
// so it ends no picture, and the file is found whole.
TEST(CutJpeg, AnEndOfImageBeforeAnyScanEndsNoPicture) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::string picture = CjpegPicture(30, false, 0, 3);
    const std::int64_t table = static_cast<std::int64_t>(picture.rfind("\xFF\xC4"));
    const std::int64_t tableEnd = SegmentEnd(picture, table);
    for (const std::int64_t cut : {table + 40, table + 90, tableEnd - 60}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        const std::string png = PngHolding("\xFF\xD9", static_cast<std::size_t>(tableEnd - cut));
        const auto found = ScanKeys(kLead + picture.substr(0, static_cast<std::size_t>(cut)) + png + kLead);
        EXPECT_EQ(found, (Findings{{K::Jpeg, lead, cut}, {K::Png, lead + cut, static_cast<std::int64_t>(png.size())}}));
    }
}


// A cjpeg picture with comments of wrjpgcom before its frame header, long
// enough to put that header `at` bytes into it (wrjpgcom writes a comment
// of less than 65,000 bytes: a second one takes the rest).
std::string PictureWithItsFrameAt(std::size_t at) {
    const std::string cjpeg = "convert -seed 3 -size 120x90 plasma:fractal ppm:- | cjpeg -optimize -quality 60";
    const std::string plain = WrittenBy(cjpeg + " > out.bin");
    const std::size_t frame = plain.find("\xFF\xC0");
    if (frame == std::string::npos || frame + 4 > at) return {};
    std::string command = cjpeg;
    for (std::size_t left = at - frame; left > 0;) {
        const std::size_t text = left > 64004 ? std::min<std::size_t>(64000, left - 100) : left - 4;
        command += " | wrjpgcom -comment \"$(printf '%0" + std::to_string(text) + "d' 0)\"";
        left -= text + 4;
    }
    return WrittenBy(command + " > out.bin");
}

// A picture cut right after a segment's marker, or after the first byte of
// its length, then a picture whose start of image (FF D8) completes that
// length: FF D8 states 65,496 bytes, a first byte of 0 and FF 255. The
// second picture's comments put its frame header where the cut segment then
// says it ends, so that the first one's walk would go on in it. A start of
// image in any segment's length shows the cut: the second picture is found
// whole, and the first, when kept, ends where it starts. Real writers'
// pictures cut in each segment before their data, and ImageMagick's rose.
TEST(CutJpeg, AStartOfImageInASegmentsLengthShowsTheCut) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::string afterMarker = PictureWithItsFrameAt(65496);
    const std::string afterFirstByte = PictureWithItsFrameAt(254);
    ASSERT_EQ(afterMarker.substr(65496, 2), "\xFF\xC0");
    ASSERT_EQ(afterFirstByte.substr(254, 2), "\xFF\xC0");
    std::vector<WrittenFile> pictures = RealWriterJpegs();
    pictures.push_back({"convert rose:", K::Jpeg, WrittenBy("convert rose: jpeg:out.bin")});
    for (const WrittenFile& picture : pictures) {
        const std::string& p = picture.bytes;
        for (std::int64_t q = 2; p.substr(static_cast<std::size_t>(q), 2) != "\xFF\xDA"; q = SegmentEnd(p, q)) {
            ASSERT_LT(q + 4, static_cast<std::int64_t>(p.size())) << picture.name;
            for (const std::int64_t cut : {q + 2, q + 3}) {
                if (cut == q + 3 && p[static_cast<std::size_t>(q + 2)] != '\0') continue;
                const std::string& next = cut == q + 2 ? afterMarker : afterFirstByte;
                SCOPED_TRACE(testing::Message() << picture.name << ", cut at " << cut);
                const auto found = ScanKeys(kLead + p.substr(0, static_cast<std::size_t>(cut)) + next + kLead);
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found.back(), (FindingKey{K::Jpeg, lead + cut, static_cast<std::int64_t>(next.size())}));
                if (found.size() > 1) {
                    EXPECT_EQ(found.front(), (FindingKey{K::Jpeg, lead, cut}));
                }
                EXPECT_LE(found.size(), 2u);
            }
        }
    }
}

// The other side: a start of image in an application segment's body that
// a thumbnail holds whole. A cjpeg thumbnail in an Exif segment (APP1)
// after its TIFF header, in a Photoshop segment (APP13), and one that
// starts right after a segment's length (APP2 here), as near to it as a
// thumbnail may lie: each picture is one finding, alone and before another.
TEST(CutJpeg, AThumbnailRightAfterASegmentsLengthStaysInsideThePicture) {
    const auto lead = static_cast<std::int64_t>(kLead.size());
    const std::string thumbnail = WrittenBy("convert -seed 5 -size 32x24 plasma:fractal ppm:- | cjpeg -optimize > out.bin");
    ByteWriter bare;
    bare.U8(0xFF).U8(0xE2).U16BE(static_cast<std::uint16_t>(2 + thumbnail.size())).Text(thumbnail);
    const std::string after = RealWriterJpegs().front().bytes;
    for (const std::string& segment :
         {ExifThumbnailSegment(thumbnail), PhotoshopThumbnailSegment(thumbnail), bare.Bytes()}) {
        const std::string picture = CjpegPicture(30, false, 0, 3, segment);
        const auto size = static_cast<std::int64_t>(picture.size());
        SCOPED_TRACE(testing::Message() << "segment " << std::hex << static_cast<int>(static_cast<std::uint8_t>(segment[1])));
        EXPECT_EQ(ScanKeys(kLead + picture + kLead), (Findings{{K::Jpeg, lead, size}}));
        EXPECT_EQ(ScanKeys(kLead + picture + after),
                  (Findings{{K::Jpeg, lead, size}, {K::Jpeg, lead + size, static_cast<std::int64_t>(after.size())}}));
    }
}

}  // namespace
}  // namespace cvc::scantest

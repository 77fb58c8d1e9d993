// Bitmaps and MP3s cut where nothing checks their bytes, followed by other files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "scanner/cut_records_support.h"

namespace cvc::scantest {
namespace {

// Nothing checks a bitmap's pixels (its palette's entries check by their
// zero byte) nor an MP3's last frame: a cut there,
// followed by other files, ended the file at its stated size or its last
// frame's end, over the files after the cut. The first file the scan finds
// in them ends it now (an MP3 cut in a frame's head, its sync byte and up to
// two more kept), and the files after are whole; whole, each stays whole.
TEST(CutRecords, BitmapPixelsAndMp3LastFrameEndAtTheFileAfterACut) {
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    std::vector<std::size_t> frames;
    const std::string mp3 = LameMp3(60, frames);
    const std::string bmp = EditorBmp();
    const std::string paletted = EditorPaletteBmp();
    struct Case {
        K kind;
        const std::string& bytes;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {K::Bmp, bmp, {54, 60, 1500, 3000, 3053}},
        // Cut in its palette (in an entry's colour, at an entry's end) or pixels.
        {K::Bmp, paletted, {54 + 40 + 2, 54 + 400 + 3, 54 + 1020, 54 + 1024 + 500}},
        {K::Mpeg, mp3,
         {frames[30], frames[30] + 1, frames[30] + 2, frames[30] + 3, frames[30] + 4, frames[40] + 100,
          frames[49] + 207, frames[59] + 1}},
    };
    for (const Case& c : cases) {
        for (const std::size_t cut : c.cuts) {
            SCOPED_TRACE(testing::Message() << scanner::InfoOf(c.kind).extension << " cut at " << cut);
            const std::vector<Finding> found = Scan(folder, c.bytes.substr(0, cut) + wave + png);
            ASSERT_EQ(found.size(), 3u);
            EXPECT_EQ(std::get<0>(found[0]), c.kind);
            EXPECT_EQ(std::get<1>(found[0]), 0);
            EXPECT_LE(std::get<2>(found[0]), n(cut));
            EXPECT_GE(std::get<2>(found[0]), n(cut) - 3);
            EXPECT_EQ(found[1], Finding(K::Wave, n(cut), n(wave.size())));
            EXPECT_EQ(found[2], Finding(K::Png, n(cut + wave.size()), n(png.size())));
        }
        EXPECT_EQ(Scan(folder, c.bytes + wave),
                  (std::vector<Finding>{{c.kind, 0, n(c.bytes.size())}, {K::Wave, n(c.bytes.size()), n(wave.size())}}));
    }
}

// A bitmap vouches for its header up to its coding field only: the image
// size, resolutions and colour counts after it, its palette and its pixels
// hold any bytes. Cut in any of them, the file after the cut is found
// whole (an icon after the header's last fields, a small bitmap whose
// header reads as palette entries); a metafile, whose head lies 40 bytes
// before its signature, does not overlap it, even after a cut before the
// coding (the metafile's type there does not code pixels of that depth).
TEST(CutRecords, BitmapCutInItsHeaderOrPaletteEndsAtTheFileAfter) {
    testkit::TempFolder folder;
    const std::string bmp = EditorBmp();
    const std::string paletted = EditorPaletteBmp();
    const struct {
        const char* what;
        const std::string& file;
        std::vector<std::size_t> cuts;
        std::string next;
        K kind;
    } cases[] = {
        {"after the coding, an icon", bmp, Positions(34, 54), IconPng(16), K::Png},
        {"in the palette, a small bitmap", paletted, Positions(54, 54 + 1024, 3), SmallBmp(), K::Bmp},
        {"in the header or palette, a metafile", paletted, Positions(14, 54 + 1024, 5), InkscapeEmf(), K::Emf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PairsFound found = ScanPairs(folder, c.file, c.cuts, c.next, c.kind);
        EXPECT_EQ(found.lost, 0);
        EXPECT_FALSE(found.overlap);
    }
    // A bitmap of 16 colours cut just before its coding: the metafile's type
    // reads as 8-bit run-length coding, which 4 bits cannot have, and the
    // bitmap is dropped.
    ByteWriter colours16;
    colours16.Text("BM").U32(54 + 64 + 500).U32(0).U32(54 + 64).U32(40).I32(40).I32(25).U16(1).U16(4).U32(0).U32(500);
    const std::string emf = InkscapeEmf();
    EXPECT_EQ(Scan(folder, colours16.Bytes().substr(0, 30) + emf), (std::vector<Finding>{{K::Emf, 30, static_cast<std::int64_t>(emf.size())}}));
}

}  // namespace
}  // namespace cvc::scantest

/*
 * Checks the written picture forms by decoding them again and comparing colours pixel by pixel.
 * The BMP and Targa builders are tried directly first, then through the ART and WAD converters and
 * a file on disk. Every path ends in ExpectPixels, which holds the one expected 3 x 2 picture.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "drivers/build_art.h"
#include "drivers/wad_pictures.h"
#include "pictures/picture_output.h"
#include "testkit/byte_writer.h"
#include "testkit/qt_targa.h"

using namespace cvc::pictures;

namespace {

Palette Distinct() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        // The cast wraps 3 * i at 256, so 86 gives 2. For the indices used, the channels differ:
        // index 1 is (1, 3, 254), and swapping red and blue would show.
        p[3 * i + 1] = static_cast<std::uint8_t>(3 * i);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return p;
}

// A 3 x 2 picture, top row 1 2 3, bottom row 4 5 6.
const IndexedPicture kPicture{3, 2, "\1\2\3\4\5\6"};

void ExpectPixels(const QImage& image) {
    // A failed ASSERT leaves this helper alone, and the calling test goes on.
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    Palette p = Distinct();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            int index = static_cast<std::uint8_t>(kPicture.pixels[static_cast<std::size_t>(y * 3 + x)]);
            EXPECT_EQ(image.pixel(x, y), qRgb(p[3 * index], p[3 * index + 1], p[3 * index + 2])) << x << "," << y;
        }
    }
}

QImage Load(const std::string& bytes, const char* format) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), format);
}

}  // namespace

TEST(PictureFormsInQt, BMPOpensWithTheExpectedPixels) { ExpectPixels(Load(BMPFile(kPicture, Distinct()), "BMP")); }

using cvc::testkit::DecodeTga;

TEST(PictureFormsInQt, TargaReadsBackWithTheExpectedPixels) {
    ExpectPixels(DecodeTga(TGAFile(kPicture, Distinct())));
    ExpectPixels(DecodeTga(T24File(kPicture, Distinct())));
}

// The files the converters make, written and read back from disk: an ART
// tile stored column by column and a WAD status-bar picture stored row by row
// must both come out as the 3 x 2 picture above.
TEST(PictureFormsInQt, ConvertedFilesShowThePicture) {
    cvc::testkit::TempFolder dir;
    // Columns of two pixels follow each other: 1 4, then 2 5, then 3 6. Pixel (x, y) is at x * 2 +
    // y.
    const std::string tile("\1\4\2\5\3\6", 6);
    cvc::testkit::ByteWriter bar;
    // Width and height come first as 32-bit numbers, then the rows.
    bar.I32(3).I32(2).Text(kPicture.pixels);
    for (const char* target : {"BMP", "TGA", "T24"}) {
        auto fromArt = dir / (std::string("tile.") + target);
        auto fromWad = dir / (std::string("bar.") + target);
        auto art = cvc::drivers::RenderARTTile(target, tile, 3, 2, Distinct(), 0);
        auto wad = cvc::drivers::RenderWADPicture(target, bar.Bytes(), "WAD2", Distinct(), 0);
        // The outer result tells whether rendering succeeded, the inner one whether it gave a
        // picture; both are needed before the double dereference below.
        ASSERT_TRUE(art.ok() && *art && wad.ok() && *wad) << target;
        ASSERT_TRUE(WritePictureFile(fromArt, **art).ok()) << target;
        ASSERT_TRUE(WritePictureFile(fromWad, **wad).ok()) << target;
        for (const auto& path : {fromArt, fromWad}) {
            // Failures are reported from inside ExpectPixels, so the trace names the file
            // concerned.
            SCOPED_TRACE(path.filename().string());
            if (std::string(target) == "BMP") {
                ExpectPixels(QImage(QString::fromStdString(path.string())));
            } else {
                ExpectPixels(DecodeTga(cvc::testkit::ReadFileBytes(path)));
            }
        }
    }
}

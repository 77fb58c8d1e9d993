#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "pictures/picture_output.h"

using namespace cvc::pictures;

namespace {

Palette Distinct() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>(3 * i);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return p;
}

// A 3 x 2 picture, top row 1 2 3, bottom row 4 5 6.
const IndexedPicture kPicture{3, 2, "\1\2\3\4\5\6"};

void ExpectPixels(const QImage& image) {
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

TEST(PictureFormsInQt, TargaOpensWithTheExpectedPixels) {
    if (!QImageReader::supportedImageFormats().contains("tga")) GTEST_SKIP() << "no TGA reader in this Qt";
    ExpectPixels(Load(TGAFile(kPicture, Distinct()), "TGA"));
    ExpectPixels(Load(T24File(kPicture, Distinct()), "TGA"));
}

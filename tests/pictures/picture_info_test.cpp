/*
 * Feeds hand-built JPEG and GIF headers to the readers and checks the size, version and component
 * count they report. Segment and Frame assemble JPEG pieces that the tests join after kSoi. The
 * readers taking bytes are tried first, then those taking a path.
 */
#include "pictures/picture_info.h"

#include <gtest/gtest.h>

#include "testkit/byte_writer.h"

namespace cvc::pictures {
namespace {

// The stored length counts its own two bytes and is written high byte first: a body of 39998 bytes
// gives 40000, or 9C 40.
std::string Segment(unsigned code, const std::string& body) {
    const auto length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body;
}

std::string Frame(unsigned code, unsigned width, unsigned height) {
    // Height comes before width in a frame, so 640 x 480 is stored as 01 E0 02 80.
    return Segment(code, std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                                     static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 3});
}

const std::string kSoi = "\xFF\xD8";
// The explicit length 7 keeps the zero after JFIF, where a plain literal would end. Bytes 1 and 2
// read back as version 1.02.
const std::string kJfif = Segment(0xE0, std::string("JFIF\0\x01\x02", 7) + std::string(7, '\0'));

TEST(PictureInfo, JpegWalk) {
    auto info = ReadJPGInfo(kSoi + kJfif + Frame(0xC0, 640, 480));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->width, 640);
    EXPECT_EQ(*info->height, 480);
    EXPECT_EQ(*info->components, 3);
    EXPECT_EQ(info->version, "1.02");

    // APP1 of 40000 bytes first, then a frame 40000 pixels wide.
    info = ReadJPGInfo(kSoi + Segment(0xE1, std::string(39998, 'x')) + Frame(0xC1, 40000, 7));
    ASSERT_TRUE(info && info->HasSize());
    EXPECT_EQ(*info->width, 40000);

    EXPECT_FALSE(ReadJPGInfo(kSoi + Segment(0xE0, std::string("JFXX\0\x01\x02", 7)) + Frame(0xC0, 1, 1)));
    EXPECT_FALSE(ReadJPGInfo(kSoi + kJfif + Frame(0xC2, 1, 1) + Segment(0xDA, "ab") + "\x12\x34 compressed"));
    EXPECT_FALSE(ReadJPGInfo(std::string("GIF89a")));
    EXPECT_FALSE(ReadJPGInfo(std::string()));

    // A file cut off after a segment code still gives a result, but without a size, so HasSize
    // must be checked before width or height.
    info = ReadJPGInfo(std::string("\xFF\xD8\xFF\xE1", 4));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->HasSize());
}

TEST(PictureInfo, GifHeader) {
    // GIF sizes are stored low byte first: 40 01 is 320 and C8 00 is 200.
    auto info = ReadGIFInfo(std::string("GIF89a\x40\x01\xC8\x00", 10));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->width, 320);
    EXPECT_EQ(*info->height, 200);
    EXPECT_EQ(info->version, "GIF89a");
    info = ReadGIFInfo(std::string("GIF87a\x00\x80\x10\x00", 10));
    // 00 80 is 32768, which a signed 16-bit read would turn negative.
    EXPECT_EQ(*info->width, 32768);
    EXPECT_EQ(*info->height, 16);
    EXPECT_FALSE(ReadGIFInfo(std::string("gif89a\x40\x01\xC8\x00", 10)));
}

TEST(PictureInfo, FilesAreReadNotCreated) {
    testkit::TempFolder dir;
    EXPECT_FALSE(GetJPGInfo(dir / "missing.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.jpg"));
    testkit::WriteFileBytes(dir / "a.gif", std::string("GIF89a\x40\x01\xC8\x00", 10) + std::string(100, 'x'));
    auto info = GetGIFInfo(dir / "a.gif");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileSize, 110);
    testkit::WriteFileBytes(dir / "a.jpg", kSoi + kJfif + Frame(0xC0, 5, 6));
    EXPECT_EQ(*GetJPGInfo(dir / "a.jpg")->height, 6);
}

}  // namespace
}  // namespace cvc::pictures

/*
 * Checks the exact bytes of the picture forms written for BMP, Targa, WAL and M8, together with
 * the helpers they rest on: level sizes, brightness, colour remapping and texture names. Ramp,
 * Square and Mips supply inputs whose bytes reveal their origin, so a wrong offset or row order
 * shows up as a wrong value. Sizes and offsets are literal numbers instead of being computed by
 * the code under test. The last test writes to disk and covers refused writes and links.
 */
#include <gtest/gtest.h>

#include "foundation/binary_file.h"
#include "pictures/picture_output.h"
#include "testkit/byte_writer.h"
#include "testkit/unprivileged.h"

using namespace cvc::pictures;
using cvc::foundation::SpanReader;

namespace {

Palette Ramp() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        p[3 * i + 2] = static_cast<std::uint8_t>(i / 2);
    }
    return p;
}

IndexedPicture Square(int side) {
    IndexedPicture pic{side, side, {}};
    // Because 251 does not divide by 64, rows start with different values: in a 64 x 64 picture
    // the top-left pixel is 0 and the bottom-left one is 4032 % 251 = 16. Flipped rows are
    // therefore noticed.
    for (int i = 0; i < side * side; ++i) pic.pixels += static_cast<char>(i % 251);
    return pic;
}

MipTexture Mips(int w, int h, bool m8) {
    MipTexture t{w, h, {}};
    for (int k = 0; k < 4; ++k) {
        auto n = m8 ? M8LevelBytes(w, h, k) : WALLevelBytes(w, h, k);
        // Level k is filled with the value k + 1, so one byte tells which level an offset leads
        // to.
        t.levels[k] = std::string(static_cast<std::size_t>(n), static_cast<char>(k + 1));
    }
    return t;
}

}  // namespace

TEST(PictureForms, BMPRowsArePaddedAndBottomFirst) {
    IndexedPicture tall{1, 3, "abc"};
    std::string bmp = BMPFile(tall, Ramp());
    // Rows one pixel wide are padded to four bytes, so the pixels take 3 * 4 = 12. With 54 bytes
    // of headers and 1024 of colour table, the file is 1090 bytes.
    ASSERT_EQ(bmp.size(), 1090u);
    SpanReader r(bmp);
    EXPECT_EQ(r.Bytes(2), "BM");
    EXPECT_EQ(r.U32(), 1090u);
    r.Seek(10);
    EXPECT_EQ(r.U32(), 1078u);
    EXPECT_EQ(r.U32(), 40u);
    EXPECT_EQ(r.I32(), 1);
    EXPECT_EQ(r.I32(), 3);
    r.Seek(34);
    EXPECT_EQ(r.U32(), 12u);
    // Colour table entries are blue, green, red, 0.
    EXPECT_EQ(bmp.substr(54 + 4 * 10, 4), std::string("\x05\xF5\x0A\x00", 4));
    EXPECT_EQ(bmp.substr(1078), std::string("c\0\0\0b\0\0\0a\0\0\0", 12));

    // A width of 4 needs no padding, so the two rows are merely swapped.
    IndexedPicture wide{4, 2, "abcdefgh"};
    std::string noPad = BMPFile(wide, Ramp());
    EXPECT_EQ(noPad.size(), 1078u + 8u);
    EXPECT_EQ(noPad.substr(1078), "efghabcd");
}

TEST(PictureForms, TargaSizesAndRowOrder) {
    IndexedPicture pic = Square(64);
    std::string tga = TGAFile(pic, Ramp());
    std::string t24 = T24File(pic, Ramp());
    // 18 header bytes, 768 colour bytes and 4096 indices make 4882. The 24-bit form has no colour
    // table: 18 + 4096 * 3 = 12306.
    EXPECT_EQ(tga.size(), 4882u);
    EXPECT_EQ(t24.size(), 12306u);
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\1\1\0\0\0\1\x18\0\0\0\0\x40\0\x40\0\x08\0", 18));
    EXPECT_EQ(t24.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x18\0", 18));
    // The first pixel byte belongs to the bottom-left pixel.
    std::uint8_t bottomLeft = static_cast<std::uint8_t>(pic.pixels[63 * 64]);
    EXPECT_EQ(static_cast<std::uint8_t>(tga[18 + 768]), bottomLeft);
    Palette ramp = Ramp();
    // Pixels are stored blue, green, red. Index 16 has the colour (16, 239, 8), so the bytes are
    // 08 EF 10.
    EXPECT_EQ(t24.substr(18, 3), std::string({static_cast<char>(ramp[3 * bottomLeft + 2]),
                                              static_cast<char>(ramp[3 * bottomLeft + 1]),
                                              static_cast<char>(ramp[3 * bottomLeft])}));
}

TEST(PictureForms, MipTexturesLayout) {
    std::string name = TextureName("/out/wall.wal");
    std::string wal = WALFile(Mips(64, 64, false), name, {});
    // The 100-byte header is followed by levels of 4096, 1024, 256 and 64 bytes, 5540 in total.
    // Their running sums give the offsets read from byte 40 on.
    ASSERT_EQ(wal.size(), 5540u);
    EXPECT_EQ(wal.substr(0, 32), "wall" + std::string(28, '\0'));
    SpanReader w(wal);
    w.Seek(40);
    for (std::int32_t expected : {100, 4196, 5220, 5476}) EXPECT_EQ(w.I32(), expected);
    // Top row first: the first pixel byte after the header is level 0's first.
    std::array<std::uint8_t, 256> remap{};
    for (int i = 0; i < 256; ++i) remap[i] = static_cast<std::uint8_t>(255 - i);
    // Level 0 holds the value 1, and the remap table turns it into 255 - 1 = 254.
    EXPECT_EQ(static_cast<std::uint8_t>(WALFile(Mips(8, 8, false), name, remap)[100]), 254);

    std::string m8 = M8File(Mips(64, 64, true), name, Ramp());
    // The levels start at 1040 here, after the palette at 260, and the same 5440 level bytes bring
    // the file to 6480.
    ASSERT_EQ(m8.size(), 6480u);
    SpanReader m(m8);
    EXPECT_EQ(m.I32(), 2);
    m.Seek(36);
    for (std::int32_t expected : {64, 32, 16, 8}) EXPECT_EQ(m.I32(), expected);
    m.Seek(164);
    for (std::int32_t expected : {1040, 5136, 6160, 6416}) EXPECT_EQ(m.I32(), expected);
    EXPECT_EQ(m.I32(), 0);
    Palette ramp = Ramp();
    EXPECT_EQ(m8.substr(260, 768), std::string(reinterpret_cast<const char*>(ramp.data()), 768));
    EXPECT_EQ(m8[1040], '\1');
    EXPECT_EQ(m8[6416], '\4');

    // Sizes that are not multiples of 8 round half to even.
    EXPECT_EQ(WALLevelBytes(6, 6, 1), 9);
    // WAL rounds the area of a level: 36 / 16 = 2.25 gives 2. Rounding the sides first would give
    // 2 * 2 = 4. M8LevelSide does round a side.
    EXPECT_EQ(WALLevelBytes(6, 6, 2), 2);   // 2.25
    EXPECT_EQ(M8LevelSide(6, 2), 2);        // 1.5
    EXPECT_EQ(M8LevelSide(10, 2), 2);       // 2.5
}

TEST(PictureForms, Brightness) {
    Palette ramp = Ramp();
    // 255 is the widest step a channel can need, so both ends must be reached from any starting
    // value, without wrapping round.
    Palette white = Brighten(ramp, 255), black = Brighten(ramp, -255);
    for (std::size_t i = 0; i < 768; ++i) {
        ASSERT_EQ(white[i], 255);
        ASSERT_EQ(black[i], 0);
    }
    EXPECT_EQ(Brighten(ramp, 0), ramp);
    Palette up = Brighten(ramp, 40);
    // The amount is added to a channel and held at 255: 10 + 40 is 50, while 250 + 40 = 290 stops
    // at 255.
    EXPECT_EQ(up[3 * 10], 50);
    EXPECT_EQ(up[3 * 250], 255);
}

TEST(PictureForms, WALRemapPicksTheFirstOfEqualColours) {
    // Black fills every entry not set below, so colour 0 of the source has many exact matches and
    // must take index 0.
    Palette wal{};  // all black, except:
    auto set = [&](int j, int r, int g, int b) {
        wal[3 * j] = static_cast<std::uint8_t>(r);
        wal[3 * j + 1] = static_cast<std::uint8_t>(g);
        wal[3 * j + 2] = static_cast<std::uint8_t>(b);
    };
    set(5, 100, 100, 100);
    set(9, 100, 100, 100);   // same colour again
    set(20, 200, 0, 0);
    set(30, 220, 0, 0);
    Palette source{};
    source[3] = source[4] = source[5] = 100;  // colour 1: present twice
    source[6] = 210;                          // colour 2: halfway between 20 and 30
    source[9] = 101;                          // colour 3: near 100,100,100 only by red
    source[10] = source[11] = 100;
    auto map = WALColourRemap(source, wal);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 5);
    // 210 is 10 away from both 200 and 220, so the tie goes to the lower index.
    EXPECT_EQ(map[2], 20);
    EXPECT_EQ(map[3], 5);
}

TEST(PictureForms, TextureNames) {
    struct Case {
        std::string path;
        std::string name;
    } cases[] = {
        {"/out/wall.wal", "wall"},
        {"C:\\Out\\wall.tex.wal", "wall"},
        {"plain", "plain"},
        {"/x/" + std::string(40, 'n'), std::string(32, 'n')},
        {"/x/.hidden", ""},
    };
    for (const auto& c : cases) {
        // The name runs from the last slash or backslash to the first dot after it, so
        // wall.tex.wal gives wall and .hidden gives nothing. It fills 32 bytes with zeros, and a
        // name of 32 or more letters has no closing zero.
        std::string got = TextureName(c.path);
        ASSERT_EQ(got.size(), 32u);
        std::string expected = c.name;
        expected.resize(32, '\0');
        EXPECT_EQ(got, expected) << c.path;
    }
}

TEST(PictureForms, FailedWriteLeavesTheFileAsItWas) {
    cvc::testkit::TempFolder dir;
    EXPECT_TRUE(WritePictureFile(dir / "a.bmp", "data").ok());
    EXPECT_EQ(cvc::testkit::ReadFileBytes(dir / "a.bmp"), "data");
    auto missingFolder = dir / "none" / "b.bmp";
    EXPECT_FALSE(WritePictureFile(missingFolder, "data").ok());
    // The missing folder must not be created on the way either.
    EXPECT_FALSE(std::filesystem::exists(missingFolder));

    // A write-protected file is refused and kept; a link stays a link.
    std::filesystem::permissions(dir / "a.bmp", std::filesystem::perms::owner_read);
    const auto refused = WritePictureFile(dir / "a.bmp", "new");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().key, "ERR001");
    EXPECT_NE(refused.error().detail.find(cvc::testkit::WriteProtectedReason("write-protected")), std::string::npos)
        << refused.error().detail;
    EXPECT_EQ(cvc::testkit::ReadFileBytes(dir / "a.bmp"), "data");
    cvc::testkit::WriteFileBytes(dir / "c.bmp", "old");
    std::filesystem::create_symlink(dir / "c.bmp", dir / "link.bmp");
    // The new bytes must land in c.bmp. Replacing the link itself by a plain file would leave
    // c.bmp with its old content.
    EXPECT_TRUE(WritePictureFile(dir / "link.bmp", "new").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(cvc::testkit::ReadFileBytes(dir / "c.bmp"), "new");
}

#pragma once
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

namespace cvc::testkit {

// Qt's TGA reader only takes files with the TGA 2.0 footer, which these
// forms do not carry; so the pictures are read back by a small reader written
// from the TGA format itself (types 1 and 2, colour map, origin bit).
inline QImage DecodeTga(const std::string& b) {
    auto u8 = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b.at(i))); };
    auto u16 = [&](std::size_t i) { return u8(i) | (u8(i + 1) << 8); };
    unsigned idLength = u8(0), mapType = u8(1), type = u8(2);
    unsigned mapFirst = u16(3), mapLength = u16(5), mapBits = u8(7);
    int width = static_cast<int>(u16(12)), height = static_cast<int>(u16(14));
    unsigned bits = u8(16), descriptor = u8(17);
    std::size_t pos = 18 + idLength;
    std::vector<QRgb> map;
    if (mapType == 1) {
        EXPECT_EQ(mapBits, 24u);
        for (unsigned i = 0; i < mapLength; ++i, pos += 3) map.push_back(qRgb(static_cast<int>(u8(pos + 2)), static_cast<int>(u8(pos + 1)), static_cast<int>(u8(pos))));
    }
    QImage image(width, height, QImage::Format_RGB32);
    bool topDown = (descriptor & 0x20) != 0;
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            if (type == 1 && bits == 8) {
                image.setPixel(x, y, map.at(u8(pos) - mapFirst));
                pos += 1;
            } else if (type == 2 && bits == 24) {
                image.setPixel(x, y, qRgb(static_cast<int>(u8(pos + 2)), static_cast<int>(u8(pos + 1)), static_cast<int>(u8(pos))));
                pos += 3;
            } else {
                ADD_FAILURE() << "unexpected TGA type " << type << "/" << bits;
                return QImage();
            }
        }
    }
    EXPECT_EQ(pos, b.size());
    return image;
}

}  // namespace cvc::testkit

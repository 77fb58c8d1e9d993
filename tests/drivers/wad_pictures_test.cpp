#include <gtest/gtest.h>

#include "drivers/wad_pictures.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::pictures::Palette;
using cvc::pictures::PictureBytes;
using cvc::testkit::ByteWriter;

namespace {

Palette Shade(std::uint8_t base) {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(base + i);
        p[3 * i + 1] = static_cast<std::uint8_t>(i);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return p;
}

std::string_view Bytes(const Palette& p) { return {reinterpret_cast<const char*>(p.data()), p.size()}; }

std::string Pixels(std::size_t n, int seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((seed + i * 7) % 256);
    return s;
}

// A mip texture laid out as the games store it: header, four levels, and
// for Half-Life two bytes and the palette.
std::string MipLump(std::int32_t w, std::int32_t h, const Palette* own = nullptr) {
    ByteWriter b;
    std::uint32_t l0 = 40, l1 = l0 + w * h, l2 = l1 + w * h / 4, l3 = l2 + w * h / 16;
    b.Fixed("wall", 16).I32(w).I32(h).U32(l0).U32(l1).U32(l2).U32(l3);
    b.Text(Pixels(static_cast<std::size_t>(w * h + w * h / 4 + w * h / 16 + w * h / 64), 3));
    if (own) b.U16(256).Text(Bytes(*own));
    return b.Bytes();
}

std::string StatusBar(std::int32_t w, std::int32_t h, const Palette* own = nullptr) {
    ByteWriter b;
    b.I32(w).I32(h).Text(Pixels(static_cast<std::size_t>(w * h), 1));
    if (own) b.U16(256).Text(Bytes(*own));
    return b.Bytes();
}

// What a converter made: the file's bytes, empty when it refused the lump or
// does not write the target.
std::string Made(const cvc::foundation::Result<PictureBytes>& made) {
    return made.ok() && *made ? **made : std::string();
}

}  // namespace

TEST(WadPictures, SideLimitsAndRefusals) {
    struct Case {
        std::int32_t w, h;
        bool accepted;
    } cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 16385, false}, {0, 4, false}, {4, -1, false}};
    for (const auto& c : cases) {
        ByteWriter lump;
        lump.Fixed("t", 16).I32(c.w).I32(c.h).U32(40).U32(0).U32(0).U32(0).Text(Pixels(c.accepted ? 16384 : 4, 0));
        auto q = RenderWAD2MipTex("BMP", lump.Bytes(), "t", Shade(0), 0, std::nullopt);
        Palette own = Shade(9);
        auto h = RenderWAD3MipTex("BMP", lump.Bytes() + std::string(2, '\0') + std::string(Bytes(own)), "t",
                                  std::nullopt);
        if (c.accepted) {
            EXPECT_FALSE(Made(q).empty());
        } else {
            EXPECT_EQ(q.error().key, "ERR444") << c.w << "x" << c.h;
            EXPECT_EQ(h.error().key, "ERR443") << c.w << "x" << c.h;
        }
    }
}

TEST(WadPictures, ConsoleFlatSizes) {
    Palette chosen = Shade(0);
    struct Case {
        std::size_t size;
        int w, h;
    } cases[] = {{16384, 128, 128}, {64000, 320, 200}};
    for (const auto& c : cases) {
        std::string flat = Pixels(c.size, 5);
        std::string tga = Made(RenderWADRawPicture("T24", flat, chosen, 0));
        ASSERT_EQ(tga.size(), 18u + 3u * c.size);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[12]) | static_cast<std::uint8_t>(tga[13]) << 8, c.w);
        // The bottom row comes first: it starts at the lump's byte (h - 1) * w.
        auto first = static_cast<std::uint8_t>(flat[static_cast<std::size_t>((c.h - 1) * c.w)]);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[18]), chosen[3 * first + 2]);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[20]), chosen[3 * first]);
    }
    EXPECT_EQ(RenderWADRawPicture("BMP", Pixels(16385, 0), chosen, 0).error().key, "ERR445");
}

TEST(WadPictures, TargetsNotOffered) {
    const std::string bar = StatusBar(4, 2);
    for (const char* target : {"WAL", "M8", "bmp", "PNG"}) {
        auto r = RenderWADPicture(target, bar, "WAD2", Shade(0), 0);
        ASSERT_TRUE(r.ok()) << target;
        EXPECT_FALSE(r->has_value()) << target;
    }
    auto flat = RenderWADRawPicture("M8", Pixels(16384, 0), Shade(0), 0);
    ASSERT_TRUE(flat.ok());
    EXPECT_FALSE(flat->has_value());
    auto mip = RenderWAD2MipTex("T32", MipLump(8, 8), "wall", Shade(0), 0, std::nullopt);
    ASSERT_TRUE(mip.ok());
    EXPECT_FALSE(mip->has_value());
}

TEST(WadPictures, StatusBarPaletteFollowsTheFormat) {
    Palette own = Shade(100), chosen = Shade(7);
    std::string tga = Made(RenderWADPicture("TGA", StatusBar(3, 2, &own), "WAD3", chosen, 20));
    ASSERT_EQ(tga.size(), 18u + 768 + 6);
    Palette lit = cvc::pictures::Brighten(own, 20);
    EXPECT_EQ(static_cast<std::uint8_t>(tga[18 + 3 * 5 + 2]), lit[3 * 5]);

    std::string plain = Made(RenderWADPicture("TGA", StatusBar(3, 2), "WAD2", chosen, 0));
    ASSERT_EQ(plain.size(), 18u + 768 + 6);
    EXPECT_EQ(static_cast<std::uint8_t>(plain[18 + 3 * 5 + 2]), chosen[3 * 5]);

    // A WAD3 picture whose palette would lie past the lump is refused.
    EXPECT_EQ(RenderWADPicture("BMP", StatusBar(3, 2), "WAD3", chosen, 0).error().key, "ERR442");
}

TEST(WadPictures, QuakeMipTexBrightnessAndWAL) {
    Palette chosen = Shade(0), wal = Shade(50);
    const std::string lump = MipLump(8, 8);
    std::string tga = Made(RenderWAD2MipTex("TGA", lump, "t", chosen, 40, wal));
    std::string bmp = Made(RenderWAD2MipTex("BMP", lump, "t", chosen, 40, wal));
    ASSERT_GT(tga.size(), 18u + 768);
    ASSERT_GT(bmp.size(), 54u + 1024);
    Palette lit = cvc::pictures::Brighten(chosen, 40);
    for (int i : {0, 100, 255}) {
        EXPECT_EQ(static_cast<std::uint8_t>(tga[18 + 3 * i + 2]), lit[3 * i]);
        EXPECT_EQ(static_cast<std::uint8_t>(bmp[54 + 4 * i + 2]), lit[3 * i]);
    }
    std::string w0 = Made(RenderWAD2MipTex("WAL", lump, "w0", chosen, 0, wal));
    EXPECT_EQ(w0.substr(32), Made(RenderWAD2MipTex("WAL", lump, "w0b", chosen, 40, wal)).substr(32));
    ASSERT_EQ(w0.size(), 100u + 64 + 16 + 4 + 1);
    EXPECT_EQ(w0.substr(0, 32), "w0" + std::string(30, '\0'));
    auto remap = cvc::pictures::WALColourRemap(chosen, wal);
    std::string level0 = lump.substr(40, 64);
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(static_cast<std::uint8_t>(w0[100 + i]), remap[static_cast<std::uint8_t>(level0[i])]);

    EXPECT_EQ(RenderWAD2MipTex("WAL", lump, "n", chosen, 0, std::nullopt).error().key, "ERR101");
    std::string m8 = Made(RenderWAD2MipTex("M8", lump, "m", chosen, 40, wal));
    ASSERT_GE(m8.size(), 1040u + 64);
    EXPECT_EQ(m8.substr(260, 768), Bytes(lit));
    EXPECT_EQ(m8.substr(1040, 64), level0);
}

TEST(WadPictures, HalfLifeMipTexUsesItsOwnPalette) {
    Palette own = Shade(33), wal = Shade(34);
    const std::string lump = MipLump(16, 8, &own);
    std::string m8 = Made(RenderWAD3MipTex("M8", lump, "h", wal));
    ASSERT_GE(m8.size(), 260u + 768);
    EXPECT_EQ(m8.substr(260, 768), Bytes(own));
    auto remap = cvc::pictures::WALColourRemap(own, wal);
    std::string walFile = Made(RenderWAD3MipTex("WAL", lump, "h", wal));
    ASSERT_GT(walFile.size(), 105u);
    EXPECT_EQ(static_cast<std::uint8_t>(walFile[100 + 5]), remap[static_cast<std::uint8_t>(lump[40 + 5])]);

    // Level 0 pointing past the lump: refused rather than read from what follows.
    ByteWriter w;
    w.Text(lump).PatchU32(24, static_cast<std::uint32_t>(lump.size() - 10));
    EXPECT_EQ(RenderWAD3MipTex("BMP", w.Bytes(), "bad", wal).error().key, "ERR443");
}

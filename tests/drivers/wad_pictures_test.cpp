#include <gtest/gtest.h>

#include "drivers/wad_pictures.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::BinaryFile;
using cvc::pictures::Converted;
using cvc::pictures::Palette;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;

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

// The lump sits between other bytes, so a read outside it would show.
struct Archive {
    Archive(const TempFolder& dir, const std::string& lump) : size(static_cast<std::int64_t>(lump.size())) {
        ByteWriter w;
        w.Fill(12, 0xEE).Text(lump).Fill(5000, 0xDD);
        w.Save(dir / "a.wad");
        file = std::move(BinaryFile::Open(dir / "a.wad", BinaryFile::Mode::Read).value());
    }
    BinaryFile file;
    std::int64_t offset = 12;
    std::int64_t size;
};

}  // namespace

TEST(WadPictures, SideLimitsAndRefusalsLeaveNoFile) {
    TempFolder dir;
    auto out = dir / "out.bmp";
    struct Case {
        std::int32_t w, h;
        bool accepted;
    } cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 16385, false}, {0, 4, false}, {4, -1, false}};
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(out, "old");
        ByteWriter lump;
        lump.Fixed("t", 16).I32(c.w).I32(c.h).U32(40).U32(0).U32(0).U32(0).Text(Pixels(c.accepted ? 16384 : 4, 0));
        Archive a(dir, lump.Bytes());
        auto q = ConvertWAD2MipTex("BMP", a.file, a.offset, a.size, out, Shade(0), 0, std::nullopt);
        Palette own = Shade(9);
        Archive hl(dir, lump.Bytes() + std::string(2, '\0') + std::string(Bytes(own)));
        auto h = ConvertWAD3MipTex("BMP", hl.file, hl.offset, hl.size, out, std::nullopt);
        if (c.accepted) {
            EXPECT_TRUE(q.ok());
            EXPECT_TRUE(std::filesystem::exists(out));
        } else {
            EXPECT_EQ(q.error().key, "ERR444") << c.w << "x" << c.h;
            EXPECT_EQ(h.error().key, "ERR443") << c.w << "x" << c.h;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST(WadPictures, ConsoleFlatSizes) {
    TempFolder dir;
    Palette chosen = Shade(0);
    struct Case {
        std::size_t size;
        int w, h;
    } cases[] = {{16384, 128, 128}, {64000, 320, 200}};
    for (const auto& c : cases) {
        std::string flat = Pixels(c.size, 5);
        Archive a(dir, flat);
        ASSERT_EQ(*ConvertWADRawPicture("T24", a.file, a.offset, a.size, dir / "f.tga", chosen, 0), Converted::Written);
        std::string tga = ReadFileBytes(dir / "f.tga");
        ASSERT_EQ(tga.size(), 18u + 3u * c.size);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[12]) | static_cast<std::uint8_t>(tga[13]) << 8, c.w);
        // The bottom row comes first: it starts at the lump's byte (h - 1) * w.
        auto first = static_cast<std::uint8_t>(flat[static_cast<std::size_t>((c.h - 1) * c.w)]);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[18]), chosen[3 * first + 2]);
        EXPECT_EQ(static_cast<std::uint8_t>(tga[20]), chosen[3 * first]);
    }
    Archive odd(dir, Pixels(16385, 0));
    EXPECT_EQ(ConvertWADRawPicture("BMP", odd.file, odd.offset, odd.size, dir / "g.bmp", chosen, 0).error().key, "ERR445");
    EXPECT_FALSE(std::filesystem::exists(dir / "g.bmp"));
}

TEST(WadPictures, TargetsNotOfferedLeaveNoFile) {
    TempFolder dir;
    auto out = dir / "x.wal";
    Archive bar(dir, StatusBar(4, 2));
    for (const char* target : {"WAL", "M8", "bmp", "PNG"}) {
        cvc::testkit::WriteFileBytes(out, "older");
        auto r = ConvertWADPicture(target, bar.file, bar.offset, bar.size, out, "WAD2", Shade(0), 0);
        ASSERT_TRUE(r.ok()) << target;
        EXPECT_EQ(*r, Converted::NotOffered) << target;
        EXPECT_FALSE(std::filesystem::exists(out)) << target;
    }
    Archive flat(dir, Pixels(16384, 0));
    EXPECT_EQ(*ConvertWADRawPicture("M8", flat.file, flat.offset, flat.size, out, Shade(0), 0), Converted::NotOffered);
    Archive mip(dir, MipLump(8, 8));
    EXPECT_EQ(*ConvertWAD2MipTex("T32", mip.file, mip.offset, mip.size, out, Shade(0), 0, std::nullopt),
              Converted::NotOffered);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(WadPictures, StatusBarPaletteFollowsTheFormat) {
    TempFolder dir;
    Palette own = Shade(100), chosen = Shade(7);
    Archive wad3(dir, StatusBar(3, 2, &own));
    ASSERT_TRUE(ConvertWADPicture("TGA", wad3.file, wad3.offset, wad3.size, dir / "a.tga", "WAD3", chosen, 20).ok());
    std::string tga = ReadFileBytes(dir / "a.tga");
    ASSERT_EQ(tga.size(), 18u + 768 + 6);
    Palette lit = cvc::pictures::Brighten(own, 20);
    EXPECT_EQ(static_cast<std::uint8_t>(tga[18 + 3 * 5 + 2]), lit[3 * 5]);

    Archive wad2(dir, StatusBar(3, 2));
    ASSERT_TRUE(ConvertWADPicture("TGA", wad2.file, wad2.offset, wad2.size, dir / "b.tga", "WAD2", chosen, 0).ok());
    EXPECT_EQ(static_cast<std::uint8_t>(ReadFileBytes(dir / "b.tga")[18 + 3 * 5 + 2]), chosen[3 * 5]);

    // A WAD3 picture whose palette would lie past the lump is refused.
    Archive cut(dir, StatusBar(3, 2));
    EXPECT_EQ(ConvertWADPicture("BMP", cut.file, cut.offset, cut.size, dir / "c.bmp", "WAD3", chosen, 0).error().key,
              "ERR442");
}

TEST(WadPictures, QuakeMipTexBrightnessAndWAL) {
    TempFolder dir;
    Palette chosen = Shade(0), wal = Shade(50);
    Archive a(dir, MipLump(8, 8));
    ASSERT_TRUE(ConvertWAD2MipTex("TGA", a.file, a.offset, a.size, dir / "t.tga", chosen, 40, wal).ok());
    ASSERT_TRUE(ConvertWAD2MipTex("BMP", a.file, a.offset, a.size, dir / "t.bmp", chosen, 40, wal).ok());
    std::string tga = ReadFileBytes(dir / "t.tga"), bmp = ReadFileBytes(dir / "t.bmp");
    Palette lit = cvc::pictures::Brighten(chosen, 40);
    for (int i : {0, 100, 255}) {
        EXPECT_EQ(static_cast<std::uint8_t>(tga[18 + 3 * i + 2]), lit[3 * i]);
        EXPECT_EQ(static_cast<std::uint8_t>(bmp[54 + 4 * i + 2]), lit[3 * i]);
    }
    ASSERT_TRUE(ConvertWAD2MipTex("WAL", a.file, a.offset, a.size, dir / "w0.wal", chosen, 0, wal).ok());
    ASSERT_TRUE(ConvertWAD2MipTex("WAL", a.file, a.offset, a.size, dir / "w0b.wal", chosen, 40, wal).ok());
    std::string w0 = ReadFileBytes(dir / "w0.wal");
    EXPECT_EQ(w0.substr(32), ReadFileBytes(dir / "w0b.wal").substr(32));
    ASSERT_EQ(w0.size(), 100u + 64 + 16 + 4 + 1);
    EXPECT_EQ(w0.substr(0, 32), "w0" + std::string(30, '\0'));
    auto remap = cvc::pictures::WALColourRemap(chosen, wal);
    std::string level0 = MipLump(8, 8).substr(40, 64);
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(static_cast<std::uint8_t>(w0[100 + i]), remap[static_cast<std::uint8_t>(level0[i])]);

    EXPECT_EQ(ConvertWAD2MipTex("WAL", a.file, a.offset, a.size, dir / "n.wal", chosen, 0, std::nullopt).error().key,
              "ERR101");
    ASSERT_TRUE(ConvertWAD2MipTex("M8", a.file, a.offset, a.size, dir / "m.m8", chosen, 40, wal).ok());
    std::string m8 = ReadFileBytes(dir / "m.m8");
    EXPECT_EQ(m8.substr(260, 768), Bytes(lit));
    EXPECT_EQ(m8.substr(1040, 64), level0);
}

TEST(WadPictures, HalfLifeMipTexUsesItsOwnPalette) {
    TempFolder dir;
    Palette own = Shade(33), wal = Shade(34);
    Archive a(dir, MipLump(16, 8, &own));
    ASSERT_TRUE(ConvertWAD3MipTex("M8", a.file, a.offset, a.size, dir / "h.m8", wal).ok());
    EXPECT_EQ(ReadFileBytes(dir / "h.m8").substr(260, 768), Bytes(own));
    ASSERT_TRUE(ConvertWAD3MipTex("WAL", a.file, a.offset, a.size, dir / "h.wal", wal).ok());
    auto remap = cvc::pictures::WALColourRemap(own, wal);
    std::string lump = MipLump(16, 8, &own);
    std::string walFile = ReadFileBytes(dir / "h.wal");
    EXPECT_EQ(static_cast<std::uint8_t>(walFile[100 + 5]), remap[static_cast<std::uint8_t>(lump[40 + 5])]);

    // Level 0 pointing past the lump: refused rather than read from what follows.
    std::string moved = lump;
    ByteWriter w;
    w.Text(moved).PatchU32(24, static_cast<std::uint32_t>(moved.size() - 10));
    Archive bad(dir, w.Bytes());
    EXPECT_EQ(ConvertWAD3MipTex("BMP", bad.file, bad.offset, bad.size, dir / "bad.bmp", wal).error().key, "ERR443");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.bmp"));
}

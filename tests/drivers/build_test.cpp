/*
 * Builds small GRP and ART files in a temporary folder, opens them with the drivers and compares
 * names, offsets, sizes and refusals with values worked out by hand. The directories built here
 * hold sizes but no offsets, so each expected offset is the end of the tables plus the sizes
 * before it. The last test needs no file: it turns one tile in memory into the picture targets.
 */
#include <gtest/gtest.h>

#include "drivers/build_art.h"
#include "drivers/build_grp.h"
#include "foundation/prompter.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::BinaryFile;
using cvc::foundation::Icon;
using cvc::pictures::Palette;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;

namespace {

// Callers that don't check progress share one static recorder, so the driver gets a non-null
// pointer either way. That recorder mixes several calls; a test that checks progress must pass its
// own.
OpenOutcome Open(OpenProc proc, const std::filesystem::path& path, cvc::testkit::RecordingProgress* progress = nullptr) {
    static cvc::testkit::RecordingProgress none;
    return proc(OpenRequest{path, progress ? progress : &none, nullptr});
}

struct Tile {
    std::int16_t w, h;
};

// After the 16-byte header come all widths, all heights and one 32-bit word per tile, 8 table
// bytes per tile, then the pixels. The last tile number is inclusive: four tiles from 256 give 256
// + 4 - 1 = 259.
ByteWriter Art(std::int32_t first, const std::vector<Tile>& tiles, std::int32_t version = 1) {
    ByteWriter a;
    a.I32(version).I32(0).I32(first).I32(first + static_cast<std::int32_t>(tiles.size()) - 1);
    for (const auto& t : tiles) a.I16(t.w);
    for (const auto& t : tiles) a.I16(t.h);
    for (std::size_t i = 0; i < tiles.size(); ++i) a.U32(0);
    char next = 'a';
    for (const auto& t : tiles) {
        for (int i = 0; i < t.w * t.h; ++i) a.U8(static_cast<std::uint8_t>(next++));
    }
    return a;
}

// For an index i the components are i, i ^ 0x55 and 255 - i, which differ from one another for
// every i, so a swapped channel shows.
Palette Distinct() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>(i ^ 0x55);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return p;
}

}  // namespace

TEST(BuildGrp, OffsetsFollowTheDirectory) {
    TempFolder dir;
    ByteWriter g;
    g.Text("KenSilverman").U32(3);
    // The first name fills its 12 bytes without a terminator, and the second has leading spaces
    // that the reader drops. Data starts at 16 + 3 * 16 = 64; the last entry is empty and sits
    // exactly at the end of the file, 214.
    g.Fixed("TWELVECHARS1", 12).U32(100).Text("  A.CON").Fill(5).U32(50).Fixed("E.MAP", 12).U32(0);
    g.Fill(100, 1).Fill(50, 2);
    g.Save(dir / "duke3d.grp");
    ASSERT_EQ(FindDriver("OpenGRP"), &BudgetedOpen<OpenGRP>);
    cvc::testkit::RecordingProgress progress;
    OpenOutcome out = Open(&OpenGRP, dir / "duke3d.grp", &progress);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "KSGRP");
    EXPECT_EQ(a.rootIconKey, "duke3d");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenGRP");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "TWELVECHARS1");
    EXPECT_EQ(a.entries[0].Offset, 64);
    EXPECT_EQ(a.entries[1].Name, "A.CON");
    EXPECT_EQ(a.entries[1].Offset, 164);
    EXPECT_EQ(a.entries[2].Offset, 214);
    EXPECT_EQ(a.panelCount, 3);
    EXPECT_EQ(a.panelBytes, 150);
    EXPECT_EQ(progress.drawn, (std::vector<int>{33, 67, 100, 100}));
    EXPECT_EQ(progress.phases, "OR-");

    // Two records of 100 and 50 bytes: data at 48 and 148.
    ByteWriter two;
    // A backslash in a name must not produce a folder here.
    two.Text("KenSilverman").U32(2).Fixed("A", 12).U32(100).Fixed("B\\C", 12).U32(50).Fill(150);
    two.Save(dir / "two.grp");
    auto t = Open(&OpenGRP, dir / "two.grp");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.archive().entries[0].Offset, 48);
    EXPECT_EQ(t.archive().entries[1].Offset, 148);
    EXPECT_TRUE(t.archive().folders.empty());
}

TEST(BuildGrp, Refusals) {
    TempFolder dir;
    // 36 bytes: count at 12, name at 16, size at 28, data at 32. A count of 3 would need a
    // directory up to 16 + 48 = 64, and a size of 5 would reach byte 37.
    std::string good = ByteWriter().Text("KenSilverman").U32(1).Fixed("A", 12).U32(4).Text("data").Bytes();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"other letter case", "kensilverman" + good.substr(12)},
        {"signature only", good.substr(0, 12)},
        {"negative count", ByteWriter().Text(good).PatchU32(12, 0xFFFFFFFFu).Bytes()},
        {"directory past the end", ByteWriter().Text(good).PatchU32(12, 3).Bytes()},
        {"data past the end", ByteWriter().Text(good).PatchU32(28, 5).Bytes()},
        {"negative size", ByteWriter().Text(good).PatchU32(28, 0x80000000u).Bytes()},
    };
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(dir / "x.grp", c.bytes);
        OpenOutcome out = Open(&OpenGRP, dir / "x.grp");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR301") << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Information) << c.what;
    }
}

TEST(BuildArt, NonEmptyTilesBecomeEntries) {
    TempFolder dir;
    // The two tiles with a zero side yield no entry but still use up a number, so the names jump
    // from 256 to 259. They add nothing to the offsets: 48, then 48 + 6 = 54.
    Art(256, {{2, 3}, {0, 5}, {4, 0}, {1, 1}}).Save(dir / "tiles000.art");
    ASSERT_EQ(FindDriver("OpenART"), &BudgetedOpen<OpenART>);
    OpenOutcome out = Open(&OpenART, dir / "tiles000.art");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "ART");
    EXPECT_EQ(a.rootIconKey, "duke3d");
    EXPECT_EQ(a.driverInfo.Comment, "Based upon ARTFORM.TXT specifications.\r\nZephyrcore! PLUS");
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].Name, "Texture #000256.raw");
    EXPECT_EQ(a.entries[0].Offset, 16 + 8 * 4);
    EXPECT_EQ(a.entries[0].Size, 6);
    EXPECT_EQ(a.entries[0].DataX, 2);
    EXPECT_EQ(a.entries[0].DataY, 3);
    EXPECT_EQ(a.entries[1].Name, "Texture #000259.raw");
    EXPECT_EQ(a.entries[1].Offset, 16 + 8 * 4 + 6);
    EXPECT_EQ(a.entries[1].Size, 1);
    EXPECT_EQ(a.panelCount, 2);
    EXPECT_EQ(a.panelBytes, 7);

    // The number is padded with zeros to six places and cut to its last six characters, so long
    // numbers lose leading digits and a minus sign lands after the zeros.
    EXPECT_EQ(ARTTileName(42), "Texture #000042.raw");
    EXPECT_EQ(ARTTileName(1234567), "Texture #234567.raw");
    EXPECT_EQ(ARTTileName(-5), "Texture #0000-5.raw");
}

TEST(BuildArt, TileCountLimitsAndBadHeaders) {
    TempFolder dir;
    auto header = [](std::int32_t version, std::int32_t first, std::int32_t last) {
        return ByteWriter().I32(version).I32(0).I32(first).I32(last);
    };
    // 10,000 tiles, all empty: accepted with no entries.
    ByteWriter most = header(1, 0, 9999);
    // The tables are written in full here and in the next file, so the tile count decides the
    // outcome and not a short file.
    most.Fill(8 * 10000);
    most.Save(dir / "most.art");
    auto ok = Open(&OpenART, dir / "most.art");
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok.archive().entries.empty());

    header(1, 0, 10000).Fill(8 * 10001).Save(dir / "many.art");
    auto many = Open(&OpenART, dir / "many.art");
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.refusal().message.key, "ERR901");
    EXPECT_EQ(many.refusal().message.icon, Icon::Information);
    std::string text = cvc::foundation::MessageText(many.refusal().message);
    EXPECT_NE(text.find("indiquer ceci:ART-10001\r\n\r\n"), std::string::npos) << text;

    // Ten tiles need 80 table bytes and get 40; a 4 x 4 tile needs 16 pixels and keeps 10. The
    // last string has an explicit length because it contains zero bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"version 2", Art(0, {{1, 1}}, 2).Bytes()},
        {"last below first", header(1, 5, 3).Bytes()},
        {"tables past the end", header(1, 0, 9).Fill(40).Bytes()},
        {"pixels past the end", Art(0, {{4, 4}}).Bytes().substr(0, 16 + 8 + 10)},
        {"short header", std::string("\1\0\0\0", 4)},
    };
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(dir / "bad.art", c.bytes);
        auto out = Open(&OpenART, dir / "bad.art");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR310") << c.what;
    }
}

TEST(BuildArt, TilesConvertColumnByColumn) {
    const std::string tile = "abcdef";  // stored column by column
    Palette pal = Distinct();
    auto render = [&](const char* target, std::int32_t w, std::int32_t h, int brightness = 0) {
        auto made = RenderARTTile(target, tile, w, h, pal, brightness);
        EXPECT_TRUE(made.ok()) << target;
        return made.ok() && *made ? **made : std::string();
    };

    // The columns are ab, cd and ef, so the top row is ace and the bottom row bdf. BMP stores the
    // bottom row first and pads each row to four bytes; pixels start at 54 + 256 * 4 = 1078.
    EXPECT_EQ(render("BMP", 3, 2).substr(1078), std::string("bdf\0ace\0", 8));
    EXPECT_EQ(render("TGA", 3, 2).substr(18 + 768), "bdface");
    std::string t24 = render("T24", 3, 2);
    ASSERT_EQ(t24.size(), 18u + 18);
    // A pixel is stored blue first, so its first byte is the third palette component.
    EXPECT_EQ(static_cast<std::uint8_t>(t24[18]), pal[3 * 'b' + 2]);
    EXPECT_EQ(static_cast<std::uint8_t>(t24[18 + 3]), pal[3 * 'd' + 2]);
    // Brightness 255 lifts the first palette colour (0, 0x55, 255) to full white.
    EXPECT_EQ(render("BMP", 3, 2, 255).substr(54, 3), "\xFF\xFF\xFF");

    for (const char* target : {"WAL", "M8"}) {
        // For these targets the call succeeds but holds no value, which callers must tell apart
        // from an error.
        auto made = RenderARTTile(target, tile, 3, 2, pal, 0);
        ASSERT_TRUE(made.ok()) << target;
        EXPECT_FALSE(made->has_value()) << target;
    }
    // Sides out of range, and a tile larger than its bytes.
    struct Bad {
        std::int32_t w, h;
    } bad[] = {{0, 2}, {3, -1}, {40000, 1}, {3, 3}};
    for (const auto& b : bad) {
        auto r = RenderARTTile("BMP", tile, b.w, b.h, pal, 0);
        ASSERT_FALSE(r.ok()) << b.w << "x" << b.h;
        EXPECT_EQ(r.error().key, "ERR310");
    }
}

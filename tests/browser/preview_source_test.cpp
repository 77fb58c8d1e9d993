/*
 * Checks how a picture is fitted into the preview frame, how an ending selects a preview class,
 * and how an entry's bytes become something to show. The last test works on files: it writes
 * palettes into the user data folder, loads them into a list and hands that list to PreviewBytes,
 * which needs a matching palette for an ART tile. The list is a snapshot, so it has to be filled
 * again after a palette file is added.
 */
#include <gtest/gtest.h>

#include "testkit/pak_fixture.h"
#include "browser/preview_source.h"
#include "foundation/data_dirs.h"
#include "pictures/palette_files.h"
#include "testkit/byte_writer.h"

using namespace cvc::browser;
using cvc::testkit::OpenPakFixture;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

TEST(Preview, FittingKeepsTheRatioAndNeverEnlarges) {
    struct Case {
        int fw, fh, pw, ph;
        PreviewRect rect;
    } cases[] = {
        {3000, 2000, 960, 480, {1020, 760, 960, 480}},    // height decides, shown as it is
        {3000, 2000, 6000, 6000, {500, 0, 2000, 2000}},   // height decides, scaled down
        {2000, 2000, 4000, 2000, {0, 500, 2000, 1000}},   // equal spare room: the width decides
        {10, 50, 50, 100, {0, 15, 10, 20}},               // never wider than the frame
    };
    for (const auto& c : cases) {
        // The last row worked through: 50x100 in a 10x50 frame is held to width 10, so the height
        // becomes 20, and the 30 spare rows are halved to a top offset of 15.
        auto r = FitPicture(c.fw, c.fh, c.pw, c.ph);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.rect) << c.pw << "x" << c.ph;
    }
    EXPECT_FALSE(FitPicture(3000, 2000, 0, 10));
    EXPECT_FALSE(FitPicture(3000, 2000, 10, -1));
    EXPECT_FALSE(FitPicture(0, 2000, 10, 10));
}

TEST(Preview, KindsAndSettings) {
    // The argument is an ending, matched without regard to case; a whole file name such as "b.gif"
    // belongs to no class.
    EXPECT_EQ(ClassifyPreview("JPEG"), PreviewClass::Jpg);
    EXPECT_EQ(ClassifyPreview("jpg"), PreviewClass::Jpg);
    EXPECT_EQ(ClassifyPreview("Bmp"), PreviewClass::Bmp);
    EXPECT_EQ(ClassifyPreview("b.gif"), PreviewClass::None);
    EXPECT_EQ(ClassifyPreview("wad2or3"), PreviewClass::Wad);
    EXPECT_EQ(ClassifyPreview(""), PreviewClass::None);
    EXPECT_EQ(PreviewSetting(PreviewClass::Art)->name, "PreviewART");
}

TEST(Preview, PaletteListAndConvertedTiles) {
    const fs::path user = cvc::foundation::UserDataDir();
    fs::create_directories(user);
    cvc::pictures::Palette grey{};
    for (std::size_t i = 0; i < 256; ++i) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<std::uint8_t>(i);
    for (const char* name : {"a.kpal", "b.kpal", "c.kpal"})
        cvc::testkit::WriteFileBytes(user / name, cvc::pictures::KPALBytes(name, "me", grey));
    cvc::testkit::WriteFileBytes(user / "not.kpal", "KPAL\x1a\x02 wrong version");
    auto list = cvc::pictures::FillPaletteList();
    // After the shipped collection's palettes come the user's, marked as such.
    ASSERT_GE(list.Count(), 3u);
    // At counts from 1 but items from 0. With five palettes first is 3, At(3) and items[2] are the
    // same palette, and At(6) lies past the end and gives an empty string.
    const std::size_t first = list.Count() - 2;
    EXPECT_EQ(list.At(first), "a.kpal");
    EXPECT_EQ(list.At(first + 2), "c.kpal");
    EXPECT_EQ(list.items[first - 1].text, "a.kpal *User*");
    EXPECT_EQ(list.At(list.Count() + 1), "");

    // A 2 x 2 tile as an ART archive holds it: without the game's palette
    // nothing is made; with it the BMP comes back in memory.
    TempFolder dir;
    auto a = OpenPakFixture(dir / "tiles.art", {{"Texture #000000.raw", std::string("\x01\x02\x03\x04", 4)}});
    // The fixture is a PAK archive, so the tag and the tile size are overwritten to make
    // PreviewBytes see an ART tile, 2 by 2, with one byte for each pixel.
    a.FormatTag = "ART";
    a.entries[0].DataX = 2;
    a.entries[0].DataY = 2;
    auto none = PreviewBytes(a, 0, PreviewClass::Art, list);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().key, kNoPreviewPalette);
    EXPECT_EQ(none.error().detail, "Duke Nukem 3D");
    cvc::testkit::WriteFileBytes(user / "duke.kpal", cvc::pictures::KPALBytes("Duke Nukem 3D", "me", grey));
    list = cvc::pictures::FillPaletteList();
    auto bmp = PreviewBytes(a, 0, PreviewClass::Art, list);
    ASSERT_TRUE(bmp.ok()) << bmp.error().key << bmp.error().detail;
    EXPECT_EQ(bmp->substr(0, 2), "BM");

    // Stored pictures come as they are; empty entries have no preview.
    auto b = OpenPakFixture(dir / "p.pak", {{"pic.gif", "GIF89a..."}, {"none.bmp", ""}});
    // The archive lists "none.bmp" first although it was given last, so the GIF is entry 1.
    EXPECT_EQ(PreviewBytes(b, 1, PreviewClass::Gif, list).value(), "GIF89a...");
    EXPECT_FALSE(PreviewBytes(b, 0, PreviewClass::Bmp, list).ok());
    for (const char* name : {"a.kpal", "b.kpal", "c.kpal", "not.kpal", "duke.kpal"}) fs::remove(user / name);
}

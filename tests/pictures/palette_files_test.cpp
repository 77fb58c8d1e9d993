/*
 * Writes palette collections and single-palette KPAL files into data folders, reads them back
 * through the palette readers and compares the bytes, or the error key when reading must fail.
 * Collections are built here field by field, so the tests fix the file layout independently of the
 * reader. The tests share the user data folder and the CVC_DATA_DIR variable, so what one leaves
 * behind can change what another finds. The last test covers the list that joins the collection's
 * names with the user's own files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/data_dirs.h"
#include "pictures/palette_files.h"
#include "testkit/byte_writer.h"

using namespace cvc::pictures;
using cvc::testkit::ByteWriter;

namespace {

// The values wrap at 256, so a seed of 30 gives 30, 31 and so on to 255, then 0. Different seeds
// differ in every byte, which shows when the wrong palette was read.
Palette Filled(std::uint8_t seed) {
    Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(seed + i);
    return p;
}

// A 16-byte header (5 of magic, 1 of version, 4 of count, 6 of filler), then 200 bytes of name and
// author per palette, then the colours, 768 bytes per palette. Palette n is filled from seed 10 *
// n.
std::string Collection(int count, std::string_view magic = kGKPFMagic, std::uint8_t version = 0) {
    ByteWriter w;
    w.Text(magic).U8(version).I32(count).Fill(6);
    for (int i = 0; i < count; ++i) w.Fixed("Palette " + std::to_string(i + 1), 100).Fixed("Someone", 100);
    for (int i = 0; i < count; ++i) {
        Palette p = Filled(static_cast<std::uint8_t>(10 * (i + 1)));
        w.Text(std::string_view(reinterpret_cast<const char*>(p.data()), p.size()));
    }
    return w.Bytes();
}

class PaletteFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = cvc::foundation::UserDataDir();
        std::filesystem::create_directories(dir_);
    }
    // Only these names are removed, so a test that puts another file must add it here. Removing a
    // file that was never written is no error.
    void TearDown() override {
        for (const char* name : {"common.gkp", "mine.kpal", "short.kpal"}) std::filesystem::remove(dir_ / name);
    }
    void Put(const std::string& name, const std::string& bytes) { cvc::testkit::WriteFileBytes(dir_ / name, bytes); }
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(PaletteFiles, CommonPaletteByNumber) {
    Put("common.gkp", Collection(3));
    auto third = GetCommonPalette(3);
    ASSERT_TRUE(third.ok());
    // Palette 3 of a three-palette collection starts at 16 + 600 + 1536 = 2152.
    std::string raw = cvc::testkit::ReadFileBytes(dir_ / "common.gkp");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third->data()), 768), raw.substr(2152, 768));
    EXPECT_EQ(*third, Filled(30));

    // Numbers run from 1 to the count, here 3, so both zero and 4 fall just outside.
    for (int bad : {0, -1, 4}) EXPECT_EQ(GetCommonPalette(bad).error().key, "ERR203") << bad;
}

TEST_F(PaletteFiles, CollectionHeaderIsChecked) {
    // The wrong magic is as long as the right one, so the fields after it keep their places and
    // only the magic can cause the refusal.
    Put("common.gkp", Collection(1, "GKPX\x1A"));
    EXPECT_FALSE(GetCommonPalette(1).ok());
    Put("common.gkp", Collection(1, kGKPFMagic, 1));
    EXPECT_FALSE(GetCommonPalette(1).ok());
    // Count promises more palettes than the file holds.
    std::string cut = Collection(2);
    // Two palettes take 16 + 400 + 1536 = 1952 bytes. Without the last byte, palette 1, which ends
    // at 1184, is still whole and must load; palette 2 is not.
    cut.resize(cut.size() - 1);
    Put("common.gkp", cut);
    EXPECT_TRUE(GetCommonPalette(1).ok());
    EXPECT_EQ(GetCommonPalette(2).error().key, "ERR203");
}

TEST_F(PaletteFiles, MissingCollectionIsAnError) {
    cvc::testkit::TempFolder empty;
    const char* old = std::getenv("CVC_DATA_DIR");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("CVC_DATA_DIR", empty.Path().c_str(), 1);
    auto missing = GetCommonPalette(1);
    auto userFallback = GetUserPalette("nowhere.kpal");
    // Restored before the first assertion, since a failed ASSERT leaves the test at once and would
    // keep the empty folder in force for later tests.
    if (old) setenv("CVC_DATA_DIR", saved.c_str(), 1); else unsetenv("CVC_DATA_DIR");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().key, "ERR101");
    EXPECT_EQ(userFallback.error().key, "CNV008");
}

TEST_F(PaletteFiles, UserPaletteSkipsTheHeaderUnchecked) {
    Put("common.gkp", Collection(2));
    Palette mine = Filled(77);
    std::string kpal = KPALBytes("Mine", "Me", mine);
    ASSERT_EQ(kpal.size(), 1024u);
    EXPECT_EQ(kpal.substr(0, 6), std::string("KPAL\x1A\x01", 6));
    EXPECT_EQ(ParseKPALHeader(kpal).Name, "Mine" + std::string(96, ' '));
    // The reader must still return the colours: a user file's header is not a condition for
    // loading it.
    kpal[0] = 'X';  // wrong magic
    kpal[5] = 2;    // wrong version
    Put("mine.kpal", kpal);
    EXPECT_EQ(*GetUserPalette("mine.kpal"), mine);

    // A name that is not a file of the data folder is refused, naming it:
    // no other palette stands in for the one chosen.
    for (const char* name : {"absent.kpal", "", "../mine.kpal", "sub/mine.kpal"}) {
        auto p = GetUserPalette(name);
        ASSERT_FALSE(p.ok()) << name;
        EXPECT_EQ(p.error().key, "CNV008") << name;
        EXPECT_EQ(p.error().detail, name);
    }
    // 24 bytes short of a full file, so the colours are incomplete; the error differs from that of
    // an absent file.
    Put("short.kpal", kpal.substr(0, 1000));
    EXPECT_EQ(GetUserPalette("short.kpal").error().key, "ERR203");
}

TEST_F(PaletteFiles, SourceTextChoosesTheReader) {
    Put("common.gkp", Collection(3));
    Put("mine.kpal", KPALBytes("Mine", "Me", Filled(5)));
    // The number picks a palette inside the collection, but has no effect on a user file, which
    // holds just one.
    EXPECT_EQ(*PaletteFromSource("common.gkp", 2), Filled(20));
    EXPECT_EQ(*PaletteFromSource("mine.kpal", 2), Filled(5));
    EXPECT_EQ(PaletteFromSource("", 0).error().key, "CNV007");  // nothing chosen
}

namespace cvc::pictures {
namespace {

// The shipped collection holds computed palettes only, the WAL form's among them.
TEST(ShippedPalettes, CollectionHoldsTheComputedPalettes) {
    for (int number = 1; number <= kWALPaletteNumber; ++number) {
        auto palette = GetCommonPalette(number);
        ASSERT_TRUE(palette) << number;
    }
    // Three bytes per colour, red first: 3 * 200 is the red of colour 200, and 3 * 1 + 2 the blue
    // of colour 1.
    EXPECT_EQ((*GetCommonPalette(1))[3 * 200], 200);  // the grey ramp
    EXPECT_EQ((*GetCommonPalette(2))[3 * 1 + 2], 170);  // VGA colour 1 is dark blue
    EXPECT_FALSE(GetCommonPalette(kWALPaletteNumber + 1));
}

}  // namespace
}  // namespace cvc::pictures

#include "pictures/palette_list.h"

namespace cvc::pictures {
namespace {

// The loader over a collection of its own: version 0 with five palettes and
// two KPAL files give seven items; a version 1 collection is skipped.
TEST(PaletteListLoader, CollectionThenUserPalettes) {
    testkit::TempFolder shipped;
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    // The count is given with its length of 4, since a plain literal would end at its first zero
    // byte.
    std::string gkp = std::string(kGKPFMagic) + '\0' + std::string("\x05\0\0\0", 4) + std::string(6, '\0');
    const char* names[] = {"  Quake 2  ", "Duke Nukem 3D", "c", "d", "e"};
    for (const char* n : names) {
        std::string field(n);
        // One field covers both the name and the author, 100 bytes each, the author left blank.
        field.resize(200, ' ');
        gkp += field;
    }
    gkp += std::string(5 * 768, '\0');
    testkit::WriteFileBytes(shipped / "common.gkp", gkp);
    const auto user = foundation::UserDataDir();
    std::filesystem::create_directories(user);
    Palette p{};
    // The explicit length keeps the zero byte and what follows it in the name; the list must show
    // only "Mine".
    testkit::WriteFileBytes(user / "a.kpal", KPALBytes(std::string("Mine\0junk", 9), "me", p));
    testkit::WriteFileBytes(user / "b.kpal", KPALBytes("Other", "me", p));
    auto list = FillPaletteList();
    ASSERT_EQ(list.Count(), 7u);
    EXPECT_EQ(list.items[0].text, "Quake 2");
    // Find and At count from 1, while items is indexed from 0: the second name is items[1] but
    // number 2, and At(5) is the last palette of the collection.
    EXPECT_EQ(*list.Find("Duke Nukem 3D"), 2u);
    EXPECT_EQ(list.items[5].text, "Mine *User*");
    EXPECT_EQ(list.At(5), "common.gkp");
    EXPECT_EQ(list.At(7), "b.kpal");

    // Byte 5 follows the five bytes of magic. With the collection skipped, the user files move up,
    // and a.kpal goes from number 6 to 1.
    gkp[5] = 1;  // version 1
    testkit::WriteFileBytes(shipped / "common.gkp", gkp);
    list = FillPaletteList();
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(1), "a.kpal");
    unsetenv("CVC_DATA_DIR");
    std::filesystem::remove(user / "a.kpal");
    std::filesystem::remove(user / "b.kpal");
}

}  // namespace
}  // namespace cvc::pictures

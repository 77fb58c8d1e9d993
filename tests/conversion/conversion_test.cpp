/*
 * Exercises the path from an archive entry to a converted picture, either kept in memory or
 * written to a file. Small archives are built in a temporary folder, and a request names the kind,
 * the entry index, the target format, the palette and the brightness. Most tests pass in a
 * recording fake, so the chosen converter and its arguments can be compared as text; the last test
 * leaves the fake out and checks real BMP bytes. Two outcomes are kept apart throughout: an error
 * result, and a successful result whose status says that nothing was converted.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "conversion/conversion.h"
#include "foundation/data_dirs.h"
#include "foundation/texts.h"
#include "pictures/palette_files.h"
#include "testkit/byte_writer.h"
#include "testkit/conversion_fakes.h"
#include "testkit/file_aliases.h"

namespace cvc::conversion {
namespace {

using testkit::ArchiveOfEntries;
using testkit::RecordingConverters;
using testkit::TempFolder;

// Every converter is reached with the entry's own bytes; the kind is
// compared exactly, and only lump types 66 to 69 are pictures.
TEST(ConvertEntryDispatch, KindAndLumpTypeChooseTheConverter) {
    TempFolder dir;
    struct Case {
        const char* kind;
        // For ART, dataX and dataY are the width and height, seen as 3x2 in the expected call. For
        // the WAD kinds dataX holds the lump type, so 0x42 to 0x45 are the 66 to 69 named above,
        // and 0x41 and 0x46 probe just outside that range.
        std::int32_t dataX;
        std::int32_t dataY;
        std::string call;  // empty: no converter is called
    } cases[] = {
        {"ART", 3, 2, "ArtTile 3x2 pal common.gkp/5 lum -40"},
        {"WAD2", 0x42, 0, "WadPicture WAD2 pal common.gkp/5 lum -40"},
        {"WAD3", 0x42, 0, "WadPicture WAD3 pal common.gkp/5 lum -40"},
        {"WAD2", 0x43, 0, "Wad3MipTex name WALL"},
        {"WAD3", 0x43, 0, "Wad3MipTex name WALL"},
        {"WAD2", 0x44, 0, "Wad2MipTex name WALL pal common.gkp/5 lum -40"},
        {"WAD3", 0x44, 0, "Wad2MipTex name WALL pal common.gkp/5 lum -40"},
        {"WAD3", 0x45, 0, "WadRawPicture pal common.gkp/5 lum -40"},
        {"WAD2", 0x41, 0, ""},
        {"WAD3", 0x46, 0, ""},
        {"art", 3, 2, ""},
        {"wad2", 0x44, 0, ""},
        {"PACK", 0x44, 0, ""},
    };
    for (const auto& c : cases) {
        // Six bytes fill the 3x2 ART tile exactly, and the same bytes serve the other kinds
        // because the fake only records them.
        auto archive = ArchiveOfEntries(dir / "a.dat", c.kind, {{"WALL.LMP", "\x11\x22\x33\x44\x55\x66", c.dataX, c.dataY}});
        RecordingConverters fake;
        ConvertRequest request{c.kind, 0, "BMP", {"common.gkp", 5}, -40};
        auto picture = ConvertEntryToMemory(archive, request, dir / "WALL.wal", nullptr, &fake);
        // An entry that is no picture is still a successful result, so this holds for the rows
        // without a call too.
        ASSERT_TRUE(picture.ok()) << c.kind << " " << c.dataX;
        if (c.call.empty()) {
            EXPECT_TRUE(fake.calls.empty()) << c.kind << " " << c.dataX;
            EXPECT_EQ(picture->status, ConvertStatus::NotAPicture);
            continue;
        }
        // Stops the test here if nothing was recorded, since the next lines index the first call.
        ASSERT_EQ(fake.calls.size(), 1u) << c.kind << " " << c.dataX;
        EXPECT_EQ(fake.calls[0], "BMP " + c.call) << c.kind << " " << c.dataX;
        EXPECT_EQ(fake.bytes[0], "\x11\x22\x33\x44\x55\x66");
        EXPECT_EQ(picture->status, ConvertStatus::Converted);
        EXPECT_EQ(picture->bytes, "picture 1");
    }
}

// Runs one archive and one output file through refusal, a format not offered, an entry that is no
// picture, and at last a success. The success comes last because it is the step that replaces the
// "older" bytes the others must leave alone.
TEST(ConvertEntryDispatch, FailuresAndTargetsNotWritten) {
    TempFolder dir;
    // Entry 0 has a convertible lump type; entry 1, with 0x40, does not.
    auto archive = ArchiveOfEntries(dir / "a.dat", "WAD2", {{"A", "abcd", 0x44, 0}, {"B", "efgh", 0x40, 0}});
    RecordingConverters fake;
    // Only a kind that converts looks at the entry.
    EXPECT_FALSE(ConvertEntryToMemory(archive, {"WAD2", 7, "BMP", {}, 0}, {}, nullptr, &fake).ok());
    // Index 7 lies past the two entries, yet PACK gives a plain status where WAD2 just gave an
    // error.
    EXPECT_EQ(ConvertEntryToMemory(archive, {"PACK", 7, "BMP", {}, 0}, {}, nullptr, &fake)->status,
              ConvertStatus::NotAPicture);

    const auto out = dir / "out.bmp";
    auto put = [&] { testkit::WriteFileBytes(out, "older"); };
    put();
    fake.refuse = foundation::Error{"ERR444", ""};
    auto refused = ConvertEntry(archive, {"WAD2", 0, "BMP", {}, 0}, out, nullptr, &fake);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().key, "ERR444");
    EXPECT_EQ(testkit::ReadFileBytes(out), "older") << "a refused entry replaces nothing";

    put();
    fake.refuse.reset();
    fake.offer = false;
    // A format the converter does not offer is a status, not an error, so the result can be read
    // directly.
    EXPECT_EQ(*ConvertEntry(archive, {"WAD2", 0, "M8", {}, 0}, out, nullptr, &fake), ConvertStatus::NotOffered);
    EXPECT_EQ(testkit::ReadFileBytes(out), "older");

    EXPECT_EQ(*ConvertEntry(archive, {"WAD2", 1, "BMP", {}, 0}, out, nullptr, &fake), ConvertStatus::NotAPicture);
    EXPECT_EQ(testkit::ReadFileBytes(out), "older") << "nothing is touched for an entry that is no picture";

    fake.offer = true;
    EXPECT_EQ(*ConvertEntry(archive, {"WAD2", 0, "BMP", {}, 0}, out, nullptr, &fake), ConvertStatus::Converted);
    // The fake numbers its pictures by call, so the expected number is taken from the call count
    // instead of being fixed at 1.
    EXPECT_EQ(testkit::ReadFileBytes(out), "picture " + std::to_string(fake.calls.size()));

}

// The save dialog pointed at the open archive, or at the index it was opened
// by, by any name that reaches it: the picture is refused and the file keeps
// its bytes.
TEST(ConvertEntryDispatch, TheArchiveFilesAreNeverWrittenOver) {
    TempFolder dir;
    auto archive = ArchiveOfEntries(dir / "game.wad", "WAD2", {{"A", "abcd", 0x44, 0}});
    testkit::WriteFileBytes(dir / "game.idx", "index");
    // Makes the archive look as if it had been opened through the index, so that both files have
    // to be protected.
    archive.openedPath = (dir / "game.idx").string();
    auto aliases = testkit::AliasesOf(dir / "game.wad", dir / "links");
    aliases.push_back({"index", dir / "game.idx"});
    // Taken before the loop, so damage done through one alias would also show under the later
    // ones.
    const std::string before = testkit::ReadFileBytes(dir / "game.wad");
    RecordingConverters fake;
    for (const auto& alias : aliases) {
        SCOPED_TRACE(alias.how);
        auto done = ConvertEntry(archive, {"WAD2", 0, "BMP", {}, 0}, alias.path, nullptr, &fake);
        ASSERT_FALSE(done.ok());
        // The message starts with the path as the user gave it, not with the archive file it leads
        // to.
        EXPECT_EQ(done.error().detail, alias.path.string() + ": " + foundation::GetLanguageText("EXTARC"));
        // The box names the picture and the file, with this reason.
        const foundation::Message box = ConversionFailure(done.error(), "A", alias.path);
        EXPECT_EQ(box.key, "CNV950");
        EXPECT_EQ(box.reason, done.error().detail);
        EXPECT_EQ(testkit::ReadFileBytes(dir / "game.wad"), before);
        EXPECT_EQ(testkit::ReadFileBytes(dir / "game.idx"), "index");
    }
}

// A failure without a text of its own says which picture could not be
// converted into which file, and why; a refusal keeps its own text.
TEST(ConvertEntryDispatch, FailureBoxes) {
    // The first two errors are wrapped in the general text, with their detail as the reason;
    // "cannot create" is translated there while the system's own words stay as they are. The last
    // two have their own text, which replaces the wrapping.
    struct Case {
        foundation::Error error;
        const char* text;
    } cases[] = {
        {{"ERR001", "cannot create /x: Permission denied", EACCES},
         "L'image n'a pas pu être convertie : café\r\n\r\n/out/café.bmp\r\n\r\n"
         "Raison donnée par le système ou la bibliothèque :\r\nimpossible de créer /x: Permission denied"},
        {{"", "the entry is too large"},
         "L'image n'a pas pu être convertie : café\r\n\r\n/out/café.bmp\r\n\r\n"
         "Raison donnée par le système ou la bibliothèque :\r\nthe entry is too large"},
        {{"CNV008", "Quake"}, "La palette choisie est introuvable : Quake"},
        {{"CNV007", ""}, "Aucune palette n'a été choisie : rien n'a été converti."},
    };
    for (const auto& c : cases) {
        const auto box = ConversionFailure(c.error, "café", "/out/café.bmp");
        EXPECT_EQ(foundation::MessageText(box), c.text) << c.error.key << c.error.detail;
    }
}

// The drivers' converters behind the dispatcher: the chosen collection
// palette, brightened, makes the colour table; a Half-Life texture keeps
// its own colours whatever palette and brightness are passed.
TEST(ConvertEntryDispatch, DriverConvertersUseTheChosenPalette) {
    TempFolder dir;
    // Collection palette 2 is also the one requested below, so the expected colours come from the
    // same source.
    auto vga = pictures::GetCommonPalette(2);
    ASSERT_TRUE(vga.ok());
    // The 1x2 tile uses colours 1 and 2, the two checked in the loop.
    auto art = ArchiveOfEntries(dir / "t.art", "ART", {{"Texture #000000.raw", "\x01\x02", 1, 2}});
    auto bmp = ConvertEntryToMemory(art, {"ART", 0, "BMP", {"common.gkp", 2}, 30});
    ASSERT_TRUE(bmp.ok()) << bmp.error().key << bmp.error().detail;
    ASSERT_EQ(bmp->status, ConvertStatus::Converted);
    // BMP colour table: blue, green, red, 0 from byte 54.
    for (int colour : {1, 2}) {
        const auto at = static_cast<std::size_t>(54 + 4 * colour);
        // Brightness is added to each component and capped: 240 + 30 would give 255, not 270. For
        // colour 1 the table entry starts at byte 58, with red at 60.
        EXPECT_EQ(static_cast<std::uint8_t>(bmp->bytes[at + 2]), std::min(255, (*vga)[3 * colour] + 30));
        EXPECT_EQ(static_cast<std::uint8_t>(bmp->bytes[at]), std::min(255, (*vga)[3 * colour + 2] + 30));
    }

    testkit::ByteWriter mip;
    // The header takes 16 + 4 + 4 + 4 * 4 = 40 bytes, where the first image starts. The four sizes
    // hold 64, 16, 4 and 1 pixels, which gives the offsets 104, 120 and 124 and the 85 pixels of
    // colour 7. The palette follows, led by its colour count.
    mip.Fixed("wall", 16).I32(8).I32(8).U32(40).U32(104).U32(120).U32(124).Fill(85, 7).U16(256);
    // Red equals the index, so a colour read from the wrong place shows up.
    for (int i = 0; i < 256; ++i) mip.U8(static_cast<std::uint8_t>(i)).U8(9).U8(200);
    auto hl = ArchiveOfEntries(dir / "h.wad", "WAD3", {{"WALL", mip.Bytes(), 0x43, 0}});
    // A brightness of -50 would visibly change 7, 9 and 200 if it were applied.
    auto own = ConvertEntryToMemory(hl, {"WAD3", 0, "BMP", {"common.gkp", 7}, -50});
    ASSERT_TRUE(own.ok()) << own.error().key;
    const auto at = static_cast<std::size_t>(54 + 4 * 7);
    EXPECT_EQ(static_cast<std::uint8_t>(own->bytes[at + 2]), 7);
    EXPECT_EQ(static_cast<std::uint8_t>(own->bytes[at + 1]), 9);
    EXPECT_EQ(static_cast<std::uint8_t>(own->bytes[at]), 200);

    // The WAL form indexes the palette of Quake 2: refused without it, never
    // written against another palette.
    const auto user = foundation::UserDataDir();
    std::filesystem::create_directories(user);
    // A palette left in the user folder would let the next conversion succeed, so it is removed
    // first.
    std::filesystem::remove(user / "q2.kpal");
    auto refused = ConvertEntryToMemory(hl, {"WAD3", 0, "WAL", {}, 0}, dir / "wall.wal");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().key, "CNV009");
    // The same request now succeeds, which shows that the earlier refusal is not remembered. The
    // colours do not matter here, only that the palette can be found.
    testkit::WriteFileBytes(user / "q2.kpal", pictures::KPALBytes("Quake 2", "me", pictures::Palette{}));
    auto wal = ConvertEntryToMemory(hl, {"WAD3", 0, "WAL", {}, 0}, dir / "wall.wal");
    ASSERT_TRUE(wal.ok()) << wal.error().key;
    EXPECT_EQ(wal->status, ConvertStatus::Converted);
    // The user folder lies outside the temporary one, so the palette has to be removed by hand.
    std::filesystem::remove(user / "q2.kpal");
}

}  // namespace
}  // namespace cvc::conversion

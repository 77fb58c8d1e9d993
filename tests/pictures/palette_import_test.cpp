/*
 * Builds palette source files in memory and runs them through ImportPalette and ReadPaletteSource
 * in a temporary folder. The builders share one set of 256 colours, so an import from any of the
 * tested formats must end in the same 768 bytes of red, green and blue. ImportPalette answers with
 * an optional message: empty means the target was written, a value is the refusal. The tests then
 * read the target back, expecting either a new palette or the bytes it held before. Texts are
 * expected in French until the last test loads English.
 */
#include "pictures/palette_import.h"

#include <gtest/gtest.h>

#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "pictures/palette_list.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"
#include "testkit/language_check.h"

namespace cvc::pictures {
namespace {

using testkit::ByteWriter;

// Colour i of the test palettes: (i, 255 - i, i / 2).
std::string Colours(int stride, bool bgr, char fourth = 0) {
    // With stride 4 a fourth byte follows the three colour bytes, giving 1024 bytes in place of
    // 768. Colour 10 comes out as 0A F5 05, or as 05 F5 0A with bgr set.
    std::string out;
    for (int i = 0; i < 256; ++i) {
        const char rgb[3] = {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
        for (int c = 0; c < 3; ++c) out += rgb[bgr ? 2 - c : c];
        if (stride == 4) out += fourth;
    }
    return out;
}

// Four set bytes and 124 zeros make the 128-byte PCX header, and 50 filler bytes follow as picture
// data. The marker must come directly before the closing 768 colour bytes: here at offset 178 of
// 947 bytes.
std::string Pcx(int marker, int version = 5, int bits = 8) {
    ByteWriter w;
    w.U8(10).U8(static_cast<std::uint8_t>(version)).U8(1).U8(static_cast<std::uint8_t>(bits)).Fill(124, 0).Fill(50, 7);
    return w.Bytes() + static_cast<char>(marker) + Colours(3, false);
}

// The fields add up to 54 bytes, and 54 + 256 * 4 gives the 1078 stored as the data offset. The
// file ends there without pixels, so an import must need no more than this. headerSize changes the
// stored number alone; the layout stays the same for 12.
std::string Bmp(int headerSize, int bits) {
    ByteWriter w;
    w.Text("BM").U32(0).U32(0).U32(1078).U32(static_cast<std::uint32_t>(headerSize)).U32(4).U32(4).U16(1).U16(static_cast<std::uint16_t>(bits)).Fill(24, 0);
    return w.Bytes() + Colours(4, true, 'x');
}

// count goes into the header alone: 256 four-byte entries follow even when it is 16, so that case
// is refused for the stated count and not for lack of data.
std::string Riff(int count, const char* tag = "PAL ") {
    ByteWriter w;
    w.Text("RIFF").U32(1028).Text(tag).Text("data").U32(1028).U16(0x300).U16(static_cast<std::uint16_t>(count));
    return w.Bytes() + Colours(4, false, 1);
}

// line0 replaces the line of colour 0, so a case can spoil one line and keep the other 255 valid.
// Its default is colour 0 of the shared set.
std::string Jasc(const std::string& first, const std::string& eol = "\r\n", const std::string& line0 = "0 255 0") {
    std::string out = first + eol + "0100" + eol + "256" + eol + line0 + eol;
    for (int i = 1; i < 256; ++i)
        out += std::to_string(i) + " " + std::to_string(255 - i) + " " + std::to_string(i / 2) + eol;
    return out;
}

TEST(PaletteImport, SourceTable) {
    // Near misses sit beside accepted forms. Raw data of 768 bytes plus a tail is imported, while
    // 767 bytes are refused; lines ending in CR LF or a lone CR pass, while a lone LF does not.
    struct Case {
        const char* what;
        PaletteSourceType type;
        std::string bytes;
        // A fragment to look for in the message, not its full text.
        const char* refusal;  // nullptr: imported
    } cases[] = {
        {"pcx", PaletteSourceType::PCX, Pcx(12), nullptr},
        {"pcx true colour with a marker", PaletteSourceType::PCX, Pcx(12, 5, 8), nullptr},
        {"pcx marker 11", PaletteSourceType::PCX, Pcx(11), "ne possede pas de palette 256"},
        {"pcx version 3", PaletteSourceType::PCX, Pcx(12, 3), "ne possede pas de palette 256"},
        {"not pcx", PaletteSourceType::PCX, "XYZ", "n'est pas un fichier PCX"},
        {"short pcx", PaletteSourceType::PCX, std::string("\x0a\x05\x01\x08", 4) + std::string(100, '\0'), "256 couleurs"},
        {"bmp", PaletteSourceType::BMP, Bmp(40, 8), nullptr},
        {"bmp core header", PaletteSourceType::BMP, Bmp(12, 8), "Windows BitMaP"},
        {"bmp 24-bit", PaletteSourceType::BMP, Bmp(40, 24), "256 couleurs"},
        {"riff", PaletteSourceType::RIFF, Riff(256), nullptr},
        {"riff 16 colours", PaletteSourceType::RIFF, Riff(16), "palette 256 couleurs"},
        {"riff other tag", PaletteSourceType::RIFF, Riff(256, "pal "), "Microsoft Palette RIFF"},
        {"jasc", PaletteSourceType::JASC, Jasc("JASC-PAL"), nullptr},
        {"jasc lower case", PaletteSourceType::JASC, Jasc("jasc-pal"), "Jasc Palette"},
        {"jasc LF only", PaletteSourceType::JASC, Jasc("JASC-PAL", "\n"), "Jasc Palette"},
        {"jasc lone CR", PaletteSourceType::JASC, Jasc("JASC-PAL", "\r"), nullptr},
        {"jasc 256.6", PaletteSourceType::JASC, Jasc("JASC-PAL", "\r\n", "0 255.6 0"), "hors de 0 a 255"},
        {"jasc huge", PaletteSourceType::JASC, Jasc("JASC-PAL", "\r\n", "0 2 " + std::string(130, '1')), "hors de 0 a 255"},
        {"jasc one blank", PaletteSourceType::JASC, Jasc("JASC-PAL", "\r\n", "0 255"), "invalide"},
        {"jasc short", PaletteSourceType::JASC, "JASC-PAL\r\n0100\r\n256\r\n1 2 3\r\n", "avant ses 256"},
        {"raw rgb", PaletteSourceType::RawRGB, Colours(3, false) + "tail", nullptr},
        {"raw bgr", PaletteSourceType::RawBGR, Colours(3, true), nullptr},
        {"raw 767", PaletteSourceType::RawRGB, Colours(3, false).substr(1), "(RGB)"},
        {"raw bgr 767", PaletteSourceType::RawBGR, Colours(3, false).substr(1), "(RGB)"},
    };
    testkit::TempFolder dir;
    const auto target = dir / "pal.kpal";
    // The target exists before the first import, so a refusal that touched it would show as
    // changed bytes.
    testkit::WriteFileBytes(target, "existing palette");
    for (const auto& c : cases) {
        testkit::WriteFileBytes(dir / "source", c.bytes);
        auto refused = ImportPalette(c.type, dir / "source", target, "Name", "Me");
        if (!c.refusal) {
            ASSERT_FALSE(refused) << c.what << ": " << refused->text;
            const std::string written = testkit::ReadFileBytes(target);
            // A header of 256 bytes and 768 colour bytes make 1024. Comparing from byte 256 with
            // plain red, green, blue order shows that blue-first sources were turned round and
            // fourth bytes dropped.
            ASSERT_EQ(written.size(), 1024u) << c.what;
            EXPECT_EQ(written.substr(256), Colours(3, false)) << c.what;
            // The import has just replaced these bytes, and later refusals compare against them.
            testkit::WriteFileBytes(target, "existing palette");
        } else {
            ASSERT_TRUE(refused) << c.what;
            EXPECT_NE(refused->text.find(c.refusal), std::string::npos) << c.what << ": " << refused->text;
            // A refused source is reported by its own path; when the target is refused, as for the
            // open archive below, the path is the target's.
            EXPECT_EQ(refused->path, (dir / "source").string());
            EXPECT_EQ(testkit::ReadFileBytes(target), "existing palette") << c.what;
        }
    }
    auto missing = ImportPalette(PaletteSourceType::PCX, dir / "none.pcx", target, "", "");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text, "Le fichier source est introuvable.");
    EXPECT_NE(missing->title.find(" - Fichier introuvable"), std::string::npos);
}

TEST(PaletteImport, JascRoundsHalfToEvenAndNamesArePadded) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "a.pal", Jasc("JASC-PAL", "\r\n", "12.5 3 4"));
    auto read = ReadPaletteSource(PaletteSourceType::JASC, dir / "a.pal");
    ASSERT_TRUE(read.palette);
    // 12.5 lies halfway and goes to the even 12, where rounding half up would give 13. 12.6 is
    // past halfway and gives 13.
    EXPECT_EQ((*read.palette)[0], 12);
    testkit::WriteFileBytes(dir / "b.pal", Jasc("JASC-PAL", "\r\n", "12.6 3 4"));
    EXPECT_EQ((*ReadPaletteSource(PaletteSourceType::JASC, dir / "b.pal").palette)[0], 13);

    ASSERT_FALSE(ImportPalette(PaletteSourceType::JASC, dir / "a.pal", dir / "x.kpal", std::string(100, 'N'), ""));
    const std::string kpal = testkit::ReadFileBytes(dir / "x.kpal");
    // The 6-byte signature is followed by two fields of 100 bytes, at 6 and at 106. The 100
    // letters fill the first exactly; the empty last argument leaves the second as spaces, not
    // zeros.
    EXPECT_EQ(kpal.substr(0, 6), std::string("KPAL\x1A\x01", 6));
    EXPECT_EQ(kpal.substr(6, 100), std::string(100, 'N'));
    EXPECT_EQ(kpal.substr(106, 100), std::string(100, ' '));
}

// The palette's file named as the open archive, by any name that reaches it:
// refused with the reason, the archive keeps its bytes.
TEST(PaletteImport, TheOpenArchiveIsNeverWrittenOver) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "a.pal", Jasc("JASC-PAL", "\r\n", "1 2 3"));
    testkit::WriteFileBytes(dir / "game.pak", "PACK archive");
    foundation::GuardedFiles keep;
    keep.Add(dir / "game.pak");
    for (const auto& alias : testkit::AliasesOf(dir / "game.pak", dir / "links")) {
        // The alias is the target here, and keep is what makes the import refuse it. The archive
        // is read back by its own name, which catches a write made through an alias.
        auto refused = ImportPalette(PaletteSourceType::JASC, dir / "a.pal", alias.path, "Name", "Me", keep);
        ASSERT_TRUE(refused) << alias.how;
        EXPECT_EQ(refused->key, "PAL014");
        EXPECT_EQ(refused->path, alias.path.string());
        EXPECT_EQ(refused->reason, alias.path.string() + ": " + foundation::GetLanguageText("EXTARC"));
        EXPECT_EQ(testkit::ReadFileBytes(dir / "game.pak"), "PACK archive") << alias.how;
    }
}

// Each refusal and failure of an import, and the names of the shipped
// palettes, read in one language: the user's.
TEST(PaletteImport, MessagesAndListNamesSpeakTheUsersLanguage) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "bad", "XYZ");
    testkit::WriteFileBytes(dir / "jasc", Jasc("JASC-PAL", "\r\n", "0 255"));
    testkit::WriteFileBytes(dir / "good", Colours(3, false));
    // Every import in here must be refused, because its optional is dereferenced unchecked. The
    // order matters to the checks below: 0 to 4 are the bad file per type, 5 the incomplete colour
    // line, 6 the missing source and 7 the failed write.
    auto messages = [&] {
        std::vector<foundation::Message> shown;
        for (auto type : {PaletteSourceType::PCX, PaletteSourceType::BMP, PaletteSourceType::RIFF, PaletteSourceType::JASC,
                          PaletteSourceType::RawRGB})
            shown.push_back(*ImportPalette(type, dir / "bad", dir / "x.kpal", "", ""));
        shown.push_back(*ImportPalette(PaletteSourceType::JASC, dir / "jasc", dir / "x.kpal", "", ""));
        shown.push_back(*ImportPalette(PaletteSourceType::PCX, dir / "none", dir / "x.kpal", "", ""));
        // The folder to write in does not exist: the system's reason follows ours.
        shown.push_back(*ImportPalette(PaletteSourceType::RawRGB, dir / "good", dir / "no" / "x.kpal", "", ""));
        return shown;
    };
    auto shownText = [](const foundation::Message& m) { return foundation::MessageTitle(m) + "\n" + foundation::MessageText(m); };

    // Taken before English is loaded; the same imports run again afterwards, so both languages are
    // checked on the same eight messages.
    const auto french = messages();
    for (const auto& m : french) EXPECT_EQ(testkit::ForeignTexts(shownText(m)), std::vector<std::string>{}) << shownText(m);
    EXPECT_NE(shownText(french[3]).find("Format erroné"), std::string::npos);
    const std::string failedWrite = shownText(french.back());
    EXPECT_NE(failedWrite.find("Le fichier de palette ne peut pas etre ecrit."), std::string::npos) << failedWrite;
    EXPECT_NE(failedWrite.find("impossible de créer un fichier dans " + (dir / "no").string()), std::string::npos) << failedWrite;
    // The system's reason must be in French too, not an English text appended to a French one.
    EXPECT_EQ(failedWrite.find("cannot"), std::string::npos) << failedWrite;

    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    const auto shown = messages();
    for (const auto& m : shown) EXPECT_EQ(testkit::ForeignTexts(shownText(m)), std::vector<std::string>{}) << shownText(m);
    EXPECT_EQ(shown[3].text, "The source file is not a valid Jasc Palette (.PAL) file.");
    EXPECT_NE(shownText(shown[3]).find(" - Wrong format\n"), std::string::npos);
    // The refusal quotes the offending line, so the user can find it in the source.
    EXPECT_EQ(shown[5].text, "Invalid colour line: 0 255");
    EXPECT_NE(shownText(shown[6]).find(" - File not found\n"), std::string::npos);
    EXPECT_NE(shownText(shown.back()).find("The palette file cannot be written.\r\n\r\n"), std::string::npos);

    std::string names;
    // The names are read while english is still in scope. The added line feed lets the searches
    // below match up to the end of a name.
    for (const auto& item : FillPaletteList().items) names += item.text + "\n";
    EXPECT_NE(names.find("Greyscale\n"), std::string::npos) << names;
    EXPECT_NE(names.find("6x6x6 cube and 40 greys\n"), std::string::npos) << names;
    EXPECT_EQ(testkit::ForeignTexts(names), std::vector<std::string>{}) << names;
}

}  // namespace
}  // namespace cvc::pictures

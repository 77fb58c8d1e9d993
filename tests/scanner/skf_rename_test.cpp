#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/extraction.h"
#include "browser/listing.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "scanner/scan_test_util.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_rename.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"
#include "testkit/skf_builder.h"

namespace cvc::scantest {
namespace {

using testkit::BuildSkf;
using testkit::SkfSpec;

struct StoredEntry {
    std::string name;
    int type;
};

StoredEntry EntryAt(const std::string& skf, std::size_t i) {
    const std::size_t at = 114 + 41 * i;
    std::string name = skf.substr(at, 32);
    name.erase(name.find_last_not_of(' ') + 1);
    return {name, static_cast<std::uint8_t>(skf[at + 32])};
}

// The typed name is UTF-8, as the list hands it over; the old name is the
// listed one, in Windows-1252.
scanner::SkfRenameOutcome Rename(const std::filesystem::path& skf, const std::string& typed, const std::string& listed,
                                 std::int64_t size = 20, std::int64_t offset = 10) {
    return scanner::RenameSKFEntry(skf, typed, listed, size, offset);
}

TEST(SkfRename, NewNamesAndTypes) {
    struct Case {
        const char* stored;
        std::uint8_t type;
        const char* listed;
        std::string typed;
        std::string storedAfter;
        std::uint8_t typeAfter;
        std::string listedAfter;  // "": as typed
    };
    const std::string name32(32, 'n');
    const std::vector<Case> cases{
        {"Game_dat_0001", 1, "Game_dat_0001.bmp", "title.bmp", "title", 1, "title.bmp"},
        {"Game_dat_0001", 1, "Game_dat_0001.bmp", "title.png", "title", 3, "title.png"},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "notes.txt", "notes.txt", 199, "notes.txt"},
        {"notes.txt", 199, "notes.txt", "speech.wav", "speech", 102, "speech.wav"},
        {"Game_dat_0003", 7, "Game_dat_0003.jpg", "cover.JPG", "cover", 7, "cover.jpg"},
        {"Game_dat_0003", 7, "Game_dat_0003.jpg", "intro", "intro", 199, "intro"},
        // Letters of the code page are stored in it and listed as typed.
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "café.wav", "caf\xE9", 102, "caf\xE9.wav"},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "Ärger €.txt", "\xC4rger \x80.txt", 199, "\xC4rger \x80.txt"},
        // Blanks typed at the ends go, as in a PAK rename: the extension stays one.
        {"Game_dat_0002", 102, "Game_dat_0002.wav", " intro.wav", "intro", 102, "intro.wav"},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "intro.wav ", "intro", 102, "intro.wav"},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "\t my song.wav \r\n", "my song", 102, "my song.wav"},
        // Dots that leave a name on each side of the extension's.
        {"Game_dat_0002", 102, "Game_dat_0002.wav", ".txt", ".txt", 199, ".txt"},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "..wav", ".", 102, "..wav"},
        // Blanks before an extension that is no type's stay with the name.
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "intro .txt", "intro .txt", 199, "intro .txt"},
        // The field holds 32 characters, the extension of a known type not counted.
        {"Game_dat_0002", 102, "Game_dat_0002.wav", name32 + ".wav", name32, 102, ""},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "n.n.n.n.n.n.n.n.n.n.n.n.n.n.n.nn",
         "n.n.n.n.n.n.n.n.n.n.n.n.n.n.n.nn", 199, ""},
    };
    testkit::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {{c.stored, c.type, 11, 20}, {c.stored, c.type, 31, 20}, {c.stored, c.type, 11, 20}};
        const std::string before = BuildSkf(spec);
        testkit::WriteFileBytes(dir / "g.skf", before);
        const auto renamed = Rename(dir / "g.skf", c.typed, c.listed);
        EXPECT_FALSE(renamed.refused) << foundation::MessageText(*renamed.refused);
        EXPECT_EQ(renamed.listed, c.listedAfter.empty() ? c.typed : c.listedAfter);
        const std::string after = testkit::ReadFileBytes(dir / "g.skf");
        ASSERT_EQ(after.size(), before.size());
        // Every entry at that place with that size, and only those.
        for (std::size_t i : {0u, 2u}) {
            EXPECT_EQ(EntryAt(after, i).name, c.storedAfter);
            EXPECT_EQ(EntryAt(after, i).type, c.typeAfter);
        }
        EXPECT_EQ(after.substr(114 + 41, 41), before.substr(114 + 41, 41));
        EXPECT_EQ(after.substr(0, 114), before.substr(0, 114));
    }
}

// A name without a dot is a name like any other: the finding keeps it and
// loses its type (the list shows no kind and the icon of an unknown file),
// and, as for every entry without a dot, extraction adds ".raw": the
// selection, the whole archive and the name proposed for a single entry.
TEST(SkfRename, ANameWithoutADotLosesTheTypeAndIsExtractedAsRaw) {
    testkit::TempFolder dir;
    std::string source(100, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + 1);
    testkit::WriteFileBytes(dir / "Game.dat", source);
    for (const std::string typed : {"intro", "boss theme"}) {
        SCOPED_TRACE(typed);
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {{"Game_dat_0001", 102, 11, 20}};
        testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
        const auto renamed = Rename(dir / "g.skf", typed, "Game_dat_0001.wav");
        ASSERT_FALSE(renamed.refused) << foundation::MessageText(*renamed.refused);
        EXPECT_EQ(renamed.listed, typed);
        EXPECT_EQ(EntryAt(testkit::ReadFileBytes(dir / "g.skf"), 0).type, 199);

        testkit::RecordingPrompter prompter;
        testkit::RecordingProgress progress;
        drivers::OpenOutcome reopened = scanner::OpenSKF(drivers::OpenRequest{dir / "g.skf", &progress, &prompter});
        ASSERT_TRUE(reopened.ok());
        const drivers::OpenArchive& archive = reopened.archive();
        const browser::Listing listing = browser::DriverListing(archive);
        ASSERT_EQ(listing.rows.size(), 1u);
        browser::TypeTextCache texts;
        const browser::EntryType type = browser::RowType(archive, listing.rows[0], texts);
        EXPECT_EQ(browser::RowName(archive, listing.rows[0]), typed);
        EXPECT_EQ(type.iconKey, "none");
        EXPECT_EQ(type.description, "");

        const std::string raw = typed + ".raw";
        EXPECT_EQ(browser::ProposedFileName(archive.entries[0].Name, archive.FormatTag, 0), raw);
        const auto selection = dir / ("selection " + typed);
        browser::ExtractSelection(archive, {{0, true}}, selection, progress);
        EXPECT_EQ(testkit::ReadFileBytes(selection / raw), source.substr(10, 20));
        EXPECT_FALSE(std::filesystem::exists(selection / typed));
        const auto whole = dir / ("whole " + typed);
        browser::ExtractFolder(archive, "", whole, 0, progress);
        EXPECT_EQ(testkit::ReadFileBytes(whole / raw), source.substr(10, 20));
        EXPECT_FALSE(std::filesystem::exists(whole / typed));
    }
}

// The entry renamed is the one the list shows: its name and size as the
// reader lists them, whatever its stored name's blanks or its type, so that
// a finding the list shows can always be renamed. One the file no longer
// holds is not, and the box says so and names it.
TEST(SkfRename, TheListedFindingIsTheOneRenamed) {
    struct Case {
        const char* what;
        testkit::SkfEntrySpec stored;
        std::string listed;
        std::int64_t size;
        std::int64_t offset;
        bool renamed;
    };
    const std::vector<Case> cases{
        {"a blank before the stored name", {" intro", 102, 11, 20}, " intro.wav", 20, 10, true},
        {"a known extension stored with its own", {"intro.wav ", 199, 11, 20}, "intro.wav", 20, 10, true},
        {"an unknown type", {"Game_dat_0001", 55, 11, 20}, "Game_dat_0001.---", 20, 10, true},
        {"raw data", {"Game_dat_0001", 0, 11, 20}, "Game_dat_0001.raw", 20, 10, true},
        {"cut at the end of the source", {"Game_dat_0001", 1, 91, 20}, "Game_dat_0001.bmp", 10, 90, true},
        {"named by the scan, longer than the field", {"A_long_name_of_a_scanned_file_da", 1, 11, 20},
         "A_long_name_of_a_scanned_file_dat_0001.bmp", 20, 10, true},
        {"a name ended by a zero byte", {std::string("intro\0old", 9), 102, 11, 20}, "intro.wav", 20, 10, true},
        {"another extension than the type's", {"Game_dat_0001", 1, 11, 20}, "Game_dat_0001.gif", 20, 10, false},
        {"another name", {"Game_dat_0001", 1, 11, 20}, "Game_dat_0002.bmp", 20, 10, false},
        {"another size", {"Game_dat_0001", 1, 11, 20}, "Game_dat_0001.bmp", 21, 10, false},
        {"another place", {"Game_dat_0001", 1, 11, 20}, "Game_dat_0001.bmp", 20, 11, false},
        {"the blanks of another name", {" intro", 102, 11, 20}, "intro.wav", 20, 10, false},
        {"another name past the field", {"A_long_name_of_a_scanned_file_da", 1, 11, 20},
         "A_long_name_of_a_scanned_file_dXt_0001.bmp", 20, 10, false},
        {"a name cut at the field of another type", {"A_long_name_of_a_scanned_file_da", 1, 11, 20},
         "A_long_name_of_a_scanned_file_dat_0001.png", 20, 10, false},
    };
    testkit::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {c.stored};
        const std::string before = BuildSkf(spec);
        testkit::WriteFileBytes(dir / "g.skf", before);
        const auto renamed = Rename(dir / "g.skf", "title.png", c.listed, c.size, c.offset);
        const std::string after = testkit::ReadFileBytes(dir / "g.skf");
        if (c.renamed) {
            EXPECT_FALSE(renamed.refused) << foundation::MessageText(*renamed.refused);
            EXPECT_EQ(renamed.listed, "title.png");
            EXPECT_EQ(EntryAt(after, 0).name, "title");
            EXPECT_EQ(EntryAt(after, 0).type, 3);
            continue;
        }
        EXPECT_EQ(after, before);
        EXPECT_EQ(renamed.listed, c.listed);
        ASSERT_TRUE(renamed.refused);
        EXPECT_EQ(foundation::MessageText(*renamed.refused),
                  "L'entrée n'a pas été renommée.\r\nLe fichier SKF ne contient aucune entrée de ce nom à cette "
                  "position et de cette taille ; il ne contient plus ce que montre la liste : " +
                      c.listed + "\r\n\r\n" + (dir / "g.skf").string());
    }
}

// The name a rename gives back is the one the reader lists the finding under
// once the file is opened again, renamed or not: after a scan whose names the
// field cut, a refused finding is listed under the shorter name the file
// keeps, and a known extension typed in upper case under the type's own.
TEST(SkfRename, TheNameGivenBackIsTheOneTheReaderLists) {
    struct Case {
        const char* what;
        testkit::SkfEntrySpec stored;
        const char* listed;
        const char* typed;
        bool refused;
    };
    const std::vector<Case> cases{
        {"renamed", {"Game_dat_0001", 1, 11, 20}, "Game_dat_0001.bmp", "title.bmp", false},
        {"an extension in upper case", {"Game_dat_0001", 7, 11, 20}, "Game_dat_0001.jpg", "cover.JPG", false},
        {"refused, a name the scan gave", {"A_long_name_of_a_scanned_file_da", 1, 11, 20},
         "A_long_name_of_a_scanned_file_dat_0001.bmp", "日本.bmp", true},
        {"refused, a stored name with blanks", {" intro", 102, 11, 20}, " intro.wav", "sub/x.wav", true},
    };
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", std::string(100, 'g'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {c.stored};
        testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
        const auto renamed = Rename(dir / "g.skf", c.typed, c.listed);
        EXPECT_EQ(renamed.refused.has_value(), c.refused);
        testkit::RecordingPrompter prompter;
        testkit::RecordingProgress progress;
        drivers::OpenOutcome reopened = scanner::OpenSKF(drivers::OpenRequest{dir / "g.skf", &progress, &prompter});
        ASSERT_TRUE(reopened.ok());
        ASSERT_EQ(reopened.archive().entries.size(), 1u);
        EXPECT_EQ(reopened.archive().entries[0].Name, renamed.listed);
    }
}

// A name the file cannot keep as typed, or that extraction would write
// under another name, is refused, the file as it was, and the box says what
// is wrong with the name as it was typed, in the user's language: a stored
// part over the 32 characters of the name field (the known extension not
// counted), letters the code page has not, a folder part, a folder's name,
// nothing before a known extension, a dot at the end, blanks before a known
// extension, anything else the list would show otherwise. The name is given
// where it is the reason.
TEST(SkfRename, NamesTheFileCannotKeepAreRefused) {
    testkit::TempFolder dir;
    const auto skf = dir / "g.skf";
    SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"Game_dat_0001", 102, 11, 20}};
    const std::string before = BuildSkf(spec);
    const std::string tooLong = "Son nom fait plus des 32 caractères qu'un fichier SKF garde pour un nom (une extension "
                                "que le scanner connaît, comme .wav, n'est pas comptée).";
    const std::string noFile =
        "Le nouveau nom ne désigne pas un fichier : lui-même ou une partie de son chemin est vide, « . » ou « .. ».";
    const std::string folder = "Son nom contient un séparateur de dossiers (« / » ou « \\ ») : une entrée d'un fichier "
                               "SKF porte un nom de fichier, sans dossier.";
    const std::string noHead = "Son nom n'a rien avant son extension : un fichier SKF garde le nom sans l'extension, et "
                               "il n'en resterait rien.";
    const std::string endDot =
        "Son nom finit par un point, qu'un fichier SKF ne garde pas : la liste le montrerait sans ce point.";
    const std::string blanks = "Son nom a des blancs juste avant son extension, qu'un fichier SKF ne garde pas : la "
                               "liste le montrerait sans eux.";
    const std::string otherName = "La liste ne le montrerait pas tel qu'il a été tapé, mais ainsi :";
    const std::string extracted = "L'extraction l'écrirait sous un autre nom :";
    struct Case {
        std::string typed;
        std::string reason;
        std::string about;  // "": the SKF file
    };
    const std::vector<Case> cases{
        {"soundtrack_track01_main_theme_loop.wav", tooLong, "soundtrack_track01_main_theme_loop.wav"},
        {std::string(33, 'n') + ".wav", tooLong, std::string(33, 'n') + ".wav"},
        {"a-name-of-far-more-than-32-chars.txt", tooLong, "a-name-of-far-more-than-32-chars.txt"},
        {" " + std::string(33, 'n') + " ", tooLong, std::string(33, 'n')},
        {"日本.wav",
         "Son nom contient des caractères qu'un fichier SKF ne peut pas garder (il écrit les noms dans la page de codes "
         "Windows-1252) : 日 (U+65E5), 本 (U+672C)",
         "日本.wav"},
        {" жук ", "Son nom contient des caractères qu'un fichier SKF ne peut pas garder (il écrit les noms dans la page "
                  "de codes Windows-1252) : ж (U+0436), у (U+0443), к (U+043A)",
         "жук"},
        {".", noFile, ""},
        {"..", noFile, ""},
        {" .. ", noFile, ""},
        {"sub/x.wav", folder, "sub/x.wav"},
        {"sub\\x.wav", folder, "sub\\x.wav"},
        {"../x.wav", folder, "../x.wav"},
        {"/x.wav", folder, "/x.wav"},
        {"x.wav/", folder, "x.wav/"},
        {"x.txt\\", folder, "x.txt\\"},
        {".wav", noHead, ".wav"},
        {" .WAV ", noHead, ".WAV"},
        {"\t.wav", noHead, ".wav"},
        {"intro.", endDot, "intro."},
        {"notes.txt.", endDot, "notes.txt."},
        {"...", endDot, "..."},
        {"intro .wav", blanks, "intro .wav"},
        {"intro  .WAV", blanks, "intro  .WAV"},
        {"intro\t.wav", blanks, "intro\t.wav"},
        {std::string("intro\0.txt", 10), otherName + " intro", std::string("intro\0.txt", 10)},
        {"c:x.wav", extracted + " x.wav", "c:x.wav"},
        {"a\x01" "b.wav", extracted + " a_b.wav", "a\x01" "b.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.typed + "]");
        testkit::WriteFileBytes(skf, before);
        const auto renamed = Rename(skf, c.typed, "Game_dat_0001.wav");
        EXPECT_EQ(testkit::ReadFileBytes(skf), before);
        EXPECT_EQ(renamed.listed, "Game_dat_0001.wav");
        ASSERT_TRUE(renamed.refused);
        EXPECT_EQ(foundation::MessageText(*renamed.refused), "L'entrée n'a pas été renommée.\r\n" + c.reason +
                                                                  "\r\n\r\n" + (c.about.empty() ? skf.string() : c.about));
    }
    // In English, in English only.
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    const std::pair<std::string, std::string> inEnglish[] = {
        {"soundtrack_track01_main_theme_loop.wav",
         "Its name is longer than the 32 characters an SKF file keeps for a name (an extension the scanner knows, such "
         "as .wav, is not counted)."},
        {"日本.wav", "Its name holds characters that an SKF file cannot keep (it writes names in the Windows-1252 code "
                    "page): 日 (U+65E5), 本 (U+672C)"},
        {"..", "The new name does not name a file: it, or a part of its path, is empty, \".\" or \"..\"."},
        {"../x.wav", "Its name holds a folder separator (\"/\" or \"\\\"): an entry of an SKF file is named as a "
                     "file, without a folder."},
        {".wav", "Its name has nothing before its extension: an SKF file keeps the name without the extension, and "
                 "nothing would be left."},
        {"intro.", "Its name ends with a dot, which an SKF file does not keep: the list would show it without the dot."},
        {"intro .wav", "Its name has blanks right before its extension, which an SKF file does not keep: the list "
                       "would show it without them."},
    };
    for (const auto& [typed, reason] : inEnglish) {
        SCOPED_TRACE(typed);
        testkit::WriteFileBytes(skf, before);
        const auto renamed = Rename(skf, typed, "Game_dat_0001.wav");
        ASSERT_TRUE(renamed.refused);
        const std::string shown = foundation::MessageText(*renamed.refused);
        EXPECT_EQ(shown.find("The entry was not renamed.\r\n" + reason + "\r\n\r\n"), 0u) << shown;
        EXPECT_EQ(testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(testkit::ReadFileBytes(skf), before);
    }
}

// A name of nothing or of blanks (ASCII white space) alone would leave the
// entry without a name: refused as the PAK rename refuses it, the file as it
// was. A blank with something else, or a blank outside ASCII, is a name.
TEST(SkfRename, BlankNamesAreRefused) {
    testkit::TempFolder dir;
    SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"Game_dat_0001", 1, 11, 20}};
    const std::string before = BuildSkf(spec);
    struct Case {
        std::string typed;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"", nullptr},         {" ", nullptr},          {"   ", nullptr},
        {"\t", nullptr},       {" \t\r\n\v\f", nullptr}, {" x ", "x"},
        {"_", "_"},            {"\xC2\xA0", "\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.typed + "]");
        testkit::WriteFileBytes(dir / "g.skf", before);
        const auto renamed = Rename(dir / "g.skf", c.typed, "Game_dat_0001.bmp");
        const std::string after = testkit::ReadFileBytes(dir / "g.skf");
        if (c.stored) {
            EXPECT_FALSE(renamed.refused);
            EXPECT_EQ(EntryAt(after, 0).name, c.stored);
            continue;
        }
        ASSERT_TRUE(renamed.refused);
        EXPECT_EQ(after, before);
        EXPECT_EQ(foundation::MessageText(*renamed.refused),
                  "L'entrée n'a pas été renommée.\r\nLe nouveau nom est vide.\r\n\r\n" + (dir / "g.skf").string());
    }
}

TEST(SkfRename, FilesThatAreNotVersionOne) {
    testkit::TempFolder dir;
    SkfSpec v0 = testkit::Skf(0, "Game.dat", 100);
    v0.entries = {{"", 1, 11, 20}};
    SkfSpec v2 = testkit::Skf(2, "Game.dat", 100);
    SkfSpec lying = testkit::Skf(1, "Game.dat", 100);
    lying.count = 0x7FFFFFFF;
    lying.entries = {{"Game_dat_0001", 1, 11, 20}};
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        std::string key;                   // "": no message
        bool renamed;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, "ERR201", false},
        {"version 0", BuildSkf(v0), "", false},
        {"version 2", BuildSkf(v2), "ERR306", false},
        {"no SKF file", std::string(200, 'x'), "ERR306", false},
        {"count past the end", BuildSkf(lying), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "g.skf");
        if (c.bytes) testkit::WriteFileBytes(dir / "g.skf", *c.bytes);
        const auto renamed = Rename(dir / "g.skf", "title.bmp", "Game_dat_0001.bmp");
        EXPECT_EQ(renamed.refused ? renamed.refused->key : "", c.key);
        if (renamed.refused) {
            EXPECT_EQ(renamed.refused->path, (dir / "g.skf").string());
        }
        if (c.bytes) {
            EXPECT_EQ(testkit::ReadFileBytes(dir / "g.skf") != *c.bytes, c.renamed);
        }
    }
}

// The seeds of the rename's fuzz target: a byte with the number of findings
// less one (bits 0-1) and the one renamed (the rest), then each finding (its
// type, its place, its size and its name field) and the name typed, each but
// the last preceded by its length. Run with CVC_WRITE_FUZZ_SEEDS=1 to write
// them into the source tree.
TEST(SkfRename, FuzzSeedsAreWhatTheBuilderWrites) {
    struct Finding {
        std::uint8_t type, place, size;
        std::string name;
    };
    auto seed = [](std::size_t renamed, const std::vector<Finding>& findings, const std::string& typed) {
        std::string out(1, static_cast<char>((findings.size() - 1) | (renamed << 2)));
        for (const Finding& f : findings) {
            const std::string part = std::string{static_cast<char>(f.type), static_cast<char>(f.place),
                                                 static_cast<char>(f.size)} + f.name;
            out += testkit::ByteWriter().U32(static_cast<std::uint32_t>(part.size())).Bytes() + part;
        }
        return out + typed;
    };
    const std::vector<Finding> three{
        {1, 10, 20, "Game_dat_0001"}, {102, 30, 20, "Game_dat_0002"}, {7, 50, 20, "Game_dat_0003"}};
    ExpectFuzzSeeds("skf_rename", {
        {"known_type", seed(1, three, "title.png")},
        {"upper_case_extension", seed(2, three, " cover.JPG ")},
        {"own_extension", seed(0, three, "notes.txt")},
        {"no_extension", seed(0, three, "intro")},
        {"to_a_known_type", seed(0, {{199, 10, 20, "notes.txt"}}, "speech.wav")},
        {"twins", seed(1, {{102, 10, 20, "same"}, {102, 10, 20, "same"}, {102, 10, 30, "same"}}, "other.wav")},
        {"cut_at_the_end", seed(0, {{113, 120, 200, "Game_dat_0001"}}, "song.mp3")},
        {"unknown_type", seed(0, {{55, 0, 0, "odd"}}, "even.raw")},
        {"folder", seed(1, three, "../x.wav")},
        {"dot_name", seed(1, three, "..")},
        {"no_head", seed(1, three, ".wav")},
        {"dot_at_the_end", seed(1, three, "intro.")},
        {"blanks_before_the_extension", seed(1, three, "intro  .wav")},
        {"too_long", seed(1, three, std::string(33, 'n') + ".wav")},
        {"unstorable", seed(1, three, "日本.wav")},
        {"zero_byte", seed(1, three, std::string("a\0b.txt", 7))},
        {"not_utf8", seed(1, three, "caf\xE9.wav")},
        {"blank", seed(1, three, " \t ")},
    });
}

}  // namespace
}  // namespace cvc::scantest

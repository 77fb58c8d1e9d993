// The command line's words, read without touching a file.
#include <gtest/gtest.h>

#include "console/command_line.h"

namespace cvc::console {
namespace {

using scanner::KindIndex;
using scanner::ScanKind;

// Checks how the console turns a vector of words into a parsed command, and how it reads the
// smaller texts that options bring: kind lists, MPEG layers and a password file's content.
// ParseCommandLine gives either a command or an error with a key and a detail, so the tests look
// at ok() first and only then at one side or the other. The later tests call ParseKinds,
// ParseMpegLayers and PasswordOfFile directly on strings. No test opens a file, so the names in
// the words need not exist.
std::vector<std::string> Words(std::initializer_list<const char*> words) { return {words.begin(), words.end()}; }

TEST(CommandLine, WrongLinesAreToldByWhatIsWrongAndTheWordItIsAbout) {
    struct Case {
        std::vector<std::string> words;
        // The key tells the sort of mistake: CLI001 an unknown command, CLI002 an option the
        // command doesn't take, CLI003 an option without a usable value, CLI004 a missing operand,
        // CLI005 one operand too many, CLI301 an empty one.
        const char* key;
        // Narrowed to the part at fault: "BMP,TGA" gives "TGA", and "--keep=yes" gives "--keep"
        // without its value. A missing or empty operand has no word to show, so its placeholder,
        // such as DIR, stands in.
        const char* detail;
    };
    const Case cases[] = {
        {{}, "CLI009", ""},
        {Words({"lst", "a.zip"}), "CLI001", "lst"},
        {Words({"--frobnicate"}), "CLI002", "--frobnicate"},
        {Words({"list"}), "CLI004", "ARCHIVE"},
        {Words({"extract", "a.zip"}), "CLI004", "DIR"},
        {Words({"scan"}), "CLI004", "SOURCE"},
        {Words({"list", "a.zip", "b.zip"}), "CLI005", "b.zip"},
        {Words({"scan", "s.bin", "t.bin"}), "CLI005", "t.bin"},
        // An option of another command is as unknown as any other.
        {Words({"list", "a.zip", "--skf", "x.skf"}), "CLI002", "--skf"},
        {Words({"extract", "a.zip", "out", "--kinds", "BMP"}), "CLI002", "--kinds"},
        {Words({"scan", "s.bin", "--skf"}), "CLI003", "--skf"},
        {Words({"scan", "s.bin", "--skf="}), "CLI003", "--skf"},
        {Words({"scan", "s.bin", "--kinds", ",,"}), "CLI003", "--kinds"},
        {Words({"scan", "s.bin", "--kinds", "BMP,TGA"}), "CLI006", "TGA"},
        {Words({"scan", "s.bin", "--mpeg-layers", "4"}), "CLI007", "4"},
        {Words({"scan", "s.bin", "--mpeg-layers", "12"}), "CLI007", "12"},
        {Words({"extract", "a.zip", "out", "--password-file"}), "CLI003", "--password-file"},
        // An empty word (a script's variable left unset) names no file.
        {Words({"extract", "a.zip", ""}), "CLI301", "DIR"},
        {Words({"extract", "", "out"}), "CLI301", "ARCHIVE"},
        {Words({"extract", "a.zip", "out", "docs", ""}), "CLI301", "PATH"},
        {Words({"scan", ""}), "CLI301", "SOURCE"},
        {Words({"list", "--", ""}), "CLI301", "ARCHIVE"},
        {Words({"cat", "a.zip"}), "CLI004", "PATH"},
        {Words({"test"}), "CLI004", "ARCHIVE"},
        {Words({"test", "a.zip", "b.txt"}), "CLI005", "b.txt"},
        {Words({"cat", "a.zip", "b.txt", "--keep"}), "CLI002", "--keep"},
        {Words({"list", "a.zip", "--keep"}), "CLI002", "--keep"},
        {Words({"extract", "a.zip", "out", "--keep=yes"}), "CLI002", "--keep"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.words);
        // ASSERT leaves the test at the first line that parses, because error() below has meaning
        // only on a failure; the cases after it are then not run.
        ASSERT_FALSE(parsed.ok()) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed.error().key, c.key) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed.error().detail, c.detail) << testing::PrintToString(c.words);
    }
}

TEST(CommandLine, CommandsTakeTheirOperandsAndOptionsInAnyOrder) {
    auto extract = ParseCommandLine(Words({"extract", "--password-file=pw", "a.zip", "out", "sub/x.txt", "--",
                                           "-odd"}));
    ASSERT_TRUE(extract.ok());
    EXPECT_EQ(extract->command, Command::Extract);
    EXPECT_EQ(extract->input, "a.zip");
    EXPECT_EQ(extract->folder, "out");
    // The first two operands are ARCHIVE and DIR and the rest are paths. After "--" a word is an
    // operand even with a leading dash, so "-odd" lands here instead of failing as an unknown
    // option.
    EXPECT_EQ(extract->paths, Words({"sub/x.txt", "-odd"}));
    EXPECT_EQ(extract->passwordFile, "pw");

    auto scan = ParseCommandLine(Words({"scan", "--skf", "r.skf", "disk.img", "--extract", "found"}));
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan->input, "disk.img");
    EXPECT_EQ(scan->skf, "r.skf");
    EXPECT_EQ(scan->extractTo, "found");
    // Every kind, and MPEG audio as the window's tab starts: Layer III only.
    for (bool kind : scan->kinds) EXPECT_TRUE(kind);
    // The inner array is indexed by layer less one, so {0, 0, 1} is Layer III alone.
    for (const auto& version : scan->mpeg.layers) EXPECT_EQ(version, (std::array<int, 3>{0, 0, 1}));

    // "--keep" takes no value: the word after it must still become the folder.
    auto keep = ParseCommandLine(Words({"extract", "a.zip", "--keep", "out"}));
    ASSERT_TRUE(keep.ok());
    EXPECT_TRUE(keep->keep);
    EXPECT_EQ(keep->folder, "out");
    EXPECT_FALSE(extract->keep);

    auto cat = ParseCommandLine(Words({"cat", "a.zip", "x.txt", "--password-file", "pw", "sub"}));
    ASSERT_TRUE(cat.ok());
    EXPECT_EQ(cat->command, Command::Cat);
    EXPECT_EQ(cat->input, "a.zip");
    // cat has no DIR operand, so paths start right after the archive, and an option with its value
    // between them doesn't break the list.
    EXPECT_EQ(cat->paths, Words({"x.txt", "sub"}));
    EXPECT_EQ(cat->passwordFile, "pw");
    EXPECT_EQ(cat->folder, "");

    auto test = ParseCommandLine(Words({"test", "--password-file=pw", "a.zip"}));
    ASSERT_TRUE(test.ok());
    EXPECT_EQ(test->command, Command::Test);
    EXPECT_EQ(test->input, "a.zip");
    EXPECT_TRUE(test->paths.empty());

    // "-" is a file name (standard input's by custom), not an option.
    auto dash = ParseCommandLine(Words({"list", "-"}));
    ASSERT_TRUE(dash.ok());
    EXPECT_EQ(dash->input, "-");
}

TEST(CommandLine, HelpAndVersionWhateverFollows) {
    for (const auto& words : {Words({"--help"}), Words({"-h", "junk"}), Words({"--version"}), Words({"-V"})}) {
        const auto parsed = ParseCommandLine(words);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->command, words[0] == "--version" || words[0] == "-V" ? Command::Version : Command::Usage);
    }
    // A command's help is given even when the rest of its line is wrong.
    const auto help = ParseCommandLine(Words({"scan", "--help", "--kinds", "TGA"}));
    ASSERT_TRUE(help.ok());
    // The command stays Scan and a separate flag asks for its help, unlike a leading --help, which
    // gives Command::Usage. Without --help this line would fail twice over, for the missing SOURCE
    // and for "TGA".
    EXPECT_EQ(help->command, Command::Scan);
    EXPECT_TRUE(help->commandUsage);
}

TEST(CommandLine, KindsByTheListsNamesCaseNotMinding) {
    // The empty item between the two commas is skipped, though a list of nothing but commas is
    // refused as a missing value (",," above).
    const auto kinds = ParseKinds("jpeg,Png,mpga,669,,wave");
    ASSERT_TRUE(kinds.ok());
    scanner::KindSet expected{};
    for (ScanKind k : {ScanKind::Jpeg, ScanKind::Png, ScanKind::Mpeg, ScanKind::Mod669, ScanKind::Wave})
        expected[KindIndex(k)] = true;
    // Comparing whole sets also proves that no kind beyond the five named was turned on.
    EXPECT_EQ(*kinds, expected);

    const auto all = ParseKinds("BMP,EMF,GIF,IFF,JPEG,PNG,WMF,669,IT,MIDI,MPGa,S3M,VOC,WAVE,XM,AVI,BIK,FLIC,MOV");
    ASSERT_TRUE(all.ok());
    // Walking the set rather than the names makes this fail if a kind is added that the list above
    // doesn't name.
    for (bool kind : *all) EXPECT_TRUE(kind);
    // Blanks around a name, as a list is typed in a shell.
    const auto spaced = ParseKinds(" jpeg, Png ,\twave ");
    ASSERT_TRUE(spaced.ok());
    scanner::KindSet three{};
    for (ScanKind k : {ScanKind::Jpeg, ScanKind::Png, ScanKind::Wave}) three[KindIndex(k)] = true;
    EXPECT_EQ(*spaced, three);
    // Only blanks at a name's ends are dropped; one inside it is kept, so this doesn't become
    // "jpeg".
    EXPECT_FALSE(ParseKinds("jp eg").ok());
    // The list's name, not the file extension nor a part of a name.
    for (const char* wrong : {"MP3", "JPG", "WAV", "BM", "JPEGX"}) EXPECT_FALSE(ParseKinds(wrong).ok()) << wrong;
}

TEST(CommandLine, MpegLayersTickedInEveryVersion) {
    const auto mpeg = ParseMpegLayers("1,3");
    ASSERT_TRUE(mpeg.ok());
    for (const auto& version : mpeg->layers) EXPECT_EQ(version, (std::array<int, 3>{1, 0, 1}));
    // The other limits stay as the tab starts.
    EXPECT_EQ(mpeg->sizeMin, scanner::MpegOptions{}.sizeMin);
}

TEST(CommandLine, PasswordIsTheFilesFirstLine) {
    EXPECT_EQ(PasswordOfFile("secret\n"), "secret");
    EXPECT_EQ(PasswordOfFile("secret\r\nsecond line\n"), "secret");
    EXPECT_EQ(PasswordOfFile("no line end"), "no line end");
    // Blanks are part of a password.
    EXPECT_EQ(PasswordOfFile(" pass word \n"), " pass word ");
    // The length is given because a string built from the bare literal would end at the NUL. Nine
    // bytes go in and eight come out: only the line end is cut.
    EXPECT_EQ(PasswordOfFile(std::string("nul\0byte\n", 9)), std::string("nul\0byte", 8));
    EXPECT_EQ(PasswordOfFile(""), std::nullopt);
    // An empty first line means no password; the search doesn't go on to the second line.
    EXPECT_EQ(PasswordOfFile("\nsecret\n"), std::nullopt);
    // The carriage return counts as part of the line end, so this line is empty too and not a
    // password of one character.
    EXPECT_EQ(PasswordOfFile("\r\n"), std::nullopt);
}

}  // namespace
}  // namespace cvc::console

#include "editing/pak_sources.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "drivers/driver.h"
#include "drivers/pak_editing.h"
#include "foundation/code_page.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"
#include "testkit/language_check.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"

namespace cvc::editing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& pak) {
    auto opened = drivers::FindDriver("OpenQPACK")(drivers::OpenRequest{pak});
    std::vector<std::string> names;
    if (!opened.ok()) return {"<refused " + opened.refusal().message.key + ">"};
    for (const auto& e : opened.archive().entries) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    return names;
}

struct PakSources : ::testing::Test {
    testkit::TempFolder dir;
    fs::path src = dir / "src";
    void SetUp() override {
        fs::create_directories(src / "Maps" / "Deep");
        testkit::WriteFileBytes(src / "readme.txt", "hello");
        testkit::WriteFileBytes(src / "Maps" / "E1 M1.BSP", "bsp");
        testkit::WriteFileBytes(src / "Maps" / "Deep" / "x.dat", "x");
        testkit::WriteFileBytes(src / ".hidden", "no");
        // 56 bytes below the source folder: too long for a PAK name.
        testkit::WriteFileBytes(src / "Maps" / std::string(51, 'n'), "long");
    }
};

TEST_F(PakSources, WalkIsBreadthFirstAndNamesAreMadeSafe) {
    const auto files = WalkSourceFolder(src, true);
    std::vector<std::string> relative;
    for (const auto& f : files) relative.push_back(f.relative);
    EXPECT_EQ(relative, (std::vector<std::string>{"readme.txt", "Maps\\E1 M1.BSP", "Maps\\" + std::string(51, 'n'),
                                                  "Maps\\Deep\\x.dat"}));
    EXPECT_EQ(WalkSourceFolder(src, false).size(), 1u);
    EXPECT_EQ(PakEntryName("Maps\\E1 M1.BSP"), "maps/e1_m1.bsp");
    EXPECT_EQ(PakEntryName("My Map.BSP", "Maps"), "maps/my_map.bsp");
    EXPECT_EQ(*NormaliseArchiveFolder("\\maps//sub/"), "maps/sub");
    EXPECT_FALSE(NormaliseArchiveFolder("maps/../x"));
    EXPECT_FALSE(NormaliseArchiveFolder("./x"));
    EXPECT_EQ(ElapsedText(0.44), "0.4");
    EXPECT_EQ(ElapsedText(3), "3");
    EXPECT_EQ(ElapsedText(12.66), "12.7");
}

TEST_F(PakSources, CreateFromFolderAndAdd) {
    const auto pak = dir / "new.pak";
    auto created = CreatePakFromFolder(pak, src, true, nullptr);
    ASSERT_TRUE(created) << created.error().key;
    EXPECT_EQ(created->added, 3u);
    EXPECT_EQ(created->tooLong, (std::vector<std::string>{"Maps\\" + std::string(51, 'n')}));
    EXPECT_EQ(Names(pak), (std::vector<std::string>{"maps/deep/x.dat", "maps/e1_m1.bsp", "readme.txt"}));

    testkit::WriteFileBytes(dir / "My Map.BSP", "new map");
    auto added = AddToPak(pak, dir / "My Map.BSP", false, false, "Maps", nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->added, 1u);
    // The same name again is refused and reported, the archive unchanged.
    const std::string before = testkit::ReadFileBytes(pak);
    added = AddToPak(pak, dir / "My Map.BSP", false, false, "maps", nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->added, 0u);
    EXPECT_EQ(added->refused, (std::vector<std::string>{"maps/my_map.bsp"}));
    EXPECT_EQ(testkit::ReadFileBytes(pak), before);

    // An empty folder leaves an old destination intact.
    fs::create_directories(dir / "empty");
    EXPECT_FALSE(CreatePakFromFolder(pak, dir / "empty", true, nullptr));
    EXPECT_EQ(testkit::ReadFileBytes(pak), before);

    // The destination inside the source folder is never packed into itself.
    auto inside = CreatePakFromFolder(src / "self.pak", src, false, nullptr);
    ASSERT_TRUE(inside);
    inside = CreatePakFromFolder(src / "self.pak", src, false, nullptr);
    EXPECT_EQ(Names(src / "self.pak"), (std::vector<std::string>{"readme.txt"}));

    auto one = CreatePakFromFile(dir / "one.pak", dir / "My Map.BSP");
    ASSERT_TRUE(one);
    EXPECT_EQ(Names(dir / "one.pak"), (std::vector<std::string>{"My Map.BSP"}));
    EXPECT_FALSE(CreatePakFromFile(dir / "one.pak", dir / "one.pak"));
}

// A new archive is never written over a file the open archive reads, by any
// name that reaches it, from a folder or from one file; and the open PAK is
// never added to itself.
TEST_F(PakSources, TheOpenArchiveIsNeverWrittenOver) {
    const auto open = dir / "open.pak";
    ASSERT_TRUE(CreatePakFromFile(open, src / "readme.txt"));
    const std::string before = testkit::ReadFileBytes(open);
    foundation::GuardedFiles keep;
    keep.Add(open);
    for (const auto& alias : testkit::AliasesOf(open, dir / "links")) {
        SCOPED_TRACE(alias.how);
        const std::string refused = alias.path.string() + ": " + foundation::GetLanguageText("EXTARC");
        auto fromFolder = CreatePakFromFolder(alias.path, src, true, nullptr, keep);
        ASSERT_FALSE(fromFolder);
        EXPECT_EQ(fromFolder.error().detail, refused);
        auto fromFile = CreatePakFromFile(alias.path, src / "readme.txt", keep);
        ASSERT_FALSE(fromFile);
        EXPECT_EQ(fromFile.error().detail, refused);
        EXPECT_FALSE(CheckPakDestination(alias.path, {}, keep));
        // Packing the one file into itself is refused under its other names too.
        auto self = CreatePakFromFile(alias.path, open);
        ASSERT_FALSE(self);
        EXPECT_EQ(self.error().key, "ADD910");

        auto added = AddToPak(open, alias.path, false, false, "", nullptr);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->added, 0u);
        EXPECT_EQ(added->refused.size(), 1u);
        EXPECT_EQ(testkit::ReadFileBytes(open), before);
    }
    // Another destination is no concern of the open archive's.
    EXPECT_TRUE(CreatePakFromFile(dir / "other.pak", src / "readme.txt", keep));
}

// The box after a creation opens with whether every file went in: one left
// out turns it into a warning that says so in its first line, and counts it.
TEST_F(PakSources, CreationSummarySaysFirstWhatWasLeftOut) {
    struct Case {
        const char* what;
        PakWriteSummary summary;
        const char* firstLine;
        foundation::Icon icon;
        const char* counted;  // nullptr: no line of files left out
    } cases[] = {
        {"all in", {3, {}, {}, 1200, 0.4}, "Création du fichier PACK reussie!", foundation::Icon::None, nullptr},
        {"a name too long", {3, {std::string(57, 'n')}, {}, 1200, 0.4},
         "Le fichier PACK a été créé, mais des fichiers n'ont pas pu y être ajoutés (voir les détails).",
         foundation::Icon::Warning, "1 fichier(s) laissé(s) de côté"},
        {"a name twice and one too long", {1, {std::string(57, 'n')}, {"a.txt"}, 90, 0},
         "Le fichier PACK a été créé, mais des fichiers n'ont pas pu y être ajoutés (voir les détails).",
         foundation::Icon::Warning, "2 fichier(s) laissé(s) de côté"},
    };
    for (const auto& c : cases) {
        const auto m = CreationSummaryMessage(c.summary, dir / "new.pak");
        const std::string text = foundation::MessageText(m);
        EXPECT_EQ(text.substr(0, text.find('\r')), c.firstLine) << c.what;
        EXPECT_EQ(m.icon, c.icon) << c.what;
        EXPECT_NE(text.find(std::to_string(c.summary.added) + " objet(s)"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("laissé(s) de côté") != std::string::npos, c.counted != nullptr) << c.what;
        if (c.counted) {
            EXPECT_NE(text.find(c.counted), std::string::npos) << c.what;
        }
        for (const auto& name : c.summary.tooLong)
            EXPECT_NE(foundation::MessageItems(m).find(name), std::string::npos) << c.what;
    }
}

// What an addition leaves out is told by its reason, the entry named: a name
// over the limit with its archive folder in front is refused whole, never
// cut; a name taken is said in the headline. Names are taken as the archive's
// editors compare them: byte for byte, after the addition has lower-cased
// them and turned "\" into "/".
TEST_F(PakSources, AdditionsSayWhatTheyLeftOutAndWhy) {
    const auto pak = dir / "held.pak";
    const std::string held = testkit::PakBytes({{"readme.txt", "r"}, {"a.txt", "a"}, {"docs/a.txt", "d"},
                                                {"Docs/Guide.txt", "g"}, {"maps\\old.bsp", "o"}});
    const std::string m55 = std::string(51, 'm') + ".txt";  // the longest name a record holds
    const std::string n52(52, 'n');
    const std::string l57 = std::string(53, 'l') + ".txt";
    for (const std::string& name : {m55, l57, std::string("README.TXT"), std::string("A.TXT"), std::string("guide.txt"),
                                    std::string("old.bsp"), std::string("жук.txt"), std::string("Ärger.txt")})
        testkit::WriteFileBytes(dir / name, "new " + name);
    fs::create_directories(dir / "batch");
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "mixed");
    for (const auto& name : {std::string("A.TXT"), std::string("readme.txt"), n52})
        testkit::WriteFileBytes(dir / "batch" / name, "batch " + name);
    for (const auto& name : {std::string("café.txt"), std::string("жук.txt"), n52})
        testkit::WriteFileBytes(dir / "mixed" / name, "mixed " + name);

    struct Case {
        std::string source;
        std::string typedFolder;
        std::string added;  // the entry the archive gains; empty: the archive stays as it was
        const char* key;    // the box; nullptr: none
        std::string text;   // the box's text, in French
        std::vector<std::string> items;
    };
    const std::string tooLong = foundation::GetLanguageText("ADD914") + "\r\n\r\n";
    const std::string taken1 = foundation::GetLanguageText("ADD911");
    const std::string takenN = foundation::GetLanguageText("ADD912");
    const std::string unstorable = foundation::GetLanguageText("PAK956");
    const std::string zhuk = "ж (U+0436), у (U+0443), к (U+043A)";
    const Case cases[] = {
        {m55, "docs", "", "ADD914", tooLong + "docs/" + m55 + "\r\n\r\nSon nom fait plus de 55 caractères.", {}},
        {m55, "", m55, nullptr, "", {}},
        {l57, "", "", "ADD914", tooLong + l57 + "\r\n\r\nSon nom fait plus de 55 caractères.", {}},
        {"README.TXT", "", "", "ADD911", taken1 + "\r\n\r\nreadme.txt", {}},
        {"A.TXT", "DOCS\\", "", "ADD911", taken1 + "\r\n\r\ndocs/a.txt", {}},
        {"guide.txt", "Docs", "docs/guide.txt", nullptr, "", {}},  // beside Docs/Guide.txt
        {"old.bsp", "maps", "maps/old.bsp", nullptr, "", {}},      // beside maps\old.bsp
        {"batch", "", n52, "ADD912", takenN, {"a.txt", "readme.txt"}},
        {"batch", "docs", "docs/readme.txt", "ADD913", foundation::GetLanguageText("ADD913"),
         {"Son nom fait plus de 55 caractères.", "  docs/" + n52, "", takenN, "  docs/a.txt"}},
        {"empty", "", "", "ADD950", foundation::GetLanguageText("ADD950") + "\r\n\r\n" + (dir / "empty").string(), {}},
        // Names are Windows-1252 bytes: a name it cannot store is refused,
        // one it can is stored in it.
        {"жук.txt", "", "", "ADD914", tooLong + "жук.txt\r\n\r\n" + unstorable + " " + zhuk, {}},
        {"Ärger.txt", "", "\xE4rger.txt", nullptr, "", {}},
        {"mixed", "docs", "docs/caf\xE9.txt", "ADD913", foundation::GetLanguageText("ADD913"),
         {"Son nom fait plus de 55 caractères.", "  docs/" + n52, "", unstorable, "  docs/жук.txt: " + zhuk}},
    };
    auto run = [&](const Case& c, testkit::RecordingPrompter& prompter) {
        testkit::WriteFileBytes(pak, held);
        const auto folder = NormaliseArchiveFolder(c.typedFolder);
        const bool fromFolder = fs::is_directory(dir / c.source);
        auto added = AddToPak(pak, dir / c.source, fromFolder, false, *folder, nullptr);
        ReportAddition(added, dir / c.source, prompter);
        return added;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " into " + c.typedFolder);
        testkit::RecordingPrompter prompter;
        auto added = run(c, prompter);
        ASSERT_TRUE(added) << added.error().key;
        testkit::WriteFileBytes(dir / "expected.pak", held);
        std::vector<std::string> expected = Names(dir / "expected.pak");
        if (!c.added.empty()) {
            expected.push_back(c.added);
            std::sort(expected.begin(), expected.end());
        } else {
            EXPECT_EQ(testkit::ReadFileBytes(pak), held);
        }
        EXPECT_EQ(Names(pak), expected);
        if (!c.key) {
            EXPECT_TRUE(prompter.asked.empty());
            continue;
        }
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{c.key});
        EXPECT_EQ(foundation::MessageText(prompter.asked[0].message), c.text);
        EXPECT_EQ(prompter.asked[0].message.items, c.items);
    }

    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    const std::pair<std::size_t, std::string> englishHeadlines[] = {
        {0, foundation::GetLanguageText("ADD914") + "\r\n\r\ndocs/"},
        {3, foundation::GetLanguageText("ADD911") + "\r\n\r\nreadme.txt"},
        {7, foundation::GetLanguageText("ADD912")},
        {8, foundation::GetLanguageText("ADD913")},
        {10, foundation::GetLanguageText("ADD914") + "\r\n\r\nжук.txt\r\n\r\n" + foundation::GetLanguageText("PAK956") +
                 " ж (U+0436)"},
    };
    for (const auto& [index, headline] : englishHeadlines) {
        testkit::RecordingPrompter prompter;
        run(cases[index], prompter);
        ASSERT_EQ(prompter.asked.size(), 1u) << index;
        const std::string shown = foundation::MessageText(prompter.asked[0].message) + "\n" +
                                  foundation::MessageItems(prompter.asked[0].message);
        EXPECT_EQ(shown.rfind(headline, 0), 0u) << shown;
        EXPECT_EQ(testkit::ForeignTexts(shown), std::vector<std::string>{}) << shown;
        EXPECT_EQ(shown.find("new archive"), std::string::npos) << shown;
    }
}

// A new archive keeps names in Windows-1252: a file whose name (or folder) it
// cannot store is left out and named with those characters, never stored as
// "?"; a name it can store goes in as its bytes and reads back as it was.
TEST_F(PakSources, CreationLeavesOutNamesTheCodePageCannotStore) {
    const fs::path cyr = dir / "cyr";
    fs::create_directories(cyr / "Карты");
    testkit::WriteFileBytes(cyr / "café.txt", "c");
    testkit::WriteFileBytes(cyr / "жук.txt", "z");
    testkit::WriteFileBytes(cyr / "Карты" / "e1m1.bsp", "b");
    testkit::WriteFileBytes(dir / "Ärger €.txt", "a");

    auto refused = CreatePakFromFile(dir / "one.pak", cyr / "жук.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().key, "PAK956");
    EXPECT_EQ(refused.error().detail, "жук.txt");
    EXPECT_FALSE(fs::exists(dir / "one.pak"));

    ASSERT_TRUE(CreatePakFromFile(dir / "one.pak", dir / "Ärger €.txt"));
    EXPECT_EQ(Names(dir / "one.pak"), std::vector<std::string>{"\xC4rger \x80.txt"});
    EXPECT_EQ(foundation::Cp1252ToUtf8(Names(dir / "one.pak").front()), "Ärger €.txt");

    auto written = CreatePakFromFolder(dir / "cyr.pak", cyr, true, nullptr);
    ASSERT_TRUE(written) << written.error().key;
    EXPECT_EQ(Names(dir / "cyr.pak"), std::vector<std::string>{"caf\xE9.txt"});
    EXPECT_EQ(written->unstorable, (std::vector<std::string>{"жук.txt", "Карты\\e1m1.bsp"}));
    const auto summary = CreationSummaryMessage(*written, dir / "cyr.pak");
    EXPECT_NE(foundation::MessageText(summary).find("2 fichier(s) laissé(s) de côté"), std::string::npos);
    EXPECT_EQ(summary.items,
              (std::vector<std::string>{foundation::GetLanguageText("PAK956"), "  жук.txt: ж (U+0436), у (U+0443), к (U+043A)",
                                        "  Карты\\e1m1.bsp: К (U+041A), а (U+0430), р (U+0440), т (U+0442), ы (U+044B)"}));
}

// A program killed while it writes the archive leaves no half-written destination.
TEST_F(PakSources, KilledCreationLeavesNoHalfWrittenDestination) {
    const auto pak = dir / "killed.pak";
    testkit::WriteFileBytes(pak, "old archive");
    const pid_t child = fork();
    if (child == 0) {
        drivers::SetPakReplaceHook([](const fs::path&) -> foundation::Status { _exit(9); });
        (void)CreatePakFromFolder(pak, src, true, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(testkit::ReadFileBytes(pak), "old archive");
}

}  // namespace
}  // namespace cvc::editing

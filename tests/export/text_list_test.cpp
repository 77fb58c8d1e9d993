#include "export/text_list.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"
#include "testkit/language_check.h"

namespace cvc::exporting {
namespace {

std::vector<ArchiveEntry> Entries() {
    return {{"maps/e1m1.bsp", 1234, 12}, {"maps2/z.bsp", 5, 1246}, {"maps/sub/y.bsp", -3, 1251}, {"x.bsp", 12345678901, 7}};
}

std::string Make(const std::vector<ArchiveEntry>& entries, TextListOptions o) {
    TextListSource source{&entries, "/games/pak0.pak", "14/12/2026", "10:30"};
    auto text = MakeTextList(source, o);
    EXPECT_TRUE(text);
    return text ? *text : "";
}

// Every title reads whole in either language: a column is as wide as its
// title where the title is longer, the numbers right-aligned beneath it.
TEST(TextList, TableWithHeadingAndFooter) {
    const auto entries = Entries();
    TextListOptions o;
    o.dataX = true;
    struct Case {
        bool english;
        std::string text;
    };
    const Case cases[] = {
        {false,
         "Liste de fichiers dans /games/pak0.pak\r\n"
         "Par Corvid Cratemax v4.22 le 14/12/2026 a 10:30\r\n"
         "\r\n"
         "Fichier        Taille (Octets)   Position      DataX\r\n"
         "-------------- --------------- ---------- ----------\r\n"
         "maps/e1m1.bsp             1234         12          0\r\n"
         "maps2/z.bsp                  5       1246          0\r\n"
         "maps/sub/y.bsp              -3       1251          0\r\n"
         "x.bsp              12345678901          7          0\r\n"
         "-------------- --------------- ---------- ----------\r\n"
         "\r\n"
         "4 objet(s)\r\n"
         "12345680137 octet(s)\r\n"},
        {true,
         "List of files in /games/pak0.pak\r\n"
         "By Corvid Cratemax v4.22 on 14/12/2026 at 10:30\r\n"
         "\r\n"
         "File           Size (bytes)     Offset      DataX\r\n"
         "-------------- ------------ ---------- ----------\r\n"
         "maps/e1m1.bsp          1234         12          0\r\n"
         "maps2/z.bsp               5       1246          0\r\n"
         "maps/sub/y.bsp           -3       1251          0\r\n"
         "x.bsp           12345678901          7          0\r\n"
         "-------------- ------------ ---------- ----------\r\n"
         "\r\n"
         "4 item(s)\r\n"
         "12345680137 byte(s)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "French");
        std::optional<testkit::EnglishLanguage> english;
        if (c.english) {
            ASSERT_TRUE(english.emplace().loaded());
        }
        EXPECT_EQ(Make(entries, o), c.text);
    }
}

TEST(TextList, RawFormAndFolderModes) {
    const auto entries = Entries();
    TextListOptions o;
    o.raw = true;
    o.path = false;
    o.choice.mode = ListMode::Folder;
    o.choice.folderKey = "MAPS";
    o.choice.subFolders = false;
    EXPECT_EQ(Make(entries, o), "4\r\ne1m1.bsp 1234 12\r\n");
    o.choice.subFolders = true;  // a plain prefix: maps2 comes too
    EXPECT_EQ(Make(entries, o), "4\r\ne1m1.bsp 1234 12\r\nz.bsp 5 1246\r\ny.bsp -3 1251\r\n");
    o.choice.folderKey = "";
    o.choice.subFolders = false;
    EXPECT_EQ(Make(entries, o), "4\r\nx.bsp 12345678901 7\r\n");

    o.raw = false;
    o.head = false;
    o.pos = false;
    o.path = true;
    o.choice.mode = ListMode::Selection;
    o.choice.selected = {3, 0};
    // A value wider than its column is written whole.
    EXPECT_EQ(Make(entries, o), "x.bsp          12345678901\r\nmaps/e1m1.bsp        1234\r\n");

    o.choice.mode = ListMode::Folder;
    o.choice.folderKey.reset();  // no folder selected in the tree
    TextListSource source{&entries, "/games/pak0.pak", "", ""};
    EXPECT_FALSE(MakeTextList(source, o));
}

// Control characters reach no terminal that shows the list: each is
// written as a visible mark of its own, in both forms of the list, and the
// columns stay aligned.
TEST(TextList, ControlCharactersAreShownNotSent) {
    const std::vector<ArchiveEntry> entries = {{"a\x1b[2Jb", 1, 2}, {"t\tn\x7f" "c\x81", 3, 4}, {"plain", 5, 6}};
    TextListOptions o;
    o.raw = true;
    EXPECT_EQ(Make(entries, o), "3\r\na\u241b[2Jb 1 2\r\nt\u2409n\u2421c\ufffd 3 4\r\nplain 5 6\r\n");
    o.raw = false;
    o.head = false;
    EXPECT_EQ(Make(entries, o), "a\u241b[2Jb          1          2\r\n"
                                "t\u2409n\u2421c\ufffd          3          4\r\n"
                                "plain           5          6\r\n");
}

// A name the archive marks as UTF-8 is written as it is, not converted a
// second time; wide characters take two columns and the columns still line
// up; marks that would turn or break a line are shown, not obeyed.
TEST(TextList, NamesMarkedUtf8KeepTheirCharactersAndColumns) {
    const std::vector<ArchiveEntry> entries = {{"caf\xC3\xA9.txt", 1, 2, 0, 0, true},
                                               {"caf\xE9.txt", 3, 4, 0, 0, false},
                                               {"\xE4\xB8\xAD\xE6\x96\x87.txt", 5, 6, 0, 0, true},
                                               {"a\xC2\x85" "b\xE2\x80\xAE" "c\xE2\x80\xA8", 7, 8, 0, 0, true}};
    TextListOptions o;
    o.head = false;
    o.pos = false;
    EXPECT_EQ(Make(entries, o), "café.txt          1\r\n"
                                "café.txt          3\r\n"
                                "中文.txt          5\r\n"
                                "a\ufffdb\ufffdc\ufffd            7\r\n");
    o.raw = true;
    EXPECT_EQ(Make(entries, o), "4\r\ncafé.txt 1\r\ncafé.txt 3\r\n中文.txt 5\r\na\ufffdb\ufffdc\ufffd 7\r\n");
}

TEST(TextList, EmptyArchiveAndProposedNames) {
    const std::vector<ArchiveEntry> none;
    TextListOptions o;
    const std::string text = Make(none, o);
    EXPECT_NE(text.find("\r\n\r\nFichier Taille (Octets)   Position\r\n------- --------------- ----------\r\n"
                        "------- --------------- ----------\r\n\r\n0 objet(s)\r\n0 octet(s)\r\n"),
              std::string::npos)
        << text;

    EXPECT_EQ(ProposeListName("/lists/old.txt", "/games/pak0.pak", ".txt"), "/lists/pak0.txt");
    EXPECT_EQ(ProposeListName("", "/games/a.b.c", ".html"), "a.b.html");
    EXPECT_EQ(ProposeListName("", "/games/README", ".txt"), "README.txt");

    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "list.txt", "old");
    const auto entries = Entries();
    TextListSource source{&entries, "/games/pak0.pak", "", ""};
    ASSERT_TRUE(WriteTextList(dir / "list.txt", source, o));
    EXPECT_EQ(testkit::ReadFileBytes(dir / "list.txt").substr(0, 22), "Liste de fichiers dans");
    EXPECT_FALSE(WriteTextList(dir / "no" / "list.txt", source, o));
}

// The save dialog pointed at the open archive, by any name that reaches it:
// the list is refused and the archive keeps its bytes.
TEST(TextList, TheOpenArchiveIsNeverWrittenOver) {
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "pak0.pak", "PACK archive");
    const auto entries = Entries();
    TextListSource source{&entries, (dir / "pak0.pak").string(), "", ""};
    source.guarded.Add(dir / "pak0.pak");
    for (const auto& alias : testkit::AliasesOf(dir / "pak0.pak", dir / "links")) {
        auto written = WriteTextList(alias.path, source, {});
        ASSERT_FALSE(written) << alias.how;
        EXPECT_EQ(written.error().detail, alias.path.string() + ": " + foundation::GetLanguageText("EXTARC"));
        EXPECT_EQ(testkit::ReadFileBytes(dir / "pak0.pak"), "PACK archive") << alias.how;
    }
}

}  // namespace
}  // namespace cvc::exporting

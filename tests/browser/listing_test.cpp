#include <gtest/gtest.h>

#include "browser/listing.h"
#include "foundation/block_copy.h"
#include "testkit/recording_prompter.h"

using namespace cvc::browser;
using cvc::foundation::ArchiveEntry;

namespace {

OpenArchive Archive(const std::string& tag, std::vector<std::string> names, char separator = '/') {
    OpenArchive a;
    a.FormatTag = tag;
    a.separator = separator;
    std::int64_t offset = 12;
    for (const auto& n : names) {
        a.entries.push_back(ArchiveEntry{n, 10, offset});
        offset += 10;
    }
    cvc::foundation::SortEntriesByName(a.entries);
    return a;
}

std::vector<std::string> Texts(const OpenArchive& a, const Listing& l) {
    std::vector<std::string> t;
    for (const auto& r : l.rows) t.push_back(RowName(a, r));
    return t;
}

std::vector<std::string> Names(const OpenArchive& a, const Listing& l) {
    std::vector<std::string> t;
    for (const auto& r : l.rows) t.push_back(a.entries[r.entryIndex].Name);
    return t;
}

using V = std::vector<std::string>;

}  // namespace

TEST(Listing, RootAndFolders) {
    OpenArchive a = Archive("PACK", {"maps/e1m1.bsp", "maps/sub/x.bsp", "maps2/y.bsp", "progs.dat", "/abs.txt",
                                     "maps/e1m2.bsp", "gfx/a.lmp"});
    // Root through the slash: names without "/" and the one that starts with it.
    ListRequest root;
    root.separator = '/';
    Listing l = ShowDirectory(a, root);
    EXPECT_EQ(Texts(a, l), (V{"abs.txt", "progs.dat"}));
    EXPECT_EQ(l.totalBytes, 20);

    // The same archive listed with "\": every entry under its whole name.
    root.separator = '\\';
    EXPECT_EQ(ShowDirectory(a, root).rows.size(), a.entries.size());

    // A folder from its first entry: sub-folders and the sibling maps2 are
    // skipped, and the walk ends after the folder.
    ListRequest maps;
    maps.folder = "maps";
    maps.separator = '/';
    maps.firstIndex = 2;  // "/abs.txt" and "gfx/a.lmp" sort first
    ASSERT_EQ(a.entries[2].Name, "maps/e1m1.bsp");
    l = ShowDirectory(a, maps);
    EXPECT_EQ(Texts(a, l), (V{"e1m1.bsp", "e1m2.bsp"}));
    EXPECT_EQ(Names(a, l), (V{"maps/e1m1.bsp", "maps/e1m2.bsp"}));

    // The tree-click form finds the node's first entry itself.
    a.folders = {{"gfx", 1}, {"maps", 2}, {"sub", 4, 1}, {"maps2", 5}};
    EXPECT_EQ(Texts(a, ShowDirectory(a, "maps")), (V{"e1m1.bsp", "e1m2.bsp"}));
    EXPECT_EQ(Texts(a, ShowDirectory(a, "maps/sub")), (V{"x.bsp"}));
    EXPECT_EQ(Texts(a, ShowDirectory(a, "")), (V{"abs.txt", "progs.dat"}));

    // A first index past the table lists nothing.
    maps.firstIndex = 99;
    EXPECT_TRUE(ShowDirectory(a, maps).rows.empty());
    EXPECT_TRUE(ShowDirectory(OpenArchive{}, root).rows.empty());
}

TEST(Listing, CaseVariantsOfAFolder) {
    // Sorted case-blind, the variants interleave; the walk must not stop at
    // the first one that differs in case.
    OpenArchive a = Archive("KSGRP", {"maps/a.map", "MAPS/b.map", "maps/c.map", "Maps/d.map", "zz.txt"});
    ListRequest r;
    r.folder = "maps";
    r.separator = '/';
    r.firstIndex = 0;
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"a.map", "c.map"}));

    // The ZIP family matches folders without regard to case.
    a.FormatTag = "ZIP";
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"a.map", "b.map", "c.map", "d.map"}));
}

TEST(Listing, FolderOfOnlySubFoldersWalksOn) {
    OpenArchive a = Archive("PACK", {"a/b/c.txt", "a/b/d.txt", "b.txt"});
    ListRequest r;
    r.folder = "a";
    r.separator = '/';
    r.firstIndex = 0;
    EXPECT_TRUE(ShowDirectory(a, r).rows.empty());
}

TEST(Listing, Search) {
    OpenArchive a = Archive("PACK", {"textures/wall01.wal", "textures/WALL02.WAL", "maps/e1m1.bsp", "maps.txt",
                                     "sound/caf\xE9.wav"});
    ListRequest r;
    r.separator = '/';
    r.searchText = "WALL";
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"wall01.wal", "WALL02.WAL"}));
    r.caseSensitive = true;
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"WALL02.WAL"}));
    r.caseSensitive = false;

    // Folder names are not searched; any word matches.
    r.searchText = "maps e1m1";
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"maps.txt", "e1m1.bsp"}));

    // Doubled and edge blanks make no empty word that would match everything.
    r.searchText = " maps  ";
    EXPECT_EQ(Texts(a, ShowDirectory(a, r)), (V{"maps.txt"}));
    r.searchText = "   ";
    EXPECT_TRUE(ShowDirectory(a, r).rows.empty());

    // The typed text is UTF-8, names are Windows-1252 bytes.
    r.searchText = "CAFÉ";
    Listing l = ShowDirectory(a, r);
    EXPECT_EQ(Texts(a, l), (V{"café.wav"}));
    EXPECT_EQ(l.totalBytes, 10);

    // With "\" as the separator, names that use "/" are searched whole.
    r.separator = '\\';
    r.searchText = "textures";
    EXPECT_EQ(ShowDirectory(a, r).rows.size(), 2u);
}

TEST(Listing, RowsCarryIndexTypeAndIcon) {
    OpenArchive a = Archive("PACK", {"progs.dat", "readme.txt", "noext"});
    ListRequest r;
    r.separator = '/';
    Listing l = ShowDirectory(a, r);
    ASSERT_EQ(l.rows.size(), 3u);
    TypeTextCache texts;
    auto type = [&](std::size_t row) { return RowType(a, l.rows[row], texts); };
    EXPECT_EQ(RowName(a, l.rows[0]), "noext");
    EXPECT_EQ(type(0).iconKey, "none");
    EXPECT_EQ(type(0).description, "");
    EXPECT_EQ(type(1).iconKey, "bin");
    EXPECT_EQ(type(1).description, "Code Quake-C compilé");
    EXPECT_EQ(type(2).iconKey, "text");
    for (const auto& row : l.rows) EXPECT_EQ(a.entries[row.entryIndex].Name, RowName(a, row));
}

TEST(Listing, ProgressSteps) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(100 + i));
    OpenArchive a = Archive("PACK", names);
    cvc::testkit::RecordingProgress progress;
    ShowDirectory(a, ListRequest{}, &progress);
    EXPECT_EQ(progress.drawn, (std::vector<int>{25, 50, 75, 100, 100}));
    EXPECT_EQ(progress.phases, "B-");
}

TEST(Listing, NumbersAndPanelTexts) {
    EXPECT_EQ(PadNumber(1234), "      1234");
    EXPECT_EQ(PadNumber(-1), "        -1");
    EXPECT_EQ(PadNumber(0), "         0");
    EXPECT_EQ(PadNumber(1234567890), "1234567890");
    // Never cut: a wider number keeps its sign and all its digits.
    EXPECT_EQ(PadNumber(-1234567890), "-1234567890");
    EXPECT_EQ(PadNumber(12345678901), "12345678901");

    EXPECT_EQ(CountPanelText(12), "12 objet(s)");
    EXPECT_EQ(BytesPanelText(40960), "40960 octet(s)");
    EXPECT_EQ(SearchResultText(3), "3 objet(s) trouvé(s)!");
    EXPECT_EQ(SearchResultText(0), "Aucun objet(s) trouvé(s)!");
}

TEST(Listing, Separators) {
    OpenArchive a;
    for (auto [tag, sep, expectNode, expectSearch] :
         std::vector<std::tuple<std::string, char, char, char>>{{"PACK", '/', '/', '/'},
                                                                {"ZIP", '/', '/', '/'},
                                                                {"PKR2", '/', '/', '\\'},
                                                                {"PBO", '/', '/', '\\'},
                                                                {"PBO", '\\', '\\', '\\'},
                                                                {"GOB 2.0", '\\', '\\', '\\'}}) {
        a.FormatTag = tag;
        a.separator = sep;
        EXPECT_EQ(NodeSeparator(a), expectNode) << tag;
        EXPECT_EQ(SearchSeparator(tag), expectSearch) << tag;
    }
}

TEST(Listing, NamesMarkedAsUtf8AreShownAsTheyAre) {
    OpenArchive a;
    a.FormatTag = "ZIP";
    a.separator = '/';
    ArchiveEntry marked{"docs/\xC3\xA9t\xC3\xA9_\xE6\x97\xA5.txt", 1, 0};
    marked.Utf8 = true;
    a.entries = {marked, ArchiveEntry{"docs/\xE9t\xE9.txt", 1, 1}};
    ListRequest docs;
    docs.folder = "docs";
    docs.separator = '/';
    EXPECT_EQ(Texts(a, ShowDirectory(a, docs)),
              (V{"\xC3\xA9t\xC3\xA9_\xE6\x97\xA5.txt", "\xC3\xA9t\xC3\xA9.txt"}));
    ListRequest search;
    search.separator = '/';
    search.searchText = "\xC3\x89T\xC3\x89";  // typed in upper case
    EXPECT_EQ(ShowDirectory(a, search).rows.size(), 2u);
}

// The letters of the code page beyond Latin-1 pair with their capitals
// whichever encoding the name and the typed word are in.
TEST(Listing, SearchPairsTheCodePageLettersInBothEncodings) {
    OpenArchive a;
    a.FormatTag = "ZIP";
    a.separator = '/';
    auto marked = [](std::string name) {
        ArchiveEntry e{std::move(name), 1, 0};
        e.Utf8 = true;
        return e;
    };
    a.entries = {ArchiveEntry{"\x8C" "uvre.txt", 1, 0}, marked("\xC5\x93" "uvre2.txt"),  // Œuvre, œuvre2
                 ArchiveEntry{"\x9F" "e.txt", 1, 0}, marked("\xC3\xBF" "e2.txt"),        // Ÿe, ÿe2
                 ArchiveEntry{"stra\xDF" "e.txt", 1, 0}};                                // straße
    ListRequest r;
    r.separator = '/';
    for (auto [typed, found] : std::vector<std::pair<std::string, V>>{
             {"\xC5\x93UVRE", {"\xC5\x92uvre.txt", "\xC5\x93uvre2.txt"}},
             {"\xC5\xB8" "E", {"\xC5\xB8" "e.txt", "\xC3\xBF" "e2.txt"}},
             {"STRA\xC3\x9F" "E", {"stra\xC3\x9F" "e.txt"}},
             {"STRASSE", {}},
         }) {
        r.searchText = typed;
        EXPECT_EQ(Texts(a, ShowDirectory(a, r)), found) << typed;
    }
}

/*
 * Builds small WAD files in memory, opens them through the OpenIWAD procedure and checks the
 * archive or refusal that comes back. EpisodeLumps supplies one mixed lump list that serves both
 * the success test and, as the starting point for altered copies, the refusal test. A lump list
 * goes through DoomWad to become bytes, through OpenBytes to become an outcome, and its entries
 * then go through Names for comparison. Expected names are in sorted order, not lump order, so
 * folder tags and positions in the lists refer to the sorted entries.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/tree_archive_fixtures.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::DoomMap;
using cvc::testkit::DoomWad;
using cvc::testkit::NamedBytes;
using cvc::testkit::TempFolder;

namespace {

// Each call uses the same name, t.wad, in the given folder, which is why the first test can expect
// that name as the root text.
OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenIWAD", dir, w, "t.wad"); }

// Keeps the order of the entries, so a comparison with the result checks sorting as well as
// naming.
std::vector<std::string> Names(const OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

// An episode map, sprites and flats with nested blocks, and lumps between.
std::vector<NamedBytes> EpisodeLumps() {
    // The map comes first, so DEMO1, right after its last lump, also shows that the map folder has
    // closed by then. BETWEEN sits after F1_END but before F_END, and is expected in the root: an
    // inner end marker closes the folder too, and F2_START opens F again.
    std::vector<NamedBytes> lumps = DoomMap("E1M1");
    std::vector<NamedBytes> rest = {
        {"DEMO1", "demo"},   {"S_START", ""}, {"TROOA1", "troo"}, {"S_END", ""},      {"F_START", ""},
        {"F1_START", ""},    {"FLOOR0_1", "f01"}, {"F1_END", ""}, {"BETWEEN", "bt"},  {"F2_START", ""},
        {"FLOOR4_8", "f48"}, {"F2_END", ""},  {"F_END", ""},      {"PLAYPAL", "pal"},
    };
    lumps.insert(lumps.end(), rest.begin(), rest.end());
    return lumps;
}

}  // namespace

TEST(DoomWad, MarkersAndMapsBecomeFolders) {
    TempFolder dir;
    const ByteWriter w = DoomWad(EpisodeLumps());
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    // The empty marker lumps yield no entries, and the nested F1 and F2 blocks add no level of
    // their own: both floors land directly in F.
    EXPECT_EQ(Names(a), (std::vector<std::string>{
                            "BETWEEN", "DEMO1", "E1M1\\BLOCKMAP", "E1M1\\LINEDEFS", "E1M1\\NODES", "E1M1\\REJECT",
                            "E1M1\\SECTORS", "E1M1\\SEGS", "E1M1\\SIDEDEFS", "E1M1\\SSECTORS", "E1M1\\THINGS",
                            "E1M1\\VERTEXES", "F\\FLOOR0_1", "F\\FLOOR4_8", "PLAYPAL", "S\\TROOA1"}));
    ASSERT_EQ(a.folders.size(), 3u);
    EXPECT_EQ(FolderKey(a, 0), "E1M1");
    // A folder's tag is the index of its first entry in the sorted list. BETWEEN and DEMO1 take 0
    // and 1, so E1M1 starts at 2; its ten lumps fill 2 to 11, so F starts at 12.
    EXPECT_EQ(a.folders[0].Tag, 2u);
    EXPECT_EQ(FolderKey(a, 1), "F");
    EXPECT_EQ(a.folders[1].Tag, 12u);
    EXPECT_EQ(FolderKey(a, 2), "S");
    EXPECT_EQ(FolderKey(a, a.folders[2].Parent), "");
    EXPECT_EQ(a.FormatTag, "IWAD");
    EXPECT_EQ(a.rootIconKey, "dungeonkeeper2");
    EXPECT_EQ(a.gameLabel, "-");
    EXPECT_EQ(a.rootText, "t.wad");
    EXPECT_EQ(a.ArchiveLength, static_cast<std::int64_t>(w.Size()));
    EXPECT_EQ(a.panelCount, 16);
    // Ten map lumps of 2 bytes, then demo, troo, f01, bt, f48 and pal: 20 + 4 + 4 + 3 + 2 + 3 + 3
    // = 39. Markers are empty and add nothing.
    EXPECT_EQ(a.panelBytes, 10 * 2 + 4 + 4 + 3 + 2 + 3 + 3);
    EXPECT_EQ(a.driverInfo.ModuleName, "C_Doom");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenIWAD");
    EXPECT_EQ(a.driverInfo.Comment, "Zephyrcore!");
    // S\TROOA1 sorts last, so the final entry must give back its own four bytes. This shows that
    // offset and size stayed with the name through the sorting.
    const ArchiveEntry& troo = a.entries.back();
    EXPECT_EQ(*a.ArchiveFile->ReadRange(troo.Offset, troo.Size), "troo");
}

TEST(DoomWad, MarkerRules) {
    struct Case {
        const char* what;
        std::vector<NamedBytes> lumps;
        std::vector<std::string> names;
    };
    // Each case isolates one rule for where a folder starts or ends. An empty lump that is not a
    // known ending opens a folder under its own name, while BLOCKMAP is the last lump a map folder
    // takes. In the REJECT case the empty lump therefore opens a folder, BLOCKMAP goes into it and
    // closes it, and PLAYPAL returns to the root. In the lower-case case s_end is no ending, so it
    // becomes a folder that holds X.
    const std::vector<Case> cases = {
        {"a Hexen script follows BLOCKMAP in the root",
         {{"MAP01", ""}, {"THINGS", "t"}, {"BLOCKMAP", "b"}, {"BEHAVIOR", "h"}},
         {"BEHAVIOR", "MAP01\\BLOCKMAP", "MAP01\\THINGS"}},
        {"a marker without BLOCKMAP holds up to the next empty lump",
         {{"GL_E1M1", ""}, {"GL_VERT", "v"}, {"GL_SEGS", "s"}, {"E1M2", ""}, {"THINGS", "t"}},
         {"E1M2\\THINGS", "GL_E1M1\\GL_SEGS", "GL_E1M1\\GL_VERT"}},
        {"an empty REJECT takes the BLOCKMAP and ends the map",
         {{"E1M1", ""}, {"NODES", "n"}, {"REJECT", ""}, {"BLOCKMAP", "b"}, {"PLAYPAL", "p"}},
         {"E1M1\\NODES", "PLAYPAL", "REJECT\\BLOCKMAP"}},
        {"doubled letters name the folder by the first",
         {{"SS_START", ""}, {"A", "a"}, {"SS_END", ""}, {"FF_START", ""}, {"B", "b"}, {"FF_END", ""}},
         {"F\\B", "S\\A"}},
        {"endings match with case",
         {{"s_start", ""}, {"TROOA1", "t"}, {"s_end", ""}, {"X", "x"}},
         {"s_end\\X", "s_start\\TROOA1"}},
        {"a lump with bytes is never a marker", {{"S_START", "xy"}, {"A", "a"}}, {"A", "S_START"}},
        {"eight characters stay whole", {{"ABCDEFGH", "z"}, {"P_START", ""}, {"ABCDEFGH", "y"}},
         {"ABCDEFGH", "P\\ABCDEFGH"}},
        {"markers only", {{"P_START", ""}, {"P_END", ""}}, {}},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, DoomWad(c.lumps, "PWAD"));
        // An assertion here leaves the whole test, so the cases after a file that fails to open
        // are not run.
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(Names(out.archive()), c.names) << c.what;
        EXPECT_EQ(out.archive().FormatTag, "PWAD") << c.what;
        // The count covers listed entries only. With nothing but P_START and P_END it is 0, and
        // the file still opens.
        EXPECT_EQ(out.archive().panelCount, static_cast<std::int64_t>(c.names.size())) << c.what;
    }
}

TEST(DoomWad, KeepsEveryLumpBeyondThirtyTwoThousand) {
    std::vector<NamedBytes> lumps;
    // 40000 is above 32767, the largest signed 16-bit value, so a count or index held in that type
    // would lose lumps. The longest name, L39999, has six characters and fits the eight of a WAD
    // name. One byte per lump makes the byte total equal the lump count.
    for (int i = 0; i < 40000; ++i) lumps.push_back({"L" + std::to_string(i), "x"});
    TempFolder dir;
    auto out = OpenBytes(dir, DoomWad(lumps));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.archive().entries.size(), 40000u);
    EXPECT_EQ(out.archive().panelBytes, 40000);
}

TEST(DoomWad, Refusals) {
    // The directory has to end exactly at the end of the file, so a single byte added or removed
    // is enough for a refusal even though the rest is intact.
    const ByteWriter good = DoomWad(EpisodeLumps());
    ByteWriter longer = good;
    longer.Text("x");
    ByteWriter shorter;
    shorter.Text(std::string_view(good.Bytes()).substr(0, good.Size() - 1));
    ByteWriter lowerMagic = DoomWad({{"A", "a"}}, "iwad");
    ByteWriter negativeCount;
    // The directory offset is 44 and the file is 12 + 16 = 28 bytes long. 44 + (-1 * 16) is also
    // 28, so the end of the directory agrees with the file size and only the sign of the count is
    // left to refuse.
    negativeCount.Text("IWAD").I32(-1).I32(12 + 16 + 16).Fill(16);
    ByteWriter negativeOffset;
    negativeOffset.Text("IWAD").I32(4).I32(-4).Fill(-4 + 4 * 16 - 12);  // the directory "ends" at the end
    ByteWriter outside = DoomWad({{"A", "abc"}});
    // The one lump fills bytes 12 to 14, so its directory record starts at 15. The first field
    // there is the lump's offset, and 1000 lies far outside the file.
    outside.PatchU32(12 + 3, 1000);
    ByteWriter pastEnd = DoomWad({{"A", "abc"}});
    // The size field follows the offset, at 19. The lump still starts inside the file at 12, but
    // 100 bytes from there run past the end, so checking the start alone would accept it.
    pastEnd.PatchU32(12 + 3 + 4, 100);

    struct Case {
        const char* what;
        ByteWriter bytes;
        bool recognised;
    };
    // The last field tells whether the file counts as a WAD that is damaged. A wrong magic does
    // not, and neither does a file of 8 bytes, although its PWAD is correct: the header needs 12.
    const std::vector<Case> cases = {
        {"one byte more", longer, true},         {"one byte less", shorter, true},
        {"magic in lower case", lowerMagic, false}, {"header cut short", ByteWriter().Text("PWAD").I32(0), false},
        {"negative count", negativeCount, true}, {"negative directory offset", negativeOffset, true},
        {"lump outside the file", outside, true}, {"lump past the end", pastEnd, true},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        // Taken before the open and compared while the refused outcome is still alive, so neither
        // the driver nor the refusal may keep the file open.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR313") << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Information) << c.what;
        EXPECT_EQ(out.refusal().recognised, c.recognised) << c.what;
    }
}

/*
 * Checks the WAD2 and WAD3 driver on images made by the shared WAD builder: what a good file opens
 * as, how wrong files are refused, and which progress values are drawn. The tests save an image,
 * open it through Open() and read the archive or the refusal from the outcome. Entries stay in
 * directory order with no folders, so they can be compared with the source lumps index by index.
 * An unknown magic gives a refusal without a message, while a known magic with a bad directory
 * gives ERR203.
 */
#include <gtest/gtest.h>

#include "drivers/quake_wad.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/wad_builder.h"

using namespace cvc::drivers;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

using Lump = cvc::testkit::WadLump;

ByteWriter Wad(std::string_view magic, const std::vector<Lump>& lumps) { return cvc::testkit::WadFile(magic, lumps); }

// Tests that check progress pass their own recorder, since they compare the whole sequence of
// drawn values; the shared one would carry values over from earlier calls.
OpenOutcome Open(const std::filesystem::path& path, cvc::testkit::RecordingProgress* progress = nullptr) {
    static cvc::testkit::RecordingProgress none;
    return OpenWAD2(OpenRequest{path, progress ? progress : &none, nullptr});
}

// The order is not alphabetical, so a driver that sorted would fail the index-by-index comparison.
// The last name is exactly 16 characters, which fills the name field and leaves no room for a
// terminator.
const std::vector<Lump> kLumps = {
    {"zeta", 0x40, "pal"}, {"CONCHARS", 0x44, "mip-data"}, {"sixteen_letters_", 0x43, "x"}};

}  // namespace

TEST(QuakeWad, BothMagicsOpenFlatInDirectoryOrder) {
    TempFolder dir;
    struct Case {
        std::string_view magic;
        const char* icon;
        const char* version;
    } cases[] = {{"WAD2", "quake", "2.1 Final"}, {"WAD3", "halflife", "2.2 Final"}};
    ASSERT_EQ(FindDriver("OpenWAD2"), &BudgetedOpen<OpenWAD2>);
    for (const auto& c : cases) {
        Wad(c.magic, kLumps).Save(dir / "gfx.wad");
        OpenOutcome out = Open(dir / "gfx.wad");
        ASSERT_TRUE(out.ok()) << c.magic;
        auto& a = out.archive();
        EXPECT_EQ(a.FormatTag, c.magic);
        EXPECT_EQ(a.rootIconKey, c.icon);
        EXPECT_EQ(a.driverInfo.Version, c.version);
        EXPECT_EQ(a.separator, 0);
        EXPECT_TRUE(a.folders.empty());
        ASSERT_EQ(a.entries.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(a.entries[i].Name, kLumps[i].name);
            EXPECT_EQ(a.entries[i].DataX, kLumps[i].type);
            // Reads through the archive's own open file, which checks position and size together
            // with the data they lead to.
            EXPECT_EQ(*a.ArchiveFile->ReadRange(a.entries[i].Offset, a.entries[i].Size), kLumps[i].data);
        }
        EXPECT_EQ(a.panelCount, 3);
        // The data sizes are 3 + 8 + 1 = 12; with no folders every lump counts towards the panels.
        EXPECT_EQ(a.panelBytes, 12);
    }
}

TEST(QuakeWad, RefusesOtherMagicsSilentlyAndBadDirectoriesWithERR203) {
    TempFolder dir;
    for (std::string_view magic : {"wad2", "IWAD", "WAD"}) {
        Wad(magic, kLumps).Save(dir / "x.wad");
        OpenOutcome out = Open(dir / "x.wad");
        ASSERT_FALSE(out.ok()) << magic;
        // An empty key with recognised false means that the driver does not claim the file. The
        // match is exact, so "wad2" in lower case is refused in the same way.
        EXPECT_TRUE(out.refusal().message.key.empty()) << magic;
        EXPECT_FALSE(out.refusal().recognised);
    }
    std::string good = Wad("WAD2", kLumps).Bytes();  // directory at 24
    // Offsets 4 and 8 are the count and the directory position in the header. The first directory
    // record is at 24, with its data position at +0 and a size at +8. A count of 4 is just one
    // more than the three lumps present, so the check has to be exact and not merely catch huge
    // values.
    struct Case {
        const char* what;
        std::size_t pos;
        std::uint32_t value;
    } cases[] = {
        {"negative count", 4, 0xFFFFFFFFu},
        {"count beyond the file", 4, 4},
        {"directory past the end", 8, 1000},
        {"negative directory", 8, 0x80000000u},
        {"lump past the end", 24 + 8, 200},
        {"negative lump position", 24, 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.Text(good).PatchU32(c.pos, c.value);
        w.Save(dir / "bad.wad");
        OpenOutcome out = Open(dir / "bad.wad");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR203") << c.what;
    }
}

TEST(QuakeWad, ProgressStepsAndEmptyDirectory) {
    TempFolder dir;
    auto lumps = [](int n) {
        std::vector<Lump> v;
        for (int i = 0; i < n; ++i) v.push_back({"l" + std::to_string(i), 0x40, "d"});
        return v;
    };
    cvc::testkit::RecordingProgress five;
    Wad("WAD2", lumps(5)).Save(dir / "five.wad");
    ASSERT_TRUE(Open(dir / "five.wad", &five).ok());
    // Each of the five lumps moves the bar by 20, and a closing 100 is drawn after the loop's own
    // 100.
    EXPECT_EQ(five.drawn, (std::vector<int>{20, 40, 60, 80, 100, 100}));

    cvc::testkit::RecordingProgress hundred;
    Wad("WAD2", lumps(100)).Save(dir / "hundred.wad");
    ASSERT_TRUE(Open(dir / "hundred.wad", &hundred).ok());
    // With a hundred lumps a draw comes at every tenth one, not at each, and the closing 100 is
    // again separate.
    EXPECT_EQ(hundred.drawn, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));

    // A count of zero is a valid archive, not a refusal.
    Wad("WAD3", {}).Save(dir / "none.wad");
    OpenOutcome out = Open(dir / "none.wad");
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.archive().entries.empty());
    EXPECT_EQ(out.archive().panelCount, 0);
}

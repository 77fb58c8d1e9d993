/*
 * Checks the helpers behind an archive window's entry commands: which conversions and previews a
 * selection offers, how typed or dropped names become entry names, which outside program opens a
 * file, and where temporary copies land. The name and menu tests pass plain values and touch no
 * archive. The program test writes settings and then reads them back through the lookup, so its
 * writes and checks depend on their order. The copy test reuses one small archive and one
 * temporary folder throughout, so later steps see files left by earlier ones.
 */
#include <gtest/gtest.h>

#include "browser/entry_commands.h"
#include "testkit/pak_fixture.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "testkit/recording_prompter.h"

using namespace cvc::browser;
using cvc::testkit::OpenPakFixture;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

TEST(ConversionItems, ByLumpTypeAndMixedSelections) {
    const ConversionItems none{};
    // The flags are positional, and those set here are a subset of the ones in five. That is why
    // mixing types 67 and 66 below comes down to exactly this value.
    const ConversionItems three{true, false, false, true, true, false};
    const ConversionItems five{true, true, true, true, true, false};
    // Types 65 and 70 sit just outside the convertible run 66 to 69, so a bound that is off by one
    // at either end fails here.
    struct Case {
        std::int32_t type;
        ConversionItems items;
    } cases[] = {{64, none}, {66, three}, {67, five}, {68, five}, {69, three}, {0, none}, {65, none}, {70, none}};
    for (const auto& c : cases) EXPECT_EQ(ConversionItemsForLump(c.type), c.items) << c.type;

    // The selected lumps decide, each allowing its own conversions: the menu
    // offers what every one of them allows.
    const std::pair<std::vector<std::int32_t>, ConversionItems> selections[] = {
        {{67, 67, 67}, five}, {{69, 69}, three}, {{67, 68, 66}, three}, {{66, 69, 68}, three},
        {{67, 64}, none},     {{64, 64}, none},   {{}, none},
    };
    for (const auto& [types, items] : selections) {
        std::string shown;
        for (std::int32_t t : types) shown += std::to_string(t) + " ";
        EXPECT_EQ(ConversionItemsForSelection(types), items) << shown;
    }
}

TEST(EntryCommands, PreviewKinds) {
    EXPECT_EQ(PreviewKind("WAD2", "wall", 68), "wad2or3");
    EXPECT_EQ(PreviewKind("WAD3", "wall.x", 64), "");
    EXPECT_EQ(PreviewKind("ART", "tile0001", 0), "RAWART");
    // The kind starts after the first dot, not the last, so a.b.gif gives b.gif.
    EXPECT_EQ(PreviewKind("PACK", "a.b.gif", 0), "b.gif");
    EXPECT_EQ(PreviewKind("ZIP", "readme", 0), "");
    EXPECT_TRUE(FolderMenuOffered("PACK"));
    EXPECT_TRUE(FolderMenuOffered("GOB 2.0"));
    EXPECT_FALSE(FolderMenuOffered("WAD2"));
}

TEST(EntryCommands, RenameAndDropNames) {
    EXPECT_EQ(RenamedPakName("", "new name.txt"), "new_name.txt");
    EXPECT_EQ(RenamedPakName("maps", "e1m2.bsp"), "maps/e1m2.bsp");
    // A trailing slash on the folder is not doubled, and both separators in the typed name turn
    // into underscores, so a rename cannot move an entry to another folder.
    EXPECT_EQ(RenamedPakName("maps/", "a/b\\c"), "maps/a_b_c");
    EXPECT_EQ(DroppedEntryName("maps", "/home/u/A.txt"), "maps/a.txt");
    EXPECT_EQ(DroppedEntryName("maps", "/home/u/my b.txt"), "maps/my_b.txt");
    EXPECT_EQ(DroppedEntryName("", "/home/u/README"), "readme");
    // A host name (UTF-8) becomes entry bytes once, then loses its capitals.
    EXPECT_EQ(DroppedEntryName("", "/home/u/Donn\xC3\x89" "es.txt"), "donn\xE9" "es.txt");
}

TEST(EntryCommands, FallbackProgram) {
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "viewer", "#!/bin/sh\n");
    const std::string viewer = (dir / "viewer").string();
    EXPECT_EQ(DefaultProgramFromCommand("  \"" + viewer + "\" -open %1 "), viewer);
    // A quoted program is accepted only if the file exists, which is why the viewer is created
    // first.
    EXPECT_EQ(DefaultProgramFromCommand("\"/no/such/program\" %1"), "");
    // Unquoted, the whole value is the program: with arguments it names no file.
    EXPECT_EQ(DefaultProgramFromCommand(viewer + " %1"), viewer + " %1");

    cvc::foundation::WriteClassesKey("*\\shell\\open\\command", "", "\"" + viewer + "\" %1");
    EXPECT_EQ(FallbackProgram(), viewer);
    cvc::foundation::WriteClassesKey("*\\shell\\open\\command", "", viewer + " %1");
    EXPECT_EQ(FallbackProgram(), "");
    // The class command now yields nothing, so the program has to come from this setting.
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Paths"), "DEFPrg", viewer);
    EXPECT_EQ(FallbackProgram(), viewer);
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Paths"), "DEFPrg", "");
}

TEST(EntryCommands, TempCopiesStayInThePrivateFolder) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"docs/readme", "R1"}, {"other/readme", "R2"}, {"../../evil.txt", "E"}});
    std::size_t first = 0, second = 0, evil = 0;
    // Indexes are found by name, so the test does not rely on the order in which the archive lists
    // its entries.
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].Name == "docs/readme") first = i;
        if (a.entries[i].Name == "other/readme") second = i;
        if (a.entries[i].Name == "../../evil.txt") evil = i;
    }
    const fs::path temp = cvc::foundation::TempDirPath();
    auto one = MakeTempCopy(a, first, nullptr);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value(), temp / "readme");
    EXPECT_EQ(ReadFileBytes(one.value()), "R1");
    // Both entries end in readme; the second copy must hold its own bytes, not those left by the
    // first.
    auto again = MakeTempCopy(a, second, nullptr);
    EXPECT_EQ(ReadFileBytes(again.value()), "R2");
    // Only the last part of the entry name is used, so the leading ../../ cannot lead out of the
    // temporary folder.
    auto outside = MakeTempCopy(a, evil, nullptr);
    EXPECT_EQ(outside.value(), temp / "evil.txt");

    cvc::testkit::RecordingProgress progress;
    std::vector<std::pair<std::string, std::string>> told;
    auto many = MakeTempCopies(a, {first, second, evil}, progress, nullptr,
                               [&](const std::string& nb, const std::string& taille) { told.emplace_back(nb, taille); });
    ASSERT_TRUE(many.ok());
    // Copies of one batch must exist side by side, so the second readme gets a number, placed
    // before the extension. Names without an extension gain .raw here, unlike in the single copy
    // above.
    EXPECT_EQ(many.value(), (std::vector<fs::path>{temp / "readme.raw", temp / "readme (2).raw", temp / "evil.txt"}));
    EXPECT_EQ(ReadFileBytes(temp / "readme (2).raw"), "R2");
    EXPECT_EQ(progress.drawn.back(), 100);
    // Each entry is told as the selection extraction tells it.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[1].first, "Extraction: readme (2).raw");
    // Searching from position 0 makes this a prefix test, as the remaining time that follows
    // varies between runs.
    EXPECT_EQ(told[1].second.rfind(std::to_string(a.entries[second].Size) + " octet(s) (Temps restant: ", 0), 0u)
        << told[1].second;

    // One failing copy takes back the ones already made.
    a.entries[second].Size = 1 << 20;
    // The inflated size makes the second copy fail after the first. The earlier batch left this
    // file behind, so it is removed to make the last check speak for the failing call alone.
    fs::remove(temp / "readme.raw");
    EXPECT_FALSE(MakeTempCopies(a, {first, second}, progress).ok());
    EXPECT_FALSE(fs::exists(temp / "readme.raw"));
}

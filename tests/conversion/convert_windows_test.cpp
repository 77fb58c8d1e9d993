#include <gtest/gtest.h>

#include "browser/extraction.h"
#include "conversion/convert_windows.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/conversion_fakes.h"
#include "testkit/language_check.h"
#include "testkit/mounts.h"
#include "testkit/recording_prompter.h"
#include "testkit/unprivileged.h"

namespace cvc::conversion {
namespace {

using testkit::TempFolder;

TEST(ConvertWindowChoices, ProposedFileName) {
    struct Case {
        const char* convertDir;
        const char* entry;
        const char* target;
        const char* proposed;
    } cases[] = {
        {"/out/old.bmp", "TEXTURE.WAD.LMP", "T24", "/out/TEXTURE.WAD.TGA"},
        {"", "WALL", "M8", "WALL.M8"},
        {"/a/b/", "  sky.lmp  ", "WAL", "/a/b/sky.WAL"},
        {"old.bmp", "Texture #000042.raw", "BMP", "Texture #000042.BMP"},
        // An entry name never leads out of the folder.
        {"/out/x", "..\\../evil.lmp", "TGA", "/out/evil.TGA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposeConvertFile(c.convertDir, c.entry, c.target).Path().string(), c.proposed) << c.entry;
}

TEST(ConvertWindowChoices, PaletteOfferAndPosition) {
    struct Case {
        const char* kind;
        std::int32_t lumpType;
        bool palette, brightness;
        const char* preselect;
    } cases[] = {
        {"ART", 0, true, true, "Duke Nukem 3D"}, {"WAD2", 0x42, true, true, "Quake"},
        {"WAD3", 0x44, true, true, "Quake 2"},   {"WAD2", 0x45, true, true, "Quake"},
        {"WAD3", 0x43, false, false, ""},        {"WAD2", 0x40, false, false, ""},
        {"WAD3", 0x42, false, true, ""},         {"PACK", 0x44, false, true, ""},
    };
    for (const auto& c : cases) {
        const PaletteOffer offer = PaletteOfferFor(c.kind, c.lumpType);
        EXPECT_EQ(offer.palette, c.palette) << c.kind << c.lumpType;
        EXPECT_EQ(offer.brightness, c.brightness) << c.kind << c.lumpType;
        EXPECT_EQ(offer.preselect, c.preselect) << c.kind << c.lumpType;
    }
    pictures::PaletteList list;
    list.items = {{"Grey", "common.gkp"}, {"Mine *User*", "mine.kpal"}};
    EXPECT_EQ(ChoiceAt(list, 1).source, "mine.kpal");
    EXPECT_EQ(ChoiceAt(list, 1).number, 2);
    // No item selected: position 0 and an empty source.
    EXPECT_EQ(ChoiceAt(list, -1).source, "");
    EXPECT_EQ(ChoiceAt(list, -1).number, 0);
}

TEST(ConvertWindowChoices, PreviewBoxInTheFrame) {
    struct Case {
        double w, h, left, top, width, height;
    } cases[] = {
        {2000, 6120, 2747.5, 157.5, 1000, 3060},
        {1693, 1693, 2401, 841, 1693, 1693},
        {8000, 1000, 1717.5, 1496.25, 3060, 382.5},
        // Tall and still far wider than the frame: brought inside it.
        {40000, 4000, 0, 1362.75, 6495, 649.5},
    };
    for (const auto& c : cases) {
        const PreviewBox box = FitConvertPreview(c.w, c.h);
        EXPECT_DOUBLE_EQ(box.left, c.left) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(box.top, c.top) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(box.width, c.width) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(box.height, c.height) << c.w << "x" << c.h;
    }
}

TEST(BatchConversion, OutputNames) {
    struct Case {
        const char* listed;
        const char* target;
        const char* name;
    } cases[] = {
        {"WALL.LMP", "T24", "WALL.tga"}, {"SKY", "T24", "SKY.tga"},   {"a.b.c", "BMP", "a.b.bmp"},
        {"FLOOR.LMP", "M8", "FLOOR.m8"}, {"../up.lmp", "WAL", "up.wal"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchOutputName(c.listed, c.target), c.name) << c.listed;
    // A blank name gets a generated one rather than a hidden ".tga".
    for (const char* blank : {"", "   ", ".LMP"}) {
        const std::string name = BatchOutputName(blank, "T24");
        EXPECT_EQ(name.rfind("entry-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tga") << name;
    }
}

struct BatchConversionRun : ::testing::Test {
    TempFolder dir;
    drivers::OpenArchive archive;
    std::vector<BatchRow> rows;
    testkit::RecordingConverters fake;
    testkit::RecordingProgress progress;
    std::vector<BatchStep> steps;
    double now = 100;
    BatchRun run;

    // `count` Quake textures; every `other`-th is of a type that converts to nothing.
    void Make(int count, int other = 0, const std::string& archiveName = "gfx.wad") {
        std::vector<testkit::FixtureEntry> entries;
        for (int i = 0; i < count; ++i) {
            const bool odd = other > 0 && (i + 1) % other == 0;
            entries.push_back({"E" + std::to_string(i) + ".LMP", std::string(10, static_cast<char>(i)), odd ? 0x40 : 0x44, 0});
        }
        entries[0].name = "WALL.LMP";
        entries[1].name = "SKY";
        archive = testkit::ArchiveOfEntries(dir / archiveName, "WAD2", entries);
        for (int i = 0; i < count; ++i)
            rows.push_back({static_cast<std::size_t>(i), archive.entries[static_cast<std::size_t>(i)].Name, true});
        fake.clock = &now;
        fake.secondsPerCall = 2;
        run.folder = dir.Path();
        run.request = ConvertRequest{"WAD2", 0, "T24", {"common.gkp", 3}, 10};
        run.progress = &progress;
        run.converters = &fake;
        run.clock = [this] { return now; };
        run.status = [this](const BatchStep& s) { steps.push_back(s); };
    }
    // The length of the pictures in the folder: every file but the archive.
    std::int64_t PictureBytes(const std::string& archiveName = "gfx.wad") const {
        std::int64_t bytes = 0;
        for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
            if (file.is_regular_file() && file.path().filename() != archiveName)
                bytes += static_cast<std::int64_t>(file.file_size());
        return bytes;
    }
};

// Forty entries: the bar moves in steps of 5 percent (after entries 2, 4,
// 6 ...; 2.5 rounds to 2 and is not drawn), the remaining time follows the
// mean time per entry, and every file lands in the folder. The summary
// counts the bytes of the pictures written, not of the entries, and names
// the folder.
TEST_F(BatchConversionRun, FortyEntriesInStepsOfFive) {
    Make(40);
    std::vector<int> expected;
    for (int p = 5; p <= 100; p += 5) expected.push_back(p);
    expected.push_back(100);
    auto summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(progress.drawn, expected);
    EXPECT_EQ(summary.files, 40u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(summary.bytes, PictureBytes());
    EXPECT_EQ(summary.bytes, 9 * 9 + 31 * 10) << "picture 1 to picture 40";
    EXPECT_EQ(summary.folder, dir.Path());
    EXPECT_FALSE(summary.stopped);
    EXPECT_DOUBLE_EQ(summary.seconds, 80);
    EXPECT_EQ(progress.phases, "C-");
    ASSERT_EQ(steps.size(), 40u);
    EXPECT_EQ(steps[0].outputName, "WALL.tga");
    EXPECT_EQ(steps[1].outputName, "SKY.tga");
    EXPECT_EQ(steps[0].entrySize, 10);
    EXPECT_EQ(steps[0].remainingSeconds, 80);  // 2 s per entry, 40 to go counting the one done
    EXPECT_EQ(steps[39].remainingSeconds, 2);
    EXPECT_EQ(testkit::ReadFileBytes(dir / "WALL.tga"), "picture 1");
    EXPECT_TRUE(std::filesystem::exists(dir / "SKY.tga"));
    EXPECT_EQ(fake.calls[0], "T24 Wad2MipTex name WALL pal common.gkp/3 lum 10");
}

TEST_F(BatchConversionRun, ThreeEntriesDrawThirds) {
    Make(3);
    ConvertSelection(archive, rows, run);
    EXPECT_EQ(progress.drawn, (std::vector<int>{33, 67, 100, 100}));
    progress.drawn.clear();
    ConvertSelection(archive, rows, run);
    EXPECT_EQ(progress.drawn.front(), 33) << "a second run starts again";
}

// A stop is seen at the next yield: that entry is still converted, then the
// run ends with only the entries done counted, and the flag is cleared. The
// bar is left at the three entries done, not filled.
TEST_F(BatchConversionRun, StopEndsAfterTheEntryOfTheYield) {
    Make(10);
    progress.stopAfterYields = 3;
    auto summary = ConvertSelection(archive, rows, run);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.files, 3u);
    EXPECT_FALSE(progress.stop);
    EXPECT_EQ(progress.drawn.back(), 30);
}

// A full disk ends the run with its reason and the rows left counted as not
// tried; the bar stays where the run ended, as after a stop.
TEST_F(BatchConversionRun, AFullDiskEndsTheRunWhereItGot) {
    Make(10);
    // Room for three files: the root folder takes one of the four inodes.
    const std::filesystem::path small = dir / "small";
    testkit::Mounted disk(small, "mount -t tmpfs -o size=64k,nr_inodes=4 tmpfs '" + small.string() + "'");
    if (!disk.ok) GTEST_SKIP() << "no tmpfs can be mounted here (root is needed): the full disk is not tried";
    run.folder = small;
    const auto summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(summary.halted, foundation::GetLanguageText("CNVFUL"));
    EXPECT_EQ(summary.files, 3u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.notTried, 6u);
    EXPECT_EQ(progress.drawn.back(), 40);
}

// Entries that are no picture, or that a converter refuses, are counted as
// failed with their reason; only the pictures written count as converted.
TEST_F(BatchConversionRun, FailuresAreCountedApart) {
    Make(6, 3);
    auto summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(summary.files, 4u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(summary.bytes, PictureBytes());
    EXPECT_EQ(summary.bytes, 4 * 9);
    // Reasons of the program's own, not the system's.
    EXPECT_EQ(summary.failures, std::vector<std::string>{});
    ASSERT_EQ(summary.refusals.size(), 2u);
    EXPECT_EQ(summary.refusals[0], "E2.LMP: ce n'est pas une image");
    EXPECT_FALSE(std::filesystem::exists(dir / "E2.tga"));

    rows.resize(1);
    fake.refuse = foundation::Error{"ERR444", ""};
    summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(summary.files, 0u);
    EXPECT_EQ(summary.failed, 1u);
    ASSERT_EQ(summary.refusals.size(), 1u);
    EXPECT_EQ(summary.refusals[0], "WALL.LMP: " + foundation::GetLanguageText("ERR444"));
    // The file of the first run stays: nothing took its place.
    EXPECT_EQ(testkit::ReadFileBytes(dir / "WALL.tga"), "picture 1");
}

// The reasons of the failed entries are in the user's language.
TEST_F(BatchConversionRun, FailureReasonsInEnglishMode) {
    Make(6, 3);
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    const auto summary = ConvertSelection(archive, rows, run);
    ASSERT_EQ(summary.refusals.size(), 2u);
    EXPECT_EQ(summary.refusals[0], "E2.LMP: not a picture");
    for (const auto& f : summary.refusals) EXPECT_EQ(testkit::ForeignTexts(f), std::vector<std::string>{}) << f;
}

// Entries of one output name each get a file of their own; the WAL form
// carries the name of the file it was written to.
TEST_F(BatchConversionRun, EntriesOfOneNameAreNumbered) {
    Make(3);
    rows[0].listedName = rows[1].listedName = rows[2].listedName = "BRICK";
    run.request.target = "WAL";
    auto summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(summary.files, 3u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(summary.renamed, (std::vector<std::string>{"BRICK.wal -> BRICK (2).wal", "BRICK.wal -> BRICK (3).wal"}));
    for (const char* file : {"BRICK.wal", "BRICK (2).wal", "BRICK (3).wal"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    EXPECT_NE(testkit::ReadFileBytes(dir / "BRICK.wal"), testkit::ReadFileBytes(dir / "BRICK (2).wal"));
    EXPECT_NE(fake.calls.back().find("name BRICK (3)"), std::string::npos) << fake.calls.back();
}

// A write-protected picture and the archive being read, named like a
// picture of the run, are never replaced: each is a failure with its reason,
// and the run goes on.
TEST_F(BatchConversionRun, WriteProtectedFilesAndTheArchiveStay) {
    Make(3, 0, "E2.tga");
    const std::string archiveBytes = testkit::ReadFileBytes(dir / "E2.tga");
    testkit::WriteFileBytes(dir / "WALL.tga", "older");
    std::filesystem::permissions(dir / "WALL.tga", std::filesystem::perms::owner_read);
    auto summary = ConvertSelection(archive, rows, run);
    EXPECT_EQ(summary.files, 1u);
    EXPECT_EQ(summary.failed, 2u);
    // Root is refused by the program itself, another user by the system;
    // the archive being read is always the program's own refusal.
    std::vector<std::string> lines = summary.failures;
    lines.insert(lines.end(), summary.refusals.begin(), summary.refusals.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(summary.failures.size(), ::geteuid() == 0 ? 0u : 1u);
    EXPECT_NE(lines[0].find(testkit::WriteProtectedReason(foundation::GetLanguageText("EXTRDO"))), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(foundation::GetLanguageText("EXTARC")), std::string::npos) << lines[1];
    EXPECT_EQ(testkit::ReadFileBytes(dir / "WALL.tga"), "older");
    EXPECT_EQ(testkit::ReadFileBytes(dir / "E2.tga"), archiveBytes);
    EXPECT_TRUE(std::filesystem::exists(dir / "SKY.tga"));
}

// A target folder that refuses the user (no write permission for them, one
// that cannot be made under such a parent, or one made immutable) is one
// failure said once with the folder's reason, the rows left counted as not
// tried: not one "Permission denied" per row. A protected file inside a
// folder the user may write is that row's own failure and the run goes on.
TEST_F(BatchConversionRun, ATargetThatRefusesTheUserIsSaidOnce) {
    Make(5);
    namespace fs = std::filesystem;
    // What is wrong with a run into `target`, refused with `reason`.
    auto faults = [this](const fs::path& target, const std::string& reason) {
        run.folder = target;
        const auto s = ConvertSelection(archive, rows, run);
        std::string f;
        if (s.files != 0 || s.failed != 0 || !s.failures.empty())
            f += "rows counted as written or failed: " + ::testing::PrintToString(s.failures) + "; ";
        if (s.notTried != rows.size()) f += "not tried: " + std::to_string(s.notTried) + "; ";
        if (s.halted != target.string() + ": " + reason) f += "reason: " + s.halted + "; ";
        const auto box = browser::SummaryMessage(s);
        if (!box) return f + "no box";
        const std::string& text = box->text;
        if (text.rfind(foundation::GetLanguageText("EXT951") + "\r\n", 0) != 0) f += "headline: " + text + "; ";
        if (text.find(reason) == std::string::npos || text.find(reason) != text.rfind(reason))
            f += "reason not said once: " + text + "; ";
        if (text.find("\r\n5 " + foundation::GetLanguageText("EXTNTR")) == std::string::npos)
            f += "no count of rows not tried: " + text + "; ";
        if (box->icon != foundation::Icon::Warning) f += "no warning icon; ";
        std::error_code ec;
        if (fs::exists(target, ec) && !testkit::NamesIn(target).empty()) f += "files were written; ";
        return f;
    };

    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms(0555));
    const fs::path mine = dir / "mine";
    fs::create_directories(mine);
    testkit::WriteFileBytes(mine / "WALL.tga", "older");
    fs::permissions(mine / "WALL.tga", fs::perms(0444));
    const std::string seen = testkit::AsUnprivilegedText([&] {
        std::string f;
        for (const fs::path& target : {locked, locked / "new" / "deeper"}) {
            const std::string t = faults(target, "Permission denied");
            if (!t.empty()) f += target.string() + ": " + t + "\n";
        }
        run.folder = mine;
        const auto s = ConvertSelection(archive, rows, run);
        if (s.files != 4 || s.failed != 1 || !s.halted.empty() || s.notTried != 0 || s.failures.size() != 1 ||
            s.failures[0] != "WALL.LMP: " + (mine / "WALL.tga").string() + ": Permission denied")
            f += "the protected file inside: " + ::testing::PrintToString(s.failures) + "\n";
        return f;
    });
    EXPECT_EQ(seen, "");
    EXPECT_EQ(testkit::ReadFileBytes(mine / "WALL.tga"), "older");

    // Immutable refuses even root.
    const testkit::ImmutableFolder frozen(dir / "frozen");
    if (!frozen.ok) GTEST_SKIP() << "chattr +i does not work here: the immutable folder is not tried";
    EXPECT_EQ(faults(frozen.at, "Operation not permitted"), "");
}

}  // namespace
}  // namespace cvc::conversion

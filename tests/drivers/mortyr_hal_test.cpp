/*
 * Tests the APUK format in both directions: reading through the OpenAPUK driver, and writing with
 * CreateAPUKFromFile and CreateAPUKFromDir. Hal builds archives by hand for the reader, while the
 * output of the writers is compared byte for byte with an expected layout and then reopened by the
 * driver. Failing writes are aimed at an existing file, which must keep its content.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "drivers/mortyr_hal.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;

namespace {

struct HalItem {
    std::string name;  // stored as is in the 16-byte field
    std::string data;
};

// Header, directory and data back to back, as the writers lay them out.
ByteWriter Hal(const std::vector<HalItem>& items) {
    ByteWriter w;
    w.Text("APUK").I32(static_cast<std::int32_t>(items.size())).Fill(24);
    // Data begins behind the 32-byte header and one 32-byte record per item, so a single item
    // starts at 64. Each record moves the offset on by its item's length, which is why the data
    // must be written in the same order as the records.
    std::int32_t offset = 32 + 32 * static_cast<std::int32_t>(items.size());
    for (const auto& it : items) {
        w.I32(static_cast<std::int32_t>(it.data.size())).I32(offset).I32(0).I32(0).Fixed(it.name, 16);
        offset += static_cast<std::int32_t>(it.data.size());
    }
    for (const auto& it : items) w.Text(it.data);
    return w;
}

OpenOutcome OpenHal(const TempFolder& dir, const ByteWriter& w, const std::string& file = "t.hal") {
    return OpenFixture("OpenAPUK", dir, w, file);
}

// Opens a file already on disk, such as one a writer has just made, where OpenHal would first
// write its own.
OpenOutcome Reopen(const std::filesystem::path& path) {
    cvc::testkit::RecordingProgress progress;
    return FindDriver("OpenAPUK")(OpenRequest{path, &progress, nullptr});
}

// Counts regular files directly in the folder. Subfolders and their contents are left out, so a
// forgotten temporary file shows as one too many.
std::size_t FilesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

}  // namespace

TEST(Hal, ReadsRecordsInOrderWithTheirOwnRows) {
    TempFolder dir;
    // Exactly 16 characters, so the name fills its field with no closing NUL and the reader has to
    // stop at the field's end.
    const std::string sixteen = "sixteen_chars.ob";
    ByteWriter w = Hal({{"intro.wav", "RIFF"}, {"a.b.bmp", "BM"}, {"x.pal", "ppp"}, {"map.LEM", "l"},
                        {"readme.txt", "t"}, {"readme", "r"}, {sixteen, "s"}, {"", "e"}});
    auto out = OpenHal(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "APUK");
    EXPECT_EQ(a.rootIconKey, "mortyr");
    EXPECT_EQ(a.gameLabel, "Mortyr");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_Mortyr");
    EXPECT_EQ(a.separator, 0);
    EXPECT_TRUE(a.folders.empty());
    EXPECT_EQ(a.panelCount, 8);
    // The sum of the data lengths: 4 + 2 + 3 and five single bytes.
    EXPECT_EQ(a.panelBytes, 14);

    struct Row {
        const char* name;
        std::int64_t size;
        const char* icon;
        const char* key;
    };
    // The text after the last dot picks icon and description, so a.b.bmp counts as a bitmap. Names
    // with another extension or with none get the icon "none" and an empty key, but they keep
    // their row.
    const Row rows[] = {{"intro.wav", 4, "wave", "FILWAV"}, {"a.b.bmp", 2, "bmp", "FILBMP"},
                        {"x.pal", 3, "bin", "FILPAL"},      {"map.LEM", 1, "bin", "FILDAT"},
                        {"readme.txt", 1, "none", ""},      {"readme", 1, "none", ""},
                        {"sixteen_chars.ob", 1, "none", ""}, {"", 1, "none", ""}};
    ASSERT_EQ(a.entries.size(), 8u);
    ASSERT_TRUE(a.driverRows);
    ASSERT_EQ(a.driverRows->size(), 8u);
    // The first data byte is at 288. Adding each row's size in turn checks that the records were
    // read in stored order.
    std::int64_t offset = 32 + 8 * 32;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.entries[i].Name, rows[i].name) << i;
        EXPECT_EQ(a.entries[i].Size, rows[i].size) << i;
        EXPECT_EQ(a.entries[i].Offset, offset) << i;
        EXPECT_EQ((*a.driverRows)[i].entryIndex, i);
        EXPECT_EQ((*a.driverRows)[i].iconKey, rows[i].icon) << i;
        EXPECT_EQ((*a.driverRows)[i].descriptionKey, rows[i].key) << i;
        offset += rows[i].size;
    }
}

TEST(Hal, EmptyDirectoryOpensWithNoRow) {
    TempFolder dir;
    auto out = OpenHal(dir, Hal({}));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.archive().entries.empty());
    // Even without entries the driver hands over a list of rows, and that must hold before the
    // list is dereferenced below.
    ASSERT_TRUE(out.archive().driverRows);
    EXPECT_TRUE(out.archive().driverRows->empty());
    EXPECT_EQ(out.archive().panelCount, 0);
}

TEST(Hal, Refusals) {
    auto header = [](std::int32_t count) {
        ByteWriter w;
        w.Text("APUK").I32(count).Fill(24);
        return w;
    };
    ByteWriter past = header(1);
    // Ten bytes from offset 60 would end at 70, but the file has only 32 + 32 + 3 = 67.
    past.I32(10).I32(60).I32(0).I32(0).Fixed("a", 16).Text("abc");
    ByteWriter negative = header(1);
    // Offset 64 is the end of this file, and 64 - 1 still lies within it, so a check of the end
    // alone would miss the negative size.
    negative.I32(-1).I32(64).I32(0).I32(0).Fixed("a", 16);
    ExpectRefusals("OpenAPUK", "a.hal", {
        {"other magic", ByteWriter().Text("APUX").I32(0).Fill(24).Bytes(), "ERR314", Icon::Warning},
        {"short header", ByteWriter().Text("APUK").I32(0).Bytes(), "ERR314", Icon::Warning},
        {"count beyond the file", header(1000).Bytes(), "ERR314", Icon::Warning},
        {"negative count", header(-1).Bytes(), "ERR314", Icon::Warning},
        {"data past the end", past.Bytes(), "ERR314", Icon::Warning},
        {"negative size", negative.Bytes(), "ERR314", Icon::Warning},
    });
}

TEST(HalWriters, OneFileGivesTheSixtyFourByteLayout) {
    TempFolder dir;
    std::string data(1000, '\0');
    // Steps of 7 run through all 256 byte values, NUL included, so a copy that stopped at a NUL or
    // changed some byte would be noticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    WriteFileBytes(dir / "intro.wav", data);

    ASSERT_TRUE(CreateAPUKFromFile(dir / "one.hal", dir / "intro.wav", "intro.wav"));
    const std::string bytes = ReadFileBytes(dir / "one.hal");
    ByteWriter expected;
    // For a single file the rest of the header is the character 0 and 23 blanks, unlike the fill
    // expected from the folder writer below.
    expected.Text("APUK").I32(1).Text("0").Fill(23, ' ');
    expected.I32(1000).I32(64).I32(0).I32(0).Fixed("intro.wav", 16).Text(data);
    ASSERT_EQ(bytes.size(), 1064u);
    EXPECT_EQ(bytes, expected.Bytes());

    auto out = Reopen(dir / "one.hal");
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.archive().entries.size(), 1u);
    EXPECT_EQ(out.archive().entries[0].Name, "intro.wav");
    EXPECT_EQ(out.archive().entries[0].Size, 1000);
    EXPECT_EQ(out.archive().entries[0].Offset, 64);

    // A longer name keeps its first 16 bytes.
    ASSERT_TRUE(CreateAPUKFromFile(dir / "long.hal", dir / "intro.wav", "twenty_characters.x"));
    // The name field lies 16 bytes into the first record, at 32 + 16 = 48. The cut takes the
    // extension with it.
    EXPECT_EQ(ReadFileBytes(dir / "long.hal").substr(48, 16), "twenty_character");
}

TEST(HalWriters, FolderIsSortedPackedAndNeverPacksItself) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "src");
    std::filesystem::create_directory(dir / "src" / "sub");
    WriteFileBytes(dir / "src" / "b.txt", "0123456789");
    WriteFileBytes(dir / "src" / "A.pal", "PALET");
    WriteFileBytes(dir / "src" / ".hidden", "h");
    WriteFileBytes(dir / "src" / "sub" / "deep.txt", "d");

    const auto archive = dir / "src" / "pack.hal";
    for (int run = 0; run < 2; ++run) {  // the second run finds the first run's archive in the folder
        ASSERT_TRUE(CreateAPUKFromDir(archive, dir / "src")) << run;
        const std::string bytes = ReadFileBytes(archive);
        ByteWriter expected;
        // Two records only: the hidden file, the subfolder with its file and, on the second run,
        // the archive itself are not packed.
        expected.Text("APUK").I32(2).Fill(24);
        expected.I32(5).I32(96).I32(0).I32(0).Fixed("A.pal", 16);
        // The data starts at 32 + 2 * 32 = 96, and the five bytes of A.pal put b.txt at 101.
        expected.I32(10).I32(101).I32(0).I32(0).Fixed("b.txt", 16);
        expected.Text("PALET").Text("0123456789");
        EXPECT_EQ(bytes, expected.Bytes()) << run;
        // The four are b.txt, A.pal, .hidden and pack.hal; deep.txt lies one level down and is not
        // counted.
        EXPECT_EQ(FilesIn(dir / "src"), 4u) << run;  // no temporary file left beside it
    }
    auto out = Reopen(archive);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.archive().entries.size(), 2u);
    EXPECT_EQ(out.archive().entries[0].Name, "A.pal");
    EXPECT_EQ(out.archive().entries[1].Offset, 101);
}

TEST(HalWriters, RefusalsWriteNothing) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "empty");
    std::filesystem::create_directory(dir / "twins");
    // Both names share their first 16 bytes, a_very_long_name, and would be the same once stored.
    WriteFileBytes(dir / "twins" / "a_very_long_name_1.txt", "1");
    WriteFileBytes(dir / "twins" / "a_very_long_name_2.txt", "2");
    WriteFileBytes(dir / "old.hal", "previous archive");

    struct Case {
        const char* what;
        cvc::foundation::Status status;
        const char* key;
    };
    // The writers run here, in order, while the array is filled; the loop below only looks at
    // their results. All of them aim at old.hal, so any one that wrote to it would show in the
    // comparison at the end.
    const Case cases[] = {
        {"missing source", CreateAPUKFromFile(dir / "old.hal", dir / "none.wav", "none.wav"), "ERR201"},
        {"folder without files", CreateAPUKFromDir(dir / "old.hal", dir / "empty"), "ERR201"},
        {"missing folder", CreateAPUKFromDir(dir / "old.hal", dir / "gone"), "ERR201"},
        {"names alike in 16 bytes", CreateAPUKFromDir(dir / "old.hal", dir / "twins"), "CRE903"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.what;
        EXPECT_EQ(c.status.error().key, c.key) << c.what;
    }
    EXPECT_EQ(ReadFileBytes(dir / "old.hal"), "previous archive");
    // That one file is old.hal, since empty and twins are folders.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

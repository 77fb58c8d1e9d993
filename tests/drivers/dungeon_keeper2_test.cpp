/*
 * Tests two formats, SDT sound banks and DWFB archives, with files built in memory by Sdt and
 * Dwfb. OpenAs saves the bytes and runs the procedure named by the test, so both formats share one
 * path from builder to outcome. The first two tests cover how entry names are formed and which
 * records are kept; the last alters single fields of valid files and expects a refusal. The patch
 * positions there depend on the exact layouts that the two builders write.
 */
#include <gtest/gtest.h>

#include <set>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// The name in proc must be a registered one, since the result of the lookup is called at once.
OpenOutcome OpenAs(const TempFolder& dir, const ByteWriter& w, const char* proc, const std::string& file) {
    w.Save(dir / file);
    cvc::testkit::RecordingProgress progress;
    return FindDriver(proc)(OpenRequest{dir / file, &progress, nullptr});
}

struct Sound {
    std::string name;
    std::int32_t size;
};

// Count, offset table, then each 40-byte head followed by its data.
ByteWriter Sdt(const std::vector<Sound>& sounds, std::int32_t headSize = 40) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(sounds.size()));
    // Heads begin after the count and one 4-byte offset per sound. Each step then skips a 40-byte
    // head and its data; a negative size counts as no data, so the offsets still match what is
    // written.
    std::int32_t at = 4 + 4 * static_cast<std::int32_t>(sounds.size());
    for (const auto& s : sounds) {
        w.I32(at);
        at += 40 + std::max(s.size, 0);
    }
    for (const auto& s : sounds) w.I32(headSize).I32(s.size).Fixed(s.name, 16).Fill(16).Fill(std::max(s.size, 0), 's');
    return w;
}

struct Record {
    std::string name;
    std::int32_t size;
};

// Header, records, the names, then the data.
ByteWriter Dwfb(const std::vector<Record>& records, std::int32_t version = 2) {
    const auto n = static_cast<std::int32_t>(records.size());
    // The header is 4 + 4 + 64 + 4 + 12 = 88 bytes and each record is 40. All the names come
    // before the data, so their lengths, each with its closing zero byte, are summed first to find
    // where the data starts.
    std::int32_t namePos = 88 + 40 * n;
    std::int32_t dataPos = namePos;
    for (const auto& r : records) dataPos += static_cast<std::int32_t>(r.name.size()) + 1;
    ByteWriter w;
    w.Text("DWFB").I32(version).Fill(64).I32(n).Fill(12);
    for (const auto& r : records) {
        // The stored name length includes the zero byte. Both positions move on after each record,
        // in step with the two loops below that write the names and the data.
        w.I32(0).I32(namePos).I32(static_cast<std::int32_t>(r.name.size()) + 1).I32(dataPos).I32(r.size).Fill(20);
        namePos += static_cast<std::int32_t>(r.name.size()) + 1;
        dataPos += r.size;
    }
    for (const auto& r : records) w.ZText(r.name);
    for (const auto& r : records) w.Fill(r.size, 'd');
    return w;
}

}  // namespace

TEST(Dk2, SdtSoundsGetMp2NamesAndSkipBlanks) {
    TempFolder dir;
    // Blank is left out by its exact spelling, so blank stays. The sound called empty goes because
    // it has no data. The text after the last dot gives way to mp2: a.b.c becomes a.b.mp2, voice
    // gains the ending, and dot. gets just the letters.
    ByteWriter w = Sdt({{"snd.wav", 3}, {"Blank", 5}, {"a.b.c", 1}, {"voice", 2}, {"dot.", 1}, {"blank", 1}, {"empty", 0}});
    auto out = OpenAs(dir, w, "OpenSDT", "bank.sdt");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "SDT");
    EXPECT_EQ(a.rootIconKey, "dungeonkeeper2");
    EXPECT_EQ(a.separator, 0);
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    // These stand in file order, not sorted, unlike the names of the DWFB test.
    EXPECT_EQ(names, (std::vector<std::string>{"snd.mp2", "a.b.mp2", "voice.mp2", "dot.mp2", "blank.mp2"}));
    // The first data follows the count, seven table offsets and one head: 4 + 28 + 40 = 72.
    EXPECT_EQ(a.entries[0].Offset, 4 + 4 * 7 + 40);
    EXPECT_EQ(a.entries[0].Size, 3);
    EXPECT_EQ(a.panelCount, 5);
    EXPECT_EQ(a.panelBytes, 8);

    // A bank whose sounds are all left out still opens, with an empty list. Only a stored count of
    // 0 or less is refused, as the last test shows.
    auto allLeftOut = OpenAs(dir, Sdt({{"Blank", 4}, {"x", 0}}), "OpenSDT", "none.sdt");
    ASSERT_TRUE(allLeftOut.ok());
    EXPECT_TRUE(allLeftOut.archive().entries.empty());
}

TEST(Dk2, DwfbNamesInheritTheLastFolder) {
    TempFolder dir;
    // A name without a folder takes the folder of the nearest earlier name that has one. c.txt
    // therefore goes to Data and e.wav to Sound, while a.txt comes before any folder and stays in
    // the root. This depends on file order, so it has to be settled before sorting.
    ByteWriter w = Dwfb({{"a.txt", 1}, {"Data\\b.txt", 2}, {"c.txt", 3}, {"Sound\\d.wav", 4}, {"e.wav", 5}});
    auto out = OpenAs(dir, w, "OpenDWFB", "dk.wad");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "DWFB");
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Data\\b.txt", "Data\\c.txt", "Sound\\d.wav", "Sound\\e.wav"}));
    EXPECT_EQ(a.entries[2].Size, 3);
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "Data");
    EXPECT_EQ(a.folders[0].Tag, 1u);
    EXPECT_EQ(FolderKey(a, 1), "Sound");
    EXPECT_EQ(a.panelBytes, 15);

    // A long name is kept whole.
    const std::string longName = "Deep\\" + std::string(5000, 'n') + ".txt";
    auto whole = OpenAs(dir, Dwfb({{longName, 1}, {"f.txt", 1}}), "OpenDWFB", "long.wad");
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole.archive().entries.size(), 2u);
    std::set<std::string> wholeNames;
    for (const auto& e : whole.archive().entries) wholeNames.insert(e.Name);
    // Comparing inside EXPECT_TRUE keeps the 5009-character name out of the failure output, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(wholeNames == (std::set<std::string>{longName, "Deep\\f.txt"})) << "a name was cut";
}

TEST(Dk2, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        ByteWriter bytes;
        const char* proc;
        const char* key;
        Icon icon;
    };
    ByteWriter sdtPast = Sdt({{"a", 4}});
    // The head starts at 8, after the count and one offset, and its size field is at 12. The data
    // starts at 48 in a file of 52 bytes, so a size of 40 would end at 88.
    sdtPast.PatchU32(4 + 4 + 4, 40);  // the head's data size beyond the file
    ByteWriter dwfbName = Dwfb({{"a", 1}});
    dwfbName.PatchU32(88 + 8, 5000);  // name length beyond the file
    // Every record names the whole file: the names would take gigabytes.
    std::vector<Record> many(2000, Record{"a", 1});
    ByteWriter dwfbShared = Dwfb(many);
    // Each name now starts at 0 and is as long as the file, so a check of one record at a time
    // finds nothing outside. Only the sum over the records shows that far more is asked for than
    // the file holds.
    for (std::uint32_t i = 0; i < many.size(); ++i) {
        dwfbShared.PatchU32(88 + 40 * i + 4, 0);
        dwfbShared.PatchU32(88 + 40 * i + 8, static_cast<std::uint32_t>(dwfbShared.Size()));
    }
    ByteWriter dwfbData = Dwfb({{"a", 1}});
    dwfbData.PatchU32(88 + 16, 5000);  // data size beyond the file
    // The icon depends on how far the check got in DWFB: a wrong magic or version gives
    // Information, and a fault found after those gives Warning. The SDT cases, which have no magic
    // to go by, give Information throughout.
    std::vector<Case> cases = {
        {"SDT count 0", ByteWriter().I32(0), "OpenSDT", "ERR307", Icon::Information},
        {"SDT count -1", ByteWriter().I32(-1), "OpenSDT", "ERR307", Icon::Information},
        {"SDT head size 41", Sdt({{"a", 1}, {"b", 1}}, 41), "OpenSDT", "ERR307", Icon::Information},
        {"SDT count beyond the file", ByteWriter().I32(1000).I32(8), "OpenSDT", "ERR307", Icon::Information},
        {"SDT data past the end", sdtPast, "OpenSDT", "ERR307", Icon::Information},
        {"DWFB version 1", Dwfb({{"a", 1}}, 1), "OpenDWFB", "ERR308", Icon::Information},
        {"DWFB version 3", Dwfb({{"a", 1}}, 3), "OpenDWFB", "ERR308", Icon::Information},
        {"not DWFB", ByteWriter().Text("DWFX").I32(2).Fill(100), "OpenDWFB", "ERR308", Icon::Information},
        {"DWFB count beyond the file", ByteWriter().Text("DWFB").I32(2).Fill(64).I32(9).Fill(52), "OpenDWFB", "ERR308",
         Icon::Warning},
        {"DWFB name beyond the file", dwfbName, "OpenDWFB", "ERR308", Icon::Warning},
        {"DWFB names read over and over", dwfbShared, "OpenDWFB", "ERR308", Icon::Warning},
        {"DWFB data beyond the file", dwfbData, "OpenDWFB", "ERR308", Icon::Warning},
    };
    for (auto& c : cases) {
        // Measured anew for each case, so a file left open is reported under the case that caused
        // it.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenAs(dir, c.bytes, c.proc, "r.bin");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
    }
}

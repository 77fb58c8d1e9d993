/*
 * Builds Lionhead sound banks from chunks and opens them through the "OpenSAD" driver. A bank is a
 * magic word followed by named chunks in no fixed order; the sample table gives sizes and offsets
 * that count from the start of the wave data, so expected positions depend on where that chunk
 * stands. The tests cover the plain listing, the joining of stream sections into one entry, and
 * the refusals.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "listed_entries.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

struct Sound {
    std::string name;
    std::int32_t size;
    std::int32_t offset;  // within the wave data
};

// A chunk's head is 36 bytes, a name field of 32 and the size, and the size counts the data alone.
// The position sums in the tests rest on this.
std::string Chunk(std::string_view name, std::string_view data) {
    return ByteWriter().Fixed(name, 32).I32(static_cast<std::int32_t>(data.size())).Text(data).Bytes();
}

std::string BankInfo(std::string_view bankName) {
    // The bank's name starts 12 bytes into the data. The filler is not zero, so a read at the
    // wrong place does not pass for an empty name.
    return Chunk("LHFileSegmentBankInfo", ByteWriter().Fill(12, 0xEE).Fixed(bankName, 520).Bytes());
}

std::string SampleTable(const std::vector<Sound>& sounds) {
    ByteWriter w;
    w.I32(0);
    // One record is 260 + 4 * 4 + 364 = 640 bytes, with the size at 268 and the offset at 272. The
    // table has four bytes of its own before the first record.
    for (const auto& s : sounds) w.Fixed(s.name, 260).I32(0).I32(0).I32(s.size).I32(s.offset).Fill(364, 0xEE);
    return Chunk("LHAudioBankSampleTable", w.Bytes());
}

std::string WaveData(std::size_t bytes) { return Chunk("LHAudioWaveData", std::string(bytes, 'w')); }

ByteWriter Bank(const std::vector<std::string>& chunks) {
    ByteWriter w;
    w.Text("LiOnHeAd");
    for (const auto& c : chunks) w.Text(c);
    return w;
}

// Where the wave data begin when their chunk comes first.
constexpr std::int64_t kWaveFirst = 8 + 36;

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w, const std::string& file = "voices.sad") {
    return OpenFixture("OpenSAD", dir, w, file);
}

}  // namespace

// The first two sounds become the same name once the drive is cut off, and the earlier one wins
// with its 4 bytes. The second snd\b.wav loses in the same way, and sizes of 0 and -5 count as
// empty.
TEST(BlackWhiteSad, ChunksInAnyOrderGiveTheSameBank) {
    TempFolder dir;
    const std::vector<Sound> sounds = {{"C:\\snd\\a.wav", 4, 0},  {"snd\\a.wav", 3, 4},     {"snd\\b.wav", 2, 7},
                                       {"empty.wav", 0, 0},       {"negative.wav", -5, 0}, {"snd\\sub\\c.wav", 1, 9},
                                       {"snd\\b.wav", 1, 0}};
    const std::string wave = WaveData(10);
    const std::string table = SampleTable(sounds);
    const std::string info = BankInfo("Voices of the Land");
    const std::string other = Chunk("LHSomethingElse", "xyz");
    for (const auto& order : std::vector<std::vector<std::string>>{{wave, info, other, table},
                                                                    {table, other, wave, info},
                                                                    {info, table, wave}}) {
        auto out = OpenBytes(dir, Bank(order));
        ASSERT_TRUE(out.ok());
        auto& a = out.archive();
        std::int64_t d = 8 + 36;  // the wave data start after the chunks before them
        // In the second order the table, 36 + 4 + 7 * 640 = 4520 bytes, and the 39 bytes of the
        // other chunk come first, so the data start at 44 + 4520 + 39 = 4603.
        for (std::size_t i = 0; order[i] != wave; ++i) d += std::ssize(order[i]);
        EXPECT_EQ(a.FormatTag, "SAD");
        EXPECT_EQ(a.rootIconKey, "blackandwhite");
        EXPECT_EQ(a.rootText, "Voices of the Land");
        EXPECT_EQ(a.gameLabel, "Black & White");
        EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_LionHead");
        // The drive part goes; a repeated name and empty sounds are left out.
        EXPECT_EQ(ListedEntries(a), (std::vector<Listed>{{"snd\\a.wav", d, 4}, {"snd\\b.wav", d + 7, 2},
                                                         {"snd\\sub\\c.wav", d + 9, 1}}));
        EXPECT_EQ(FolderKeys(a), (std::vector<std::string>{"snd", "snd\\sub"}));
        // Only listed sounds are summed: 4 + 2 + 1.
        EXPECT_EQ(a.panelBytes, 7);
    }
}

// When all sounds are named as sections and each begins where the last ended, they become one
// entry: 4 + 3 + 2 gives 9 bytes. It keeps the sections' folder and takes the bank's file name,
// cut at the first dot of the whole path, so bank.x.sad gives bank.mpg. One sound of another name,
// or a gap in the order, and they are listed singly, by name and not in table order.
TEST(BlackWhiteSad, SectionsOfOneStreamJoin) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::vector<Sound> sounds;
        std::string file;
        std::vector<Listed> listed;
    };
    // Holds because each bank below puts its wave chunk first.
    const std::int64_t d = kWaveFirst;
    std::vector<Case> cases = {
        {"sections in any case", {{"music\\SECT01.MPG", 4, 0}, {"music\\sect02.mpg", 3, 4}, {"music\\Sect03.Mpg", 2, 7}},
         "voices.sad", {{"music\\voices.mpg", d, 9}}},
        {"a repeated section counts once", {{"sect1.mpg", 4, 0}, {"sect1.mpg", 4, 0}, {"sect2.mpg", 2, 4}},
         "bank.x.sad", {{"bank.mpg", d, 6}}},
        {"a folder with a dot cuts there", {{"m.v1\\sect1.mpg", 2, 0}}, "voices.sad", {{"m.mpg", d, 2}}},
        {"no dot anywhere", {{"sect1.mpg", 2, 0}}, "voices", {{"mpg", d, 2}}},
        {"one sound that is no section", {{"snd\\a.wav", 2, 0}}, "voices.sad", {{"snd\\a.wav", d, 2}}},
        {"one stranger among sections", {{"sect1.mpg", 2, 0}, {"x.wav", 1, 2}, {"sect2.mpg", 1, 3}}, "voices.sad",
         {{"sect1.mpg", d, 2}, {"sect2.mpg", d + 3, 1}, {"x.wav", d + 2, 1}}},
        {"sections that do not follow one another", {{"sect1.mpg", 2, 5}, {"sect2.mpg", 2, 0}}, "voices.sad",
         {{"sect1.mpg", d + 5, 2}, {"sect2.mpg", d, 2}}},
    };
    for (auto& c : cases) {
        auto out = OpenBytes(dir, Bank({WaveData(10), SampleTable(c.sounds)}), c.file);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.listed) << c.what;
    }
}

TEST(BlackWhiteSad, Refusals) {
    const std::string wave = WaveData(10);
    const std::string table = SampleTable({{"a.wav", 2, 0}});
    // The two helpers differ in the last field alone: false where the magic word is wrong or cut
    // short, true where it is right and the contents fail.
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR335", Icon::Information, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR335", Icon::Information, true};
    };
    // The size of -36 cancels the 36-byte head, so stepping by it would come back to the same
    // chunk for ever. An unnamed chunk hides the table behind it, 320 bytes are less than one
    // record, and the offset of -1000 points before the file, since the data start at 44. A bank
    // whose sounds are all empty is refused, not opened without entries.
    ExpectRefusals("OpenSAD", "voices.sad", {
        notThis("magic differing in case", ByteWriter().Text("LIONHEAD").Text(wave).Text(table)),
        notThis("short file", ByteWriter().Text("LiOn")),
        damaged("no chunks", Bank({})),
        damaged("no wave data", Bank({table})),
        damaged("no sample table", Bank({wave})),
        damaged("an unnamed chunk before the table", Bank({wave, Chunk("", "zz"), table})),
        damaged("a table of 320 bytes", Bank({wave, Chunk("LHAudioBankSampleTable", std::string(320, 'a'))})),
        damaged("a negative chunk size", Bank({wave, ByteWriter().Fixed("LHOther", 32).I32(-36).Bytes(), table})),
        damaged("records past the end", Bank({wave, ByteWriter().Fixed("LHAudioBankSampleTable", 32).I32(640 * 50).Bytes()})),
        damaged("a sound past the end", Bank({wave, SampleTable({{"a.wav", 2, 100000}})})),
        damaged("a sound before the file", Bank({wave, SampleTable({{"a.wav", 2, -1000}})})),
        damaged("nothing but empty sounds", Bank({wave, SampleTable({{"a.wav", 0, 0}, {"b.wav", -1, 0}})})),
    });
}

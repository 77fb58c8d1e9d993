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

struct Record {
    std::int32_t nameOffset;
    std::int32_t block;
    std::int32_t size;
};

// "PVOL" -> "vols" at 8, the name table, `pad` bytes, "voli" with `indexSize`,
// the records, then `tail` bytes of data.
ByteWriter Volume(std::string_view table, std::size_t pad, std::int32_t indexSize, const std::vector<Record>& records,
                  std::size_t tail = 64) {
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(static_cast<std::int32_t>(table.size())).Text(table).Fill(pad);
    w.Text("voli").I32(indexSize);
    for (const auto& r : records) w.U32(0xAAAAAAAA).I32(r.nameOffset).I32(r.block).I32(r.size).U8(0xBB);
    w.Fill(tail, 'd');
    return w;
}

ByteWriter Volume(std::string_view table, std::size_t pad, const std::vector<Record>& records, std::size_t tail = 64) {
    return Volume(table, pad, static_cast<std::int32_t>(17 * records.size()), records, tail);
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("ZCR_Tribes.OpenVOL", dir, w, "t.vol"); }

// The names of the table used below, at their offsets: 0, 19 and 39 (41 bytes, odd).
const std::string kTable = std::string("base\\interface.dat") + '\0' + "base\\sound\\shot.wav" + '\0' + "x" + '\0';

}  // namespace

TEST(TribesVol, OddNameTableWithPadByteBuildsTheTree) {
    TempFolder dir;
    ASSERT_EQ(kTable.size() % 2, 1u);
    auto out = OpenBytes(dir, Volume(kTable, 1, {{0, 1000, 3}, {19, 0, 2}, {39, 20, 1}}, 1000));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "PVOL");
    EXPECT_EQ(a.rootIconKey, "tribes");
    EXPECT_EQ(a.rootText, "t.vol");
    EXPECT_EQ(a.gameLabel, "Tribes");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_Tribes");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenVOL");
    EXPECT_EQ(a.driverInfo.Games, "Tribes, Tribes Extreme");
    // A block at 1000 holds its data from 1008 on.
    EXPECT_EQ(ListedEntries(a), (std::vector<Listed>{{"base\\interface.dat", 1008, 3},
                                                     {"base\\sound\\shot.wav", 8, 2},
                                                     {"x", 28, 1}}));
    EXPECT_EQ(FolderKeys(a), (std::vector<std::string>{"base", "base\\sound"}));
    EXPECT_EQ(a.panelBytes, 6);
}

TEST(TribesVol, WorkedExamples) {
    TempFolder dir;
    const std::string longName(100, 'L');
    struct Case {
        const char* what;
        ByteWriter bytes;
        std::vector<Listed> listed;
    };
    std::vector<Record> ten(10, Record{0, 0, 1});
    std::vector<Record> eleven(11, Record{0, 0, 1});
    std::vector<Listed> tenListed(10, Listed{"n", 8, 1});
    std::vector<Listed> elevenListed(11, Listed{"n", 8, 1});
    std::vector<Case> cases = {
        {"even table, no pad", Volume(std::string("ab") + '\0' + "cd" + '\0', 0, {{0, 0, 1}, {3, 0, 2}}),
         {{"ab", 8, 1}, {"cd", 8, 2}}},
        {"index size 170: 10 records", Volume(std::string("n") + '\0', 0, 170, ten), tenListed},
        {"index size 178: 10 records, 8 bytes unread", Volume(std::string("n") + '\0', 0, 178, ten), tenListed},
        {"index size 179: 11 records", Volume(std::string("n") + '\0', 0, 179, eleven), elevenListed},
        {"name offset inside a name", Volume(std::string("abcdef") + '\0', 1, {{2, 0, 1}}), {{"cdef", 8, 1}}},
        {"name cut at 80", Volume(longName + '\0', 1, {{0, 0, 1}}), {{std::string(80, 'L'), 8, 1}}},
        {"name offset at the end of the table", Volume(std::string("a") + '\0', 0, {{2, 0, 1}}), {{"", 8, 1}}},
        {"negative name offset", Volume(std::string("a") + '\0', 0, {{-1, 0, 2}}), {{"", 8, 2}}},
        {"index size 0", Volume(kTable, 1, {}), {}},
    };
    for (auto& c : cases) {
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.listed) << c.what;
    }
}

TEST(TribesVol, Refusals) {
    const std::string ab = std::string("ab") + '\0';
    std::string noIndex = Volume(ab, 1, {{0, 0, 1}}).Bytes();
    noIndex.replace(noIndex.find("voli"), 4, "volx");
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR319", Icon::Warning, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR319", Icon::Warning, true};
    };
    ExpectRefusals("ZCR_Tribes.OpenVOL", "t.vol", {
        notThis("no PVOL", ByteWriter().Text("PVOX").I32(8).Text("vols").I32(0)),
        notThis("short file", ByteWriter().Text("PVO")),
        damaged("no vols at the PVOL offset", ByteWriter().Text("PVOL").I32(4).Text("vols").I32(0)),
        damaged("PVOL offset past the end", ByteWriter().Text("PVOL").I32(4000)),
        damaged("negative PVOL offset", ByteWriter().Text("PVOL").I32(-8)),
        damaged("name table larger than the file", ByteWriter().Text("PVOL").I32(8).Text("vols").I32(0x7FFFFFF0)),
        damaged("negative name table", ByteWriter().Text("PVOL").I32(8).Text("vols").I32(-4).Text("voli").I32(0)),
        damaged("no voli at either place", ByteWriter().Text(noIndex)),
        damaged("voli two bytes late", Volume(ab, 2, {{0, 0, 1}})),
        damaged("negative index size", Volume(ab, 1, -17, {})),
        damaged("records past the end", Volume(ab, 1, 17 * 1000, {{0, 0, 1}}, 0)),
        damaged("index size near the limit", Volume(ab, 1, 0x7FFFFFFF, {})),
        damaged("data past the end", Volume(ab, 1, {{0, 60, 100}}, 20)),
        damaged("negative size", Volume(ab, 1, {{0, 0, -1}})),
        damaged("negative block", Volume(ab, 1, {{0, -100, 1}})),
    });
}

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
    std::int32_t offset;
    std::int32_t size;
    std::string name;
    std::string after;  // unread bytes after the name's zero
};

constexpr std::int32_t kDataBytes = 40;
constexpr std::int32_t kDirectory = 12 + kDataBytes;

// The header with the file's length, the data, the 4,104 unread bytes at the
// directory offset, then the records.
ByteWriter Archive(const std::vector<Record>& records, std::int32_t directory = kDirectory, std::string_view tail = {}) {
    ByteWriter w;
    w.Text("DIR\x1A").I32(0).I32(directory).Fill(kDataBytes, 'd').Fill(4104, 0x55);
    for (const auto& r : records) w.I32(r.offset).I32(r.size).ZText(r.name).Text(r.after);
    w.Text(tail);
    w.PatchU32(4, static_cast<std::uint32_t>(w.Size()));
    return w;
}

// Three records whose data touch; `between` follows the first name, `last` the third.
ByteWriter Three(const std::string& between, const std::string& last = "") {
    return Archive({{12, 10, "a.txt", between}, {22, 5, "gfx\\b.img", ""}, {27, 3, "gfx\\sub\\c", last}});
}

const std::vector<Listed> kThree = {{"a.txt", 12, 10}, {"gfx\\b.img", 22, 5}, {"gfx\\sub\\c", 27, 3}};

// A record that fails one test at shift 0, followed by 2 bytes that make it 10.
std::string Decoy(std::int32_t offset, std::int32_t size, char nameByte) {
    return ByteWriter().I32(offset).I32(size).U8(static_cast<std::uint8_t>(nameByte)).U8(0).Bytes();
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenDIR", dir, w, "t.dir"); }

}  // namespace

TEST(WormsDir, FindsRecordsAndBuildsTheTree) {
    TempFolder dir;
    auto out = OpenBytes(dir, Three(""));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "DIR");
    EXPECT_EQ(a.rootIconKey, "wormsa");
    EXPECT_EQ(a.gameLabel, "Worms Armageddon");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_WormsArmageddon");
    EXPECT_EQ(ListedEntries(a), kThree);
    EXPECT_EQ(FolderKeys(a), (std::vector<std::string>{"gfx", "gfx\\sub"}));
    EXPECT_EQ(a.panelBytes, 18);
}

TEST(WormsDir, RecordsAfterZeroToTenUnreadBytes) {
    TempFolder dir;
    for (std::size_t junk = 0; junk <= 10; ++junk) {
        for (std::size_t trailing : {0, 1, 2, 5, 20}) {
            auto out = OpenBytes(dir, Three(std::string(junk, '\0'), std::string(trailing, '\0')));
            ASSERT_TRUE(out.ok()) << junk << " " << trailing;
            EXPECT_EQ(ListedEntries(out.archive()), kThree) << junk << " unread, " << trailing << " at the end";
        }
    }
}

TEST(WormsDir, WorkedExamples) {
    TempFolder dir;
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        ByteWriter bytes;
        std::vector<Listed> listed;
    };
    std::vector<Case> cases = {
        {"overlapping data passed over", Three(Decoy(20, 2, 'q')), kThree},
        {"data reaching the directory passed over", Three(Decoy(40, 12, 'q')), kThree},
        {"size 0 passed over", Three(Decoy(30, 0, 'q')), kThree},
        {"empty name passed over", Three(Decoy(30, 2, '\0')), kThree},
        {"a long name kept whole", Archive({{12, 1, longName, ""}}), {{longName, 12, 1}}},
        {"the last name runs to the end of the file",
         Archive({{12, 1, "a", ""}}, kDirectory, ByteWriter().I32(13).I32(1).Text("b").Bytes()),
         {{"a", 12, 1}, {"b", 13, 1}}},
        {"records start at the last byte", ByteWriter().Text("DIR\x1A").I32(4117).I32(12).Fill(4105), {}},
        {"records start at the end", ByteWriter().Text("DIR\x1A").I32(4116).I32(12).Fill(4104), {}},
    };
    for (auto& c : cases) {
        auto out = OpenBytes(dir, c.bytes);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.listed) << c.what;
    }
}

TEST(WormsDir, Refusals) {
    ByteWriter longer = Three("");
    longer.PatchU32(4, static_cast<std::uint32_t>(longer.Size() + 1));
    ByteWriter shorter = Three("");
    shorter.PatchU32(4, static_cast<std::uint32_t>(shorter.Size() - 1));
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR329", Icon::Information, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR329", Icon::Information, true};
    };
    ExpectRefusals("OpenDIR", "t.dir", {
        notThis("no magic", ByteWriter().Text("DIR\x1B").Fill(20)),
        notThis("short file", ByteWriter().Text("DI")),
        damaged("header cut short", ByteWriter().Text("DIR\x1A").I32(6)),
        damaged("stored length one more", longer),
        damaged("stored length one less", shorter),
        damaged("negative directory offset", Archive({{12, 1, "a", ""}}, -5000)),
        damaged("directory past the end", Archive({{12, 1, "a", ""}}, 100000)),
        damaged("eleven unread bytes: a record read on trust lies outside the file", Three(std::string(11, '\0'))),
    });
}

/*
 * Builds packs of BIK stream pairs and checks that the "OpenFF8" driver finds them by scanning, as
 * the pack holds no directory. Movies writes the bytes and notes the expected entries side by
 * side, so most checks compare the driver's list with positions recorded while writing. Entry
 * names come from the file name on disk, so the base given to Movies has to match the name the
 * pack is saved under.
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

struct Movie {
    std::size_t blocks;  // 44-byte blocks before the HIGH stream
    std::int32_t high;   // each stream's length field L
    std::int32_t low;
};

// Writes the pack and lists what a reader should find, named with `base`.
struct Pack {
    ByteWriter bytes;
    std::vector<Listed> listed;
};
// A stream is four signature bytes, the length L and L bytes of data, hence an entry size of L +
// 8. After the 8-byte header, {3, 20, 10} puts HIGH at 8 + 132 = 140 with 28 bytes and LOW at 168
// with 18; the 8 filler bytes then make the next movie start at 194.
Pack Movies(const std::vector<Movie>& movies, const std::string& base) {
    Pack p;
    p.bytes.Text("F8P").Fill(5, 0xEE);
    auto stream = [&](std::int32_t l, const std::string& name) {
        // The offset is the writer's size before the stream is appended, so this has to come
        // first.
        p.listed.push_back({name, static_cast<std::int64_t>(p.bytes.Size()), l + 8});
        p.bytes.Text("BIK").U8('i').I32(l).Fill(static_cast<std::size_t>(l), 's');
    };
    int m = 0;
    for (const auto& movie : movies) {
        const std::string number = std::to_string(++m);
        p.bytes.Fill(44 * movie.blocks, 'a');
        stream(movie.high, "FF8-" + base + "-" + number + "-HIGH.BIK");
        stream(movie.low, "FF8-" + base + "-" + number + "-LOW.BIK");
        p.bytes.Fill(8, 0xEE);
    }
    return p;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w, const std::string& file = "disc1.pak") {
    return OpenFixture("OpenFF8", dir, w, file);
}

}  // namespace

TEST(FinalFantasy8Pak, NamesStreamsAfterThePack) {
    TempFolder dir;
    // The first HIGH stream is found at the fourth scan position, 8 + 44 x 3;
    // the second movie's scan starts 8 bytes after the first LOW stream.
    Pack p = Movies({{3, 20, 10}, {0, 5, 6}, {1, 0, 0}}, "DISC1");
    auto out = OpenBytes(dir, p.bytes);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "F8P");
    EXPECT_EQ(a.rootIconKey, "ff8");
    EXPECT_EQ(a.gameLabel, "Final Fantasy 8 PAK");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_FinalFantasy8");
    EXPECT_EQ(a.driverInfo.Version, "3.1 Final");
    EXPECT_EQ(p.listed[0].offset, 8 + 44 * 3);
    EXPECT_EQ(p.listed[0].name, "FF8-DISC1-1-HIGH.BIK");
    EXPECT_EQ(ListedEntries(a), p.listed);  // in the order found
    EXPECT_TRUE(a.folders.empty());
    EXPECT_EQ(a.panelBytes, 28 + 18 + 13 + 14 + 8 + 8);
}

TEST(FinalFantasy8Pak, WorkedExamples) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string file;
        Pack pack;
    };
    // The expected base is the part before the first dot, upper-cased and cut to 8 characters:
    // longername.x.pak gives LONGERNA.
    std::vector<Case> cases = {
        {"no dot in the file name", "movies", Movies({{0, 4, 4}}, "MOVIES")},
        {"several dots, long name", "longername.x.pak", Movies({{0, 4, 4}}, "LONGERNA")},
        {"the part before the first dot", "a.b.c", Movies({{0, 4, 4}}, "A")},
    };
    {
        // "BIK" at offset 10 is off the 44-byte grid.
        Pack p = Movies({{1, 4, 4}}, "DISC1");
        // Overwriting three filler bytes keeps the length, so the recorded offsets still hold. The
        // scan looks at 8 and then at 52, where the real HIGH stream starts.
        std::string bytes = p.bytes.Bytes();
        bytes.replace(10, 3, "BIK");
        cases.push_back({"a signature off the grid", "disc1.pak", {ByteWriter().Text(bytes), p.listed}});
    }
    {
        Pack p = Movies({{0, 4, 4}}, "DISC1");
        p.bytes.Text("BIKi").I32(4).Text("ssss").Text("XYZi").I32(4).Fill(4);
        // The argument is built before the push, so back() is still the first movie's LOW stream
        // at 20, and the new entry lies at 20 + 12 + 8 = 40.
        p.listed.push_back({"FF8-DISC1-2-HIGH.BIK", p.listed.back().offset + 12 + 8, 12});
        cases.push_back({"a missing LOW stream keeps its HIGH stream", "disc1.pak", std::move(p)});
    }
    {
        Pack p = Movies({{0, 4, 4}}, "DISC1");
        // Leaves six bytes where a stream head needs eight, so just the first movie is listed.
        p.bytes.Text("BIKi").U16(3);
        cases.push_back({"a stream head cut short ends the walk", "disc1.pak", std::move(p)});
    }
    for (auto& c : cases) {
        auto out = OpenBytes(dir, c.pack.bytes, c.file);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.pack.listed) << c.what;
    }
}

TEST(FinalFantasy8Pak, Refusals) {
    // The bad LOW length follows a good movie and a good HIGH stream, and still the whole pack is
    // refused, unlike a LOW stream whose signature is missing.
    auto withLow = [](std::int32_t low) {
        Pack p = Movies({{0, 4, 4}}, "X");
        return p.bytes.Text("BIKi").I32(4).Text("ssss").Text("BIKi").I32(low).Fill(16);
    };
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR324", Icon::Information, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR324", Icon::Information, true};
    };
    ExpectRefusals("OpenFF8", "disc1.pak", {
        notThis("no signature", ByteWriter().Text("F8Q").Fill(100)),
        notThis("lower case", ByteWriter().Text("f8p").Fill(100)),
        notThis("short file", ByteWriter().Text("F8")),
        damaged("no stream at all", ByteWriter().Text("F8P").Fill(5).Fill(44 * 5, 'a')),
        damaged("a negative length", ByteWriter().Text("F8P").Fill(5).Text("BIKi").I32(-8).Fill(40)),
        damaged("a length past the end", ByteWriter().Text("F8P").Fill(5).Text("BIKi").I32(1000).Fill(40)),
        damaged("a negative LOW length", withLow(-100)),
        damaged("a LOW length past the end", withLow(0x7FFFFFF0)),
    });
}

#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// A directory entry and its chunk: `body` starts at byte 44 of the chunk
// (a RIFF file begins "RIFF"); the chunk's stored size is body + 48 unless
// `storedSize` says otherwise. A `position` other than 0 points the entry
// elsewhere and writes no chunk.
struct Chunk {
    std::string name;
    std::string body;
    std::int32_t storedSize = 0;
    std::int32_t position = 0;
};

ByteWriter Filechnk(const std::vector<Chunk>& chunks, std::int32_t count = -1) {
    ByteWriter w;
    w.Text("FILECHNK").I32(111).I32(222).I32(count < 0 ? static_cast<std::int32_t>(chunks.size()) : count);
    std::size_t directoryBytes = 0;
    for (const auto& c : chunks) directoryBytes += 4 + c.name.size() + 12;
    auto next = static_cast<std::int32_t>(20 + directoryBytes);
    std::vector<std::int32_t> positions;
    for (const auto& c : chunks) {
        positions.push_back(c.position ? c.position : next);
        if (!c.position) next += 44 + static_cast<std::int32_t>(c.body.size());
        w.I32(static_cast<std::int32_t>(c.name.size())).Text(c.name).I32(-5).I32(-6).I32(positions.back());
    }
    for (const auto& c : chunks) {
        if (c.position) continue;
        const std::int32_t size = c.storedSize ? c.storedSize : static_cast<std::int32_t>(c.body.size()) + 48;
        w.Text("chunkhd!").I32(size).Fill(32, 0x11).Text(c.body);
    }
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenGDAT", dir, w, "g.dat"); }

}  // namespace

TEST(GunlokDat, KeepsOnlyRiffChunks) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"mixed",
         {{"  boom.wav ", "RIFFboomdata"}, {"notes", "TEXTsome notes"}, {std::string("bang\0x", 6), "RIFFbang"}},
         {"boom.wav", "bang"}},
        {"no RIFF", {{"a", "WAVEabcd"}, {"b", "abcd"}}, {}},
        {"chunk outside the file", {{"far", "", 0, 100000}, {"near", "RIFFnear"}}, {"near"}},
        {"empty name", {{"", "RIFFxxxx"}}, {""}},
        {"no entries", {}, {}},
    };
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, Filechnk(c.chunks));
        ASSERT_TRUE(out.ok()) << c.what;
        std::vector<std::string> names;
        for (const auto& e : out.archive().entries) names.push_back(e.Name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(out.archive().FormatTag, "GDAT");
        EXPECT_EQ(out.archive().rootIconKey, "gunlok");
        EXPECT_EQ(out.archive().panelCount, static_cast<std::int64_t>(c.names.size()));
    }

    // The entry is the RIFF file: from K + 44, Z - 48 bytes.
    ByteWriter w = Filechnk({{"one", "RIFFdata"}, {"two", "RIFF12"}});
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    const auto& e = out.archive().entries;
    ASSERT_EQ(e.size(), 2u);
    const std::int64_t first = 20 + 2 * (4 + 3 + 12);
    EXPECT_EQ(e[0].Offset, first + 44);
    EXPECT_EQ(e[0].Size, 8);
    EXPECT_EQ(w.Bytes().substr(static_cast<std::size_t>(e[0].Offset), 8), "RIFFdata");
    EXPECT_EQ(e[1].Offset, first + 44 + 8 + 44);
    EXPECT_EQ(e[1].Size, 6);
    EXPECT_EQ(out.archive().panelBytes, 14);
}

TEST(GunlokDat, Refusals) {
    ByteWriter nameTooLong;
    nameTooLong.Text("FILECHNK").I32(0).I32(0).I32(1).I32(5000).Fill(40);
    const std::vector<RefusalCase> cases = {
        {"other magic", ByteWriter().Text("FILECHNX").I32(0).I32(0).I32(0).Bytes(), "ERR331", Icon::Information, false},
        {"short header", ByteWriter().Text("FILECHNK").I32(0).Bytes(), "ERR331", Icon::Information, false},
        {"negative count", Filechnk({}, -1).PatchU32(16, 0xFFFFFFFF).Bytes(), "ERR331", Icon::Information, true},
        {"count past the end", Filechnk({{"a", "RIFF"}}, 50).Bytes(), "ERR331", Icon::Information, true},
        {"name past the end", nameTooLong.Bytes(), "ERR331", Icon::Information, true},
        {"RIFF shorter than its head", Filechnk({{"a", "RIFFabcd", 40}}).Bytes(), "ERR331", Icon::Information, true},
        {"RIFF past the end", Filechnk({{"a", "RIFFabcd", 500}}).Bytes(), "ERR331", Icon::Information, true},
    };
    ExpectRefusals("OpenGDAT", "g.dat", cases);
}

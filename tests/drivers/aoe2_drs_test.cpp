/*
 * Builds small DRS archives in memory, opens them through the "OpenDRS" driver and checks the
 * listing or the refusal. Drs lays out a consistent file, and the refusal cases patch single
 * fields of it, so the byte positions used there follow from the order of its writes.
 */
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

// 36 characters, so the value written after it lies at byte 36.
constexpr std::string_view kSignature = "Copyright (c) 1997 Ensemble Studios.";

struct Resource {
    std::int32_t id;
    std::string data;
};

// The header, a first table of the resources, a second table that must not
// be read, then the data.
ByteWriter Drs(const std::vector<Resource>& items, std::int32_t signatureEnd = 26) {
    const auto n = static_cast<std::int32_t>(items.size());
    // The header is 36 + 4 + 4 + 12 + 4 + 4 bytes and the table's own description 12 more, which
    // makes 76. Each record then takes 12: id, offset, size.
    const std::int32_t table = 76;
    const std::int32_t second = table + 12 * n;
    ByteWriter w;
    w.Text(kSignature).I32(signatureEnd).Text("1.00").Fixed("tribe", 12).I32(2).I32(second + 12);
    w.Text("bina").I32(table).I32(n);
    std::int32_t offset = second + 12;
    for (const auto& it : items) {
        w.I32(it.id).I32(offset).I32(static_cast<std::int32_t>(it.data.size()));
        offset += static_cast<std::int32_t>(it.data.size());
    }
    w.I32(99).I32(0).I32(1);  // the second table's one entry
    for (const auto& it : items) w.Text(it.data);
    return w;
}

OpenOutcome OpenDrsBytes(const TempFolder& dir, const ByteWriter& w) {
    return OpenFixture("OpenDRS", dir, w, "graphics.drs");
}

}  // namespace

TEST(Drs, NamesFromIdsAndSniffedData) {
    TempFolder dir;
    // The explicit length keeps the zero bytes, at which a plain C string would stop.
    const std::string length("\x04\0\0\0", 4);
    const std::string wave = "RIFF" + length + "WAVEfmt ";
    const std::string other = "RIFF" + length + "AVI LIST";
    const Resource items[] = {{7, "2.0N" + std::string(20, 'x')},
                              {50500, wave},
                              {-7, other},
                              {1234567, "plain text"},
                              {7, "2.0n lower"},
                              {8, "RIFF"}};  // last and short: the missing bytes count as zeros
    // The id is padded with zeros to five characters, sign included, and a longer one keeps its
    // last five: 1234567 gives 34567. The extension comes from the data, where case matters:
    // "2.0N" gives slp, "2.0n" only txt. Id 7 occurs twice and both entries stay.
    const char* names[] = {"00007.slp", "50500.wav", "000-7.raw", "34567.txt", "00007.txt", "00008.raw"};
    auto out = OpenDrsBytes(dir, Drs({std::begin(items), std::end(items)}));
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "DRS");
    EXPECT_EQ(a.rootIconKey, "aoe2");
    EXPECT_EQ(a.gameLabel, "Age of Empires 2");
    EXPECT_EQ(a.driverInfo.ModuleName, "Z_AgeOfEmpires2");
    ASSERT_EQ(a.entries.size(), std::size(names));  // the second table is not listed
    // 76 + 72 + 12 = 160: header, six records and the second table's entry come before the data.
    std::int64_t offset = 76 + 12 * 6 + 12;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(a.entries[i].Name, names[i]) << i;
        EXPECT_EQ(a.entries[i].Offset, offset) << i;
        EXPECT_EQ(a.entries[i].Size, static_cast<std::int64_t>(items[i].data.size())) << i;
        offset += a.entries[i].Size;
    }
    EXPECT_EQ(a.panelCount, 6);
}

TEST(Drs, Refusals) {
    ByteWriter past = Drs({{1, "abc"}});
    // Byte 84 is the size in the first record; 100 bytes are claimed where 3 exist.
    past.PatchU32(76 + 8, 100);
    ByteWriter beyond = Drs({});
    // Byte 72 is the count; 50 records would end at 676 in a file of 88 bytes.
    beyond.PatchU32(72, 50);
    ByteWriter lower;
    // Padded to a full 76-byte header, so that the length is not what gets it refused.
    lower.Text("copyright (c) 1997 Ensemble Studios.").I32(26).Fill(36);
    ExpectRefusals("OpenDRS", "a.drs", {
        {"byte 36 is zero", Drs({}, 0).Bytes(), "ERR316", Icon::Information},
        {"signature in another case", lower.Bytes(), "ERR316", Icon::Information},
        {"short header", ByteWriter().Text(kSignature).I32(26).Bytes(), "ERR316", Icon::Information},
        {"table beyond the file", beyond.Bytes(), "ERR316", Icon::Information},
        {"negative count", Drs({}).PatchU32(72, 0xFFFFFFFF).Bytes(), "ERR316", Icon::Information},
        {"data past the end", past.Bytes(), "ERR316", Icon::Information},
    });
}

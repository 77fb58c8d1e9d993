/*
 * Writes small SNI sound archives and opens them as s.sni through the OpenMDK1 driver. Sni lays
 * out a header, one record per sound and filler data, and OpenBytes saves and opens the result.
 * One test checks names, offsets and the extension that depends on the archive's own name; the
 * other patches header fields or gives bad ranges and expects refusals.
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

struct Sound {
    std::string name;
    std::int32_t offset;  // from byte 4 of the file
    std::int32_t size;
};

// The header's first Long is patched to the length of the rest once the file is complete.
ByteWriter Sni(const std::string& ownName, const std::vector<Sound>& sounds, std::size_t dataBytes) {
    ByteWriter w;
    // The header takes 24 bytes, with the count at byte 20, and each record takes another 24.
    // Three sounds therefore put the data at 24 + 3 * 24 = 96.
    w.I32(0).Fixed(ownName, 12).I32(7).I32(static_cast<std::int32_t>(sounds.size()));
    for (const auto& s : sounds) w.Fixed(s.name, 12).I32(0).I32(s.offset).I32(s.size);
    w.Fill(dataBytes, 'd');
    w.PatchU32(0, static_cast<std::uint32_t>(w.Size() - 4));
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenMDK1", dir, w, "s.sni"); }

}  // namespace

TEST(MdkSni, SoundsTakeTheirExtensionFromTheArchiveName) {
    TempFolder dir;
    struct Case {
        std::string ownName;
        std::string extension;
    };
    // Of these names only the one that ends in upper-case .SND gives WAV. Lower case, another
    // ending, no ending or a .SND in the middle gives RAW.
    const std::vector<Case> cases = {
        {"SOUNDS.SND", "WAV"}, {"sounds.snd", "RAW"}, {"SOUNDS.SFX", "RAW"}, {"SOUNDS", "RAW"}, {"A.SND.X", "RAW"}};
    for (const auto& c : cases) {
        // Offsets count from byte 4: the data at file offset 96 is stored as 92.
        auto out = OpenBytes(dir, Sni(c.ownName, {{"BOOM", 92, 3}, {"A.B", 95, 2}, {"JUMP", 100, 0}}, 10));
        ASSERT_TRUE(out.ok()) << c.ownName;
        const auto& a = out.archive();
        ASSERT_EQ(a.entries.size(), 3u);
        EXPECT_EQ(a.entries[0].Name, "BOOM." + c.extension);
        EXPECT_EQ(a.entries[1].Name, "A.B." + c.extension);
        // A sound of size 0 is still listed.
        EXPECT_EQ(a.entries[2].Name, "JUMP." + c.extension);
        EXPECT_EQ(a.entries[0].Offset, 96);
        EXPECT_EQ(a.entries[0].Size, 3);
        EXPECT_EQ(a.entries[1].Offset, 99);
        EXPECT_EQ(a.FormatTag, "MDK-T1");
        EXPECT_EQ(a.rootIconKey, "mdk");
        EXPECT_EQ(a.driverInfo.OpenProcName, "OpenMDK1");
        EXPECT_TRUE(a.folders.empty());
    }
    auto empty = OpenBytes(dir, Sni("SOUNDS.SND", {}, 976));  // 1,000 bytes, first Long 996
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());
}

TEST(MdkSni, Refusals) {
    ByteWriter wrongLength = Sni("S.SND", {}, 976);  // 1,000 bytes in all
    ASSERT_EQ(wrongLength.Size(), 1000u);
    // Sni had stored 996, the length less 4. With 1,000 the file no longer counts as this format,
    // so the refusal is unrecognised.
    wrongLength.PatchU32(0, 1000);
    // Stored offset 20 means byte 24, and 40 bytes from there end at 64, past the 52 bytes of the
    // file.
    ByteWriter beyond = Sni("S.SND", {{"A", 20, 40}}, 4);
    ByteWriter countTooLarge = Sni("S.SND", {}, 0);
    countTooLarge.PatchU32(20, 1000);
    ByteWriter negativeCount = Sni("S.SND", {}, 0);
    // Read as a signed count this is -1. The first Long still fits the length, so the file is
    // recognised and then refused.
    negativeCount.PatchU32(20, 0xFFFFFFFF);
    const std::vector<RefusalCase> cases = {
        {"first Long equal to the length", wrongLength.Bytes(), "ERR311", Icon::Warning, false},
        {"shorter than a header", ByteWriter().I32(4).I32(0).Bytes(), "ERR311", Icon::Warning, false},
        {"data past the end", beyond.Bytes(), "ERR311", Icon::Warning, true},
        {"count past the end", countTooLarge.Bytes(), "ERR311", Icon::Warning, true},
        {"negative count", negativeCount.Bytes(), "ERR311", Icon::Warning, true},
    };
    ExpectRefusals("OpenMDK1", "s.sni", cases);
}

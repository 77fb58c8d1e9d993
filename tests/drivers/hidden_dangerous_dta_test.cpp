/*
 * Checks the OpenDTA_CNT driver, which opens a .dta data file by means of the .cnt index lying
 * beside it. Both tests write such a pair into a temporary folder, open it through one helper and
 * then look at the archive or at the refusal. The index carries the length of the data file, so
 * the first argument of DtaIndex has to equal the size of the data unless the mismatch is the
 * point of the case.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/dta_builder.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::DtaIndex;
using cvc::testkit::TempFolder;

namespace {

const std::string kData = "DTA_abcdefghijklmnop";  // 20 bytes

OpenOutcome Open(const std::filesystem::path& path) {
    cvc::testkit::RecordingProgress progress;
    return FindDriver("OpenDTA_CNT")(OpenRequest{path, &progress, nullptr});
}

}  // namespace

TEST(Dta, IndexBesideInEitherCaseSkipsEmptyRecords) {
    TempFolder dir;
    for (const char* indexName : {"maps.cnt", "MAPS.CNT"}) {
        SCOPED_TRACE(indexName);
        // Emptied for each spelling: the maps.cnt of the first round would otherwise still be
        // there in the second, and MAPS.CNT would prove nothing.
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        cvc::testkit::WriteFileBytes(dir / "maps.dta", kData);
        // Five records, two of them empty; a nameless one is listed at the root.
        DtaIndex(20, {{"maps\\mission1\\terrain.bin", 4, 6},
                      {"gone.txt", 10, 0},
                      {"", 10, 2},
                      {"neg.txt", 12, -3},
                      {std::string("nul\0in.txt", 10), 12, 8}})
            .Save(dir / indexName);
        auto out = Open(dir / "maps.dta");
        ASSERT_TRUE(out.ok());
        auto& a = out.archive();
        EXPECT_EQ(a.ArchivePath, (dir / "maps.dta").string());
        EXPECT_EQ(a.FormatTag, "DTA/CNT");
        EXPECT_EQ(a.rootIconKey, "hiddendangerous");
        EXPECT_EQ(a.gameLabel, "Hidden & Dangerous");
        EXPECT_EQ(a.driverInfo.Extensions, "DTA (+CNT)");
        // Sizes 0 and -3 both count as empty and drop out. The last record stays: its bytes 12 to
        // 20 end exactly at the end of the data.
        ASSERT_EQ(a.entries.size(), 3u);
        // Entries come sorted by name, so the nameless third record is listed first.
        EXPECT_EQ(a.entries[0].Name, "");
        EXPECT_EQ(a.entries[0].Offset, 10);
        EXPECT_EQ(a.entries[1].Name, "maps\\mission1\\terrain.bin");
        EXPECT_EQ(a.entries[1].Size, 6);
        EXPECT_EQ(a.entries[2].Name, std::string("nul\0in.txt", 10));  // kept as stored
        std::vector<std::string> keys;
        for (const auto& key : FolderKeys(a)) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"maps", "maps\\mission1"}));
    }
}

TEST(Dta, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string data;
        std::string index;  // empty: no index beside the data file
        const char* key;
        bool namesIndex;
    };
    // Each case breaks one thing. The magic case has an index with the right length, 8, so only
    // the signature is at fault; the last case ends at 15 + 6 = 21, one byte past the 20 there
    // are.
    const std::vector<Case> cases = {
        {"magic", "DTA-abcd", DtaIndex(8, {}).Bytes(), "ERR317", false},
        {"no index", kData, "", "ERR800", true},
        {"length one byte more", kData, DtaIndex(21, {{"a", 4, 1}}).Bytes(), "ERR203", true},
        {"length one byte less", kData, DtaIndex(19, {{"a", 4, 1}}).Bytes(), "ERR203", true},
        {"header cut", kData, DtaIndex(20, {}).Bytes().substr(0, 20), "ERR203", true},
        {"count beyond the index", kData, DtaIndex(20, {{"a", 4, 1}}, 3).Bytes(), "ERR203", true},
        {"negative count", kData, DtaIndex(20, {}, -1).Bytes(), "ERR203", true},
        {"name cut by the end", kData, DtaIndex(20, {{"abcdef", 4, 1}}).Bytes().substr(0, 24 + 12), "ERR203", true},
        {"data past the end", kData, DtaIndex(20, {{"a", 15, 6}}).Bytes(), "ERR203", true},
    };
    for (const auto& c : cases) {
        // The index of the case before has to go, or "no index" would find one.
        std::filesystem::remove(dir / "t.cnt");
        cvc::testkit::WriteFileBytes(dir / "t.dta", c.data);
        if (!c.index.empty()) cvc::testkit::WriteFileBytes(dir / "t.cnt", c.index);
        // Counted before the open, so that a file left open by a refusal shows as a higher count
        // afterwards.
        const std::size_t held = OpenDescriptorCount();
        auto out = Open(dir / "t.dta");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Warning) << c.what;
        EXPECT_EQ(out.refusal().message.path, (dir / (c.namesIndex ? "t.cnt" : "t.dta")).string()) << c.what;
        EXPECT_FALSE(out.refusal().skipFallback) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }

    // Only the file name's extension is replaced: a data file without one, in
    // a folder with a dot, looks for its index beside it.
    std::filesystem::create_directories(dir / "HD.old");
    cvc::testkit::WriteFileBytes(dir / "HD.old" / "MAPS", kData);
    // A sound index where cutting the whole path at its last dot would look. A driver that did so
    // would open the archive, and the test would fail.
    cvc::testkit::WriteFileBytes(dir / "HD.cnt", DtaIndex(20, {}).Bytes());
    auto out = Open(dir / "HD.old" / "MAPS");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.refusal().message.path, (dir / "HD.old" / "MAPS.cnt").string());
}

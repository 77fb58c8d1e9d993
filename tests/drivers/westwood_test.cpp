#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/westwood_builders.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

OpenOutcome Open(const char* proc, const std::filesystem::path& path, cvc::testkit::RecordingProgress* progress = nullptr) {
    cvc::testkit::RecordingProgress own;
    return FindDriver(proc)(OpenRequest{path, progress ? progress : &own, nullptr});
}

OpenOutcome OpenBytes(const char* proc, const TempFolder& dir, const std::string& bytes, const std::string& file) {
    cvc::testkit::WriteFileBytes(dir / file, bytes);
    return Open(proc, dir / file);
}

struct Expected {
    std::string name;
    std::int64_t offset, size;
};

void ExpectEntries(const OpenArchive& a, const std::vector<Expected>& expected) {
    ASSERT_EQ(a.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(a.entries[i].Name, expected[i].name) << i;
        EXPECT_EQ(a.entries[i].Offset, expected[i].offset) << i;
        EXPECT_EQ(a.entries[i].Size, expected[i].size) << i;
    }
}

// The chain 23, A, 29, BB, 35, C and its end marker, padded to `length` bytes.
std::string Dune(std::int32_t endMarker, std::size_t length = 40) {
    std::string bytes = cvc::testkit::WestwoodChain({{23, "A"}, {29, "BB"}, {35, "C"}}, endMarker).Bytes();
    bytes.resize(length, 'x');
    return bytes;
}

}  // namespace

TEST(WestwoodPak, ChainsGiveEntriesUpToTheNextOffset) {
    TempFolder dir;
    const std::vector<Expected> abc = {{"A", 23, 6}, {"BB", 29, 6}, {"C", 35, 5}};
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Expected> entries;
    };
    // After the name, two bytes: too few for an offset, so the chain ends there.
    std::string runsOut = cvc::testkit::WestwoodChain({{6, "A"}}, 0).Bytes();
    runsOut.resize(6);
    runsOut += "xy";
    const std::vector<Case> cases = {
        {"ended by 0", Dune(0), abc},
        {"ended by the file length", Dune(40), abc},
        {"an offset equal to the one before", cvc::testkit::WestwoodChain({{16, "A"}, {16, "B"}}, 0).Bytes() + "ab",
         {{"A", 16, 0}, {"B", 16, 2}}},
        {"a chain that runs into the end of the file", runsOut, {{"A", 6, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = OpenBytes("OpenWWPAK", dir, c.bytes, "t.tlk");
        ASSERT_TRUE(out.ok());
        ExpectEntries(out.archive(), c.entries);
        EXPECT_EQ(out.archive().FormatTag, "WWPAK");
        EXPECT_EQ(out.archive().rootIconKey, "dune2");
        EXPECT_EQ(out.archive().driverInfo.OpenProcName, "OpenWWPAK");
        EXPECT_EQ(out.archive().gameLabel, "Dune 2");
    }
}

TEST(WestwoodPak, OffsetsOutOfOrderLeaveNothingOpen) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"falling offset", cvc::testkit::WestwoodChain({{20, "A"}, {15, "B"}}, 0).Bytes() + std::string(10, 'x')},
        {"zero from the start", std::string(12, '\0')},
        {"empty file", ""},
        {"offset past the end of the file", cvc::testkit::WestwoodChain({{14, "A"}, {99, "B"}}, 0).Bytes() + "ab"},
    };
    for (const auto& c : cases) {
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes("OpenWWPAK", dir, c.bytes, "t.pak");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR203") << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Information) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }
}

TEST(Rfh, DataFileBesideTheIndexIsTheArchive) {
    TempFolder dir;
    // The data file in upper case, and bytes after the record that ends the index.
    ByteWriter index = cvc::testkit::RfhIndex({{"sfx\\boom.wav", 4, 3}, {"music.mp3", 0, 4}, {"sfx\\deep\\a.raw", 7, 1}});
    index.Fill(40, 0x41);
    index.Save(dir / "SOUND.RFH");
    cvc::testkit::WriteFileBytes(dir / "SOUND.RFD", "abcdefgh");
    auto out = Open("OpenRFH_RFD", dir / "SOUND.RFH");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.ArchivePath, (dir / "SOUND.RFD").string());
    EXPECT_EQ(a.rootText, "SOUND.RFD");
    EXPECT_EQ(a.FormatTag, "RFH/RFD");
    EXPECT_EQ(a.rootIconKey, "dune3");
    EXPECT_EQ(a.driverInfo.Comment, "Zephyrcore! PLUS\r\nFiles are compressed/crypted.. Useless.. :(");
    ExpectEntries(a, {{"music.mp3", 0, 4}, {"sfx\\boom.wav", 4, 3}, {"sfx\\deep\\a.raw", 7, 1}});
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 1), "sfx\\deep");
}

TEST(Rfh, Refusals) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "x.y");
    cvc::testkit::RfhIndex({{"a", 0, 2}}).Save(dir / "x.y" / "SOUND");
    // Only the file name's extension is replaced, never a dot of the folder.
    cvc::testkit::WriteFileBytes(dir / "x.rfd", "ab");
    auto noExtension = Open("OpenRFH_RFD", dir / "x.y" / "SOUND");
    ASSERT_FALSE(noExtension.ok());
    EXPECT_EQ(noExtension.refusal().message.key, "ERR800");
    EXPECT_EQ(noExtension.refusal().message.path, (dir / "x.y" / "SOUND.rfd").string());

    cvc::testkit::RfhIndex({{"a", 1, 2}}).Save(dir / "past.rfh");
    cvc::testkit::WriteFileBytes(dir / "past.rfd", "ab");
    const std::size_t held = OpenDescriptorCount();
    auto past = Open("OpenRFH_RFD", dir / "past.rfh");
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.refusal().message.key, "ERR203");
    EXPECT_EQ(past.refusal().message.path, (dir / "past.rfh").string());
    EXPECT_EQ(OpenDescriptorCount(), held);
}

TEST(Bag, FlagsNameTheSoundsAndTheProgressStepsStrictly) {
    TempFolder dir;
    ByteWriter w = cvc::testkit::Bag({{"intro", 208, 2, 22050, 37}, {"shot", 210, 1, 11025, 4}, {"wind", 211, 0, 8000, 0}});
    w.Text("abc");
    cvc::testkit::RecordingProgress progress;
    w.Save(dir / "s.bag");
    auto out = Open("OpenBAG", dir / "s.bag", &progress);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    ExpectEntries(a, {{"intro.mp3", 208, 2}, {"shot.raw", 210, 1}, {"wind.raw", 211, 0}});
    EXPECT_EQ(a.entries[0].DataX, 37);
    EXPECT_EQ(a.entries[0].DataY, 22050);
    EXPECT_EQ(a.entries[1].DataX, 4);
    EXPECT_EQ(a.entries[1].DataY, 11025);
    EXPECT_EQ(a.FormatTag, "GABA");
    EXPECT_EQ(a.gameLabel, "Emperor: Battle for Dune");
    EXPECT_EQ(progress.drawn, (std::vector<int>{33, 67, 100, 100}));

    std::vector<cvc::testkit::BagRecord> twenty(20, {"x", 16 + 20 * 64, 0, 0, 0});
    cvc::testkit::Bag(twenty).Save(dir / "t.bag");
    cvc::testkit::RecordingProgress steps;
    ASSERT_TRUE(Open("OpenBAG", dir / "t.bag", &steps).ok());
    EXPECT_EQ(steps.drawn, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
}

TEST(Bag, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"lower-case magic", cvc::testkit::Bag({}, 0, "gaba").Bytes(), false},
        {"too short for the magic", "GAB", false},
        {"header cut", std::string("GABA\0\0\0\0", 8), true},
        {"count beyond the file", cvc::testkit::Bag({{"a", 0, 1, 0, 0}}, 2).Bytes(), true},
        {"negative count", cvc::testkit::Bag({}, -5).Bytes(), true},
        {"sound past the end", cvc::testkit::Bag({{"a", 70, 20, 0, 0}}).Bytes(), true},
    };
    for (const auto& c : cases) {
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes("OpenBAG", dir, c.bytes, "t.bag");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR338") << c.what;
        EXPECT_EQ(out.refusal().message.icon, Icon::Information) << c.what;
        EXPECT_EQ(out.refusal().recognised, c.recognised) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }
}

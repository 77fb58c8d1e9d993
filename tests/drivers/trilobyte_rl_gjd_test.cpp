#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "drivers/gjd_index.h"
#include "foundation/data_dirs.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/trilobyte_builders.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::DirRl;
using cvc::testkit::RlIndex;
using cvc::testkit::RlRecord;
using cvc::testkit::TempFolder;

namespace {

// Keeps the file dialog's request besides the scripted answers.
class DialogPrompter : public cvc::testkit::RecordingPrompter {
public:
    std::vector<cvc::foundation::FileDialogRequest> dialogs;
    std::optional<std::filesystem::path> OpenFile(const cvc::foundation::FileDialogRequest& request) override {
        dialogs.push_back(request);
        return RecordingPrompter::OpenFile(request);
    }
};

OpenOutcome Open(const char* proc, const std::filesystem::path& path, cvc::foundation::Prompter* prompter = nullptr) {
    cvc::testkit::RecordingProgress progress;
    return FindDriver(proc)(OpenRequest{path, &progress, prompter});
}

// Records out of offset order: the last one sets the GJD file's length.
const std::vector<RlRecord> kRecords = {
    {"intro.vdx", 0, 10}, {"music.xmi", 25, 5}, {"long_name_12", 10, 8}, {"b.rol", 18, 2}, {"c.roq", 20, 10}};

void WriteIndexFiles(const std::string& dirRl, const std::string& nameList) {
    const auto folder = cvc::foundation::UserDataDir();
    std::filesystem::create_directories(folder);
    cvc::testkit::WriteFileBytes(folder / "Dir.rl", dirRl);
    cvc::testkit::WriteFileBytes(folder / "Gjd.Gjd", nameList);
}

struct GJD : ::testing::Test {
    TempFolder dir;
    void SetUp() override { ASSERT_TRUE(DeleteGJDIndexFiles()); }
    void TearDown() override { DeleteGJDIndexFiles(); }
};

}  // namespace

TEST(RL, OpensTheGJDBesideIt) {
    TempFolder dir;
    RlIndex(kRecords).Save(dir / "DR.RL");
    cvc::testkit::WriteFileBytes(dir / "DR.GJD", cvc::testkit::GjdFor(kRecords));
    auto out = Open("OpenRL", dir / "DR.RL");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.ArchivePath, (dir / "DR.GJD").string());
    EXPECT_EQ(a.rootText, "DR.RL");
    EXPECT_EQ(a.FormatTag, "RL/GJD");
    EXPECT_EQ(a.rootIconKey, "rl_gjd");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenRL");
    EXPECT_EQ(a.driverInfo.Games, "The 7th Guest");
    // A flat archive: the directory's order, no folders.
    ASSERT_EQ(a.entries.size(), 5u);
    EXPECT_EQ(a.entries[0].Name, "intro.vdx");
    EXPECT_EQ(a.entries[1].Name, "music.xmi");
    EXPECT_EQ(a.entries[2].Name, "long_name_12");
    EXPECT_EQ(a.entries[4].Offset, 20);
    EXPECT_EQ(a.entries[4].Size, 10);
    EXPECT_TRUE(a.folders.empty());
}

TEST(RL, Refusals) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string index;
        std::vector<RlRecord> gjdFor;  // empty: no GJD file
        std::int64_t gjdChange;        // against the length the index expects
        const char* key;
        Icon icon;
        bool pathShown;
        bool skipFallback;
    };
    const std::vector<RlRecord> past = {{"a", 40, 1}, {"b", 0, 5}};
    const std::vector<Case> cases = {
        {"160 bytes: eight RL records or five directory records",
         RlIndex(std::vector<RlRecord>(8, {"a", 0, 1})).Bytes(), {}, 0, "ERR805", Icon::Information, false, false},
        {"empty file", "", {}, 0, "ERR805", Icon::Information, false, false},
        {"a length of neither", std::string(30, 'x'), {}, 0, "ERR327", Icon::Warning, true, false},
        {"GJD one byte short", RlIndex(kRecords).Bytes(), kRecords, -1, "ERR800", Icon::Warning, true, true},
        {"GJD one byte long", RlIndex(kRecords).Bytes(), kRecords, 1, "ERR800", Icon::Warning, true, true},
        {"record past the GJD", RlIndex(past).Bytes(), past, 0, "ERR203", Icon::Warning, true, false},
    };
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(dir / "x.rl", c.index);
        std::filesystem::remove(dir / "x.gjd");
        if (!c.gjdFor.empty()) cvc::testkit::WriteFileBytes(dir / "x.gjd", cvc::testkit::GjdFor(c.gjdFor, c.gjdChange));
        const std::size_t held = OpenDescriptorCount();
        auto out = Open("OpenRL", dir / "x.rl");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
        EXPECT_EQ(!out.refusal().message.path.empty(), c.pathShown) << c.what;
        EXPECT_EQ(out.refusal().skipFallback, c.skipFallback) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }
}

TEST(RL, MissingGJDIsAskedFor) {
    TempFolder dir;
    RlIndex(kRecords).Save(dir / "DR.RL");
    cvc::testkit::WriteFileBytes(dir / "elsewhere.bin", cvc::testkit::GjdFor(kRecords));

    DialogPrompter cancelled;
    auto none = Open("OpenRL", dir / "DR.RL", &cancelled);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.refusal().message.key, "ERR800");
    EXPECT_EQ(none.refusal().message.path, "DR.gjd");
    EXPECT_TRUE(none.refusal().skipFallback);
    ASSERT_EQ(cancelled.dialogs.size(), 1u);
    const auto& asked = cancelled.dialogs[0];
    EXPECT_EQ(asked.title, "Ouvrir un fichier");
    EXPECT_EQ(asked.startFolder, dir.Path());
    EXPECT_EQ(asked.fileName, "DR.gjd");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].label, "Fichier DR.gjd");
    EXPECT_EQ(asked.filters[0].patterns, std::vector<std::string>{"DR.gjd"});
    EXPECT_EQ(asked.filters[1].patterns, std::vector<std::string>{"*.*"});

    DialogPrompter wrong;
    wrong.files.push_back(dir / "nothing.gjd");
    auto missing = Open("OpenRL", dir / "DR.RL", &wrong);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.refusal().message.path, (dir / "nothing.gjd").string());
    EXPECT_TRUE(missing.refusal().skipFallback);

    DialogPrompter chosen;
    chosen.files.push_back(std::filesystem::path("  " + (dir / "elsewhere.bin").string() + " "));
    auto out = Open("OpenRL", dir / "DR.RL", &chosen);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.archive().ArchivePath, (dir / "elsewhere.bin").string());
    EXPECT_EQ(out.archive().entries.size(), 5u);
}

TEST_F(GJD, CheckIndexFilesCodes) {
    const auto folder = cvc::foundation::UserDataDir();
    struct Case {
        const char* what;
        std::optional<std::size_t> dirRl;  // its length; nullopt: missing
        bool nameList;
        std::uint8_t code;
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, false, 1},
        {"name list alone", std::nullopt, true, 1},
        {"directory alone", 64, false, 2},
        {"directory of 6401 bytes", 6401, true, 3},
        {"empty directory", 0, true, 0},
        {"two records", 64, true, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(DeleteGJDIndexFiles());
        std::filesystem::create_directories(folder);
        if (c.dirRl) cvc::testkit::WriteFileBytes(folder / "DIR.RL", std::string(*c.dirRl, 'd'));
        if (c.nameList) cvc::testkit::WriteFileBytes(folder / "gjd.GJD", "a.gjd 1\n");
        EXPECT_EQ(CheckGJDIndexFiles(), c.code) << c.what;
    }
}

TEST_F(GJD, ImportReplacesTheCopyInAnyCase) {
    const auto folder = cvc::foundation::UserDataDir();
    std::filesystem::create_directories(folder);
    cvc::testkit::WriteFileBytes(folder / "DIR.RL", "old");
    cvc::testkit::WriteFileBytes(dir / "chosen.rl", std::string(32, 'n'));
    ASSERT_TRUE(ImportGJDIndexFile(GJDIndexFile::Directory, dir / "chosen.rl"));
    EXPECT_FALSE(std::filesystem::exists(folder / "DIR.RL"));
    EXPECT_EQ(cvc::testkit::ReadFileBytes(folder / "dir.rl"), std::string(32, 'n'));
    EXPECT_EQ(CheckGJDIndexFiles(), 2);

    cvc::testkit::WriteFileBytes(dir / "names.txt", "a.gjd 1\n");
    ASSERT_TRUE(ImportGJDIndexFile(GJDIndexFile::NameList, dir / "names.txt"));
    EXPECT_EQ(CheckGJDIndexFiles(), 0);
    // A chosen file that is gone leaves no copy either.
    ASSERT_TRUE(ImportGJDIndexFile(GJDIndexFile::NameList, dir / "gone.txt"));
    EXPECT_EQ(CheckGJDIndexFiles(), 2);
    ASSERT_TRUE(DeleteGJDIndexFiles());
    EXPECT_EQ(CheckGJDIndexFiles(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(GJDNameList, LinesNumbersAndLookups) {
    auto parsed = ParseGJDNameList("a.gjd 1\r\nB.GJD 2\nname with blanks.gjd 3.5\nx.gjd 2.5\nlater.gjd 1\nhex 0x9\n");
    ASSERT_EQ(parsed.index(), 0u);
    const auto& names = std::get<0>(parsed);
    // A number met twice keeps the later name; halves round to even.
    EXPECT_EQ(names, (std::map<std::int64_t, std::string>{
                         {0, "hex"}, {1, "later.gjd"}, {2, "x.gjd"}, {4, "name with blanks.gjd"}}));
    EXPECT_EQ(GJDNumberOf(names, " X.GJD "), 2);
    EXPECT_EQ(GJDNumberOf(names, "a.gjd"), std::nullopt);
    // One name under two numbers: the lower one.
    auto twice = std::get<0>(ParseGJDNameList("b.gjd 7\nb.gjd 3\n"));
    EXPECT_EQ(GJDNumberOf(twice, "b.gjd"), 3);
    // A last line without its line feed is not read.
    auto cut = std::get<0>(ParseGJDNameList("a.gjd 1\nb.gjd 2"));
    EXPECT_EQ(GJDNumberOf(cut, "b.gjd"), std::nullopt);

    struct Bad {
        const char* text;
        std::size_t line;
    };
    for (const Bad& bad : {Bad{"", 0}, Bad{"a.gjd 1", 0}, Bad{"a.gjd 1\nnoblank\n", 2}, Bad{"\n\n", 1}}) {
        auto fault = ParseGJDNameList(bad.text);
        ASSERT_TRUE(std::holds_alternative<GJDNameListFault>(fault)) << bad.text;
        EXPECT_EQ(std::get<GJDNameListFault>(fault).line, bad.line) << bad.text;
    }
}

TEST_F(GJD, OpensTheRecordsOfItsNumber) {
    WriteIndexFiles(DirRl({{"one.vdx", 0, 3, 1}, {"two.vdx", 3, 4, 2}, {"other.vdx", 1, 1, 1}, {"three.roq", 7, 1, 2}})
                        .Bytes(),
                    "a.gjd 1\nb.gjd 2\nlast.gjd 3");
    cvc::testkit::WriteFileBytes(dir / "B.GJD", "abcdefgh");
    auto out = Open("OpenGJD", dir / "B.GJD");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.ArchivePath, (dir / "B.GJD").string());
    EXPECT_EQ(a.rootText, "B.GJD");
    EXPECT_EQ(a.FormatTag, "RL/GJD");
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenGJD");
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].Name, "two.vdx");
    EXPECT_EQ(a.entries[1].Name, "three.roq");
    EXPECT_EQ(a.entries[1].Offset, 7);

    struct Case {
        const char* what;
        const char* file;
        const char* key;
        bool skipFallback;
    };
    for (const Case& c : {Case{"not listed", "c.gjd", "ERR806", true},
                          Case{"last line without its line feed", "last.gjd", "ERR806", true}}) {
        cvc::testkit::WriteFileBytes(dir / c.file, "abcdefgh");
        auto refused = Open("OpenGJD", dir / c.file);
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.refusal().message.key, c.key) << c.what;
        EXPECT_TRUE(refused.refusal().message.path.empty()) << c.what;
        EXPECT_EQ(refused.refusal().skipFallback, c.skipFallback) << c.what;
    }

    // A directory of no records opens every listed file empty.
    WriteIndexFiles("", "a.gjd 1\n");
    cvc::testkit::WriteFileBytes(dir / "a.gjd", "x");
    auto empty = Open("OpenGJD", dir / "a.gjd");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());
}

TEST_F(GJD, Refusals) {
    cvc::testkit::WriteFileBytes(dir / "a.gjd", "abcd");
    struct Case {
        const char* what;
        std::optional<std::string> dirRl, nameList;
        const char* key;
        bool skipFallback;
    };
    const std::vector<Case> cases = {
        {"no name list", DirRl({}).Bytes(), std::nullopt, "ERR807", true},
        {"directory not whole records", std::string(33, 'x'), "a.gjd 1\n", "ERR807", true},
        {"a line without a blank", "", "a.gjd 1\nnoblank\n", "ERR001", false},
        {"record past the GJD file", DirRl({{"x", 2, 5, 1}}).Bytes(), "a.gjd 1\n", "ERR203", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(DeleteGJDIndexFiles());
        const auto folder = cvc::foundation::UserDataDir();
        std::filesystem::create_directories(folder);
        if (c.dirRl) cvc::testkit::WriteFileBytes(folder / "Dir.rl", *c.dirRl);
        if (c.nameList) cvc::testkit::WriteFileBytes(folder / "Gjd.Gjd", *c.nameList);
        const std::size_t held = OpenDescriptorCount();
        auto out = Open("OpenGJD", dir / "a.gjd");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.what;
        EXPECT_EQ(out.refusal().skipFallback, c.skipFallback) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }
    ASSERT_TRUE(DeleteGJDIndexFiles());
    WriteIndexFiles("", "a.gjd 1\nnoblank\n");
    auto failure = Open("OpenGJD", dir / "a.gjd");
    ASSERT_FALSE(failure.ok());
    EXPECT_NE(failure.refusal().message.detail.find("ZCR_Trilobyte:OpenGJD-"), std::string::npos);
    EXPECT_NE(failure.refusal().message.detail.find("line 2"), std::string::npos);
    EXPECT_EQ(failure.refusal().buttons, cvc::foundation::Buttons::Abort);
}

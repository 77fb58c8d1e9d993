#include <gtest/gtest.h>

#include "browser/entry_editing.h"
#include "testkit/pak_fixture.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "testkit/recording_prompter.h"

using namespace cvc::browser;
using cvc::foundation::Answer;
using cvc::testkit::PakBytes;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

class EntryEditing : public ::testing::Test {
protected:
    void SetUp() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "0");
        cvc::testkit::WriteFileBytes(pak, PakBytes({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP29"}, {"maps/x.bsp", "X"}}));
    }
    void TearDown() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    }
    OpenArchive Open() {
        auto a = ReopenPak(pak.string(), progress, nullptr);
        EXPECT_TRUE(a.ok());
        return std::move(a.value());
    }
    static std::size_t Find(const OpenArchive& a, const std::string& name) {
        for (std::size_t i = 0; i < a.entries.size(); ++i)
            if (a.entries[i].Name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    static std::vector<std::string> Names(const OpenArchive& a) {
        std::vector<std::string> out;
        for (const auto& e : a.entries) out.push_back(e.Name);
        return out;
    }
    TempFolder dir;
    fs::path pak = dir / "pak0.pak";
    RecordingProgress progress;
    RecordingPrompter prompter;
};

}  // namespace

TEST_F(EntryEditing, RemoveAsksAndNoLeavesTheFileAlone) {
    auto a = Open();
    const std::string before = ReadFileBytes(pak);
    prompter.answers.push_back(Answer::No);
    auto no = RemoveEntry(a, Find(a, "maps/x.bsp"), prompter);
    ASSERT_TRUE(no.ok());
    EXPECT_FALSE(no.value());
    EXPECT_EQ(ReadFileBytes(pak), before);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].message.key, "DEL001");
    EXPECT_EQ(prompter.asked[0].buttons, cvc::foundation::Buttons::YesNo);

    // Yes: the archive is rewritten without the entry, and its temporary copy goes.
    cvc::testkit::WriteFileBytes(cvc::foundation::TempDirPath() / "x.bsp", "old copy");
    prompter.answers.push_back(Answer::Yes);
    auto yes = RemoveEntry(a, Find(a, "maps/x.bsp"), prompter);
    ASSERT_TRUE(yes.ok());
    EXPECT_TRUE(yes.value());
    EXPECT_FALSE(fs::exists(cvc::foundation::TempDirPath() / "x.bsp"));
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/e1m1.bsp", "pak0.txt"}));
    EXPECT_EQ(ReadFileBytes(pak).find("X"), std::string::npos);
}

TEST_F(EntryEditing, RenameWithinTheFolder) {
    auto a = Open();
    auto root = RenameEntry(a, Find(a, "pak0.txt"), "new name.txt");
    ASSERT_TRUE(root.ok()) << root.error().detail;
    EXPECT_EQ(root.value(), "new_name.txt");
    a = Open();
    auto sub = RenameEntry(a, Find(a, "maps/e1m1.bsp"), "e1m2.bsp");
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(sub.value(), "maps/e1m2.bsp");
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/e1m2.bsp", "maps/x.bsp", "new_name.txt"}));
    EXPECT_EQ(RenameEntry(a, Find(a, "maps/e1m2.bsp"), "a/b").value(), "maps/a_b");

    // Not editable (creation switched off): refused, the file stays as it was.
    a = Open();
    a.editable = false;
    const std::string before = ReadFileBytes(pak);
    EXPECT_FALSE(RenameEntry(a, 0, "other").ok());
    EXPECT_EQ(ReadFileBytes(pak), before);
}

TEST_F(EntryEditing, DroppedFilesGoBelowTheFolder) {
    cvc::testkit::WriteFileBytes(dir / "A.txt", "aaa");
    cvc::testkit::WriteFileBytes(dir / "my b.txt", "bb");
    auto a = Open();
    progress.drawn.clear();
    std::vector<std::string> panels;
    auto report = AddDroppedFiles(a, "maps", {dir / "A.txt", dir / "my b.txt", dir / "missing.txt", dir.Path()},
                                  progress, [&](const std::string& nb) { panels.push_back(nb); });
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(progress.drawn, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(panels.front(), cvc::foundation::GetLanguageText("CRE910") + " maps/a.txt");
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/a.txt", "maps/e1m1.bsp", "maps/my_b.txt", "maps/x.bsp",
                                                  "pak0.txt"}));

    // The same name again adds nothing; a non-PACK or locked archive takes no drop.
    const std::string before = ReadFileBytes(pak);
    EXPECT_EQ(AddDroppedFiles(a, "maps", {dir / "A.txt"}, progress).added, 0u);
    a.editable = false;
    EXPECT_EQ(AddDroppedFiles(a, "", {dir / "my b.txt"}, progress).added, 0u);
    EXPECT_EQ(ReadFileBytes(pak), before);
}

// The option DisableCreate switches the editing of an editable format on;
// a value that is no number counts as 0.
TEST_F(EntryEditing, EditingFollowsDisableCreate) {
    const std::string options = cvc::foundation::SettingsPath("\\Options");
    struct Case {
        const char* value;
        bool allowed;
    } cases[] = {{"1", false}, {"0", true}, {"NO", true}};
    for (const auto& c : cases) {
        cvc::foundation::WriteUserKey(options, "DisableCreate", c.value);
        EXPECT_EQ(EditingAllowed(Open()), c.allowed) << c.value;
    }
    OpenArchive other = Open();
    other.FormatTag = "WAD2";
    cvc::foundation::WriteUserKey(options, "DisableCreate", "0");
    EXPECT_FALSE(EditingAllowed(other));
}

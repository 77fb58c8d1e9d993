/*
 * Checks how language files are gathered from several folders, matched with the stored choice and
 * loaded. The fixture loads the key base and reads the built English file into memory, and the
 * tests write those bytes under various names into temporary folders. Item numbers start at 1 for
 * the listed files, and 0 stands for the built-in texts. TearDown clears the language tables,
 * which would otherwise carry over into later tests.
 */
#include "settings_ui/language_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The English file and key base that the build makes with our own compiler.
fs::path BuiltData() { return fs::path(std::getenv("CVC_BINARY_DIR")) / "data"; }

struct LanguageList : ::testing::Test {
    testkit::TempFolder user, shipped;
    std::string english;
    void SetUp() override {
        ASSERT_TRUE(foundation::LoadLanguageKeyBase(BuiltData() / "common.lkb"));
        english = testkit::ReadFileBytes(BuiltData() / "english.lng");
    }
    void TearDown() override { foundation::ClearLanguageTables(); }
    // The same texts told they were made for another program.
    std::string ForAnotherProgram() const {
        std::string bytes = english;
        // Turns the first "CX" into "CY" and leaves all else alone, so a refusal can only come
        // from that mark. The mark has to be present: npos + 1 wraps to 0 and the first byte would
        // be changed instead.
        bytes[bytes.find("CX") + 1] = 'Y';
        return bytes;
    }
};

TEST_F(LanguageList, UsableFilesOfBothFoldersTheUsersCopyFirst) {
    testkit::WriteFileBytes(user / "b.lng", english);
    testkit::WriteFileBytes(user / "A.LNG", english);
    testkit::WriteFileBytes(user / "other.lng", ForAnotherProgram());
    testkit::WriteFileBytes(user / "junk.lng", "not a language");
    testkit::WriteFileBytes(user / "notes.txt", english);
    testkit::WriteFileBytes(shipped / "english.lng", english);
    testkit::WriteFileBytes(shipped / "B.lng", english);
    const auto files = ListLanguageFiles({user.Path(), shipped.Path(), user.Path() / "missing"});
    Names names;
    for (const auto& f : files) names.push_back(f.fileName);
    // B.lng of the shipped folder gives way to the user's b.lng, as names are compared without
    // case. The missing folder adds nothing and raises no error.
    EXPECT_EQ(names, (Names{"A.LNG", "b.lng", "english.lng"}));
    EXPECT_EQ(files[0].name, "English");
    EXPECT_EQ(files[0].path, user / "A.LNG");
    EXPECT_EQ(files[2].path, shipped / "english.lng");

    // ENGLISH.LNG matches the third file, hence 3. A name that is not listed gives 0, even
    // other.lng, which does exist on disk.
    const std::pair<const char*, std::size_t> stored[] = {
        {"a.lng", 1}, {"ENGLISH.LNG", 3}, {"other.lng", 0}, {"*", 0}, {"", 0}, {"gone.lng", 0}};
    for (const auto& [value, item] : stored) EXPECT_EQ(LanguageItemOf(files, value), item) << value;
}

TEST_F(LanguageList, ApplyingStoresTheChoiceAndLoadsItsTexts) {
    testkit::WriteFileBytes(shipped / "english.lng", english);
    auto files = ListLanguageFiles({shipped.Path()});
    ASSERT_EQ(files.size(), 1u);
    // Item 1 is files[0]; the setting stores the bare file name, not the path.
    const LanguageCredit credit = ApplyLanguage(files, 1);
    EXPECT_EQ(foundation::settings::Language.Text(), "english.lng");
    EXPECT_EQ(foundation::GetLanguageText("MNU2S1"), "General");
    EXPECT_FALSE(credit.author.empty());

    const LanguageCredit builtin = ApplyLanguage(files, 0);
    EXPECT_EQ(foundation::settings::Language.Text(), "*");
    EXPECT_EQ(foundation::GetLanguageText("MNU2S1"), "Générales");
    EXPECT_NE(builtin.author.find(" (Langue par defaut)"), std::string::npos);
    EXPECT_EQ(builtin.address.rfind("http", 0), 0u);

    // A listed file that is gone by now leaves the built-in texts in force.
    ApplyLanguage(files, 1);
    fs::remove(shipped / "english.lng");
    // The call before this one loaded the English texts, so this one has to drop them again. The
    // setting still names the file although its texts could not be loaded.
    ApplyLanguage(files, 1);
    EXPECT_EQ(foundation::settings::Language.Text(), "english.lng");
    EXPECT_EQ(foundation::GetLanguageText("MNU2S1"), "Générales");
}

}  // namespace
}  // namespace cvc::settings_ui

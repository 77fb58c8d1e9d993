/*
 * Drives the check, the deactivation and the import of two data files, Dir.rl and Gjd.Gjd, in the
 * folder that UserDataDir() returns. The fixture removes both files before and after each test,
 * because that folder outlives a test. A RecordingPrompter plays the user: a test queues answers
 * and file choices, calls the function, then reads the raised boxes from asked. The check's code
 * links the tests, since the import ends with it, while nullopt means that the user backed out.
 */
#include "settings_ui/gjd_formats.h"

#include <gtest/gtest.h>

#include "foundation/data_dirs.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;
using foundation::Answer;
using Keys = std::vector<std::string>;

struct GJDFormats : ::testing::Test {
    fs::path data = foundation::UserDataDir();
    testkit::RecordingPrompter prompter;
    void SetUp() override {
        fs::create_directories(data);
        Remove();
    }
    void TearDown() override { Remove(); }
    void Remove() const {
        // On a case-sensitive file system each spelling is a separate file, and both kinds occur:
        // the tests write Dir.rl, the import leaves dir.rl. Removing a name that is not there is
        // no error.
        for (const char* name : {"dir.rl", "Dir.rl", "DIR.RL", "gjd.gjd", "Gjd.Gjd"}) fs::remove(data / name);
    }
};

TEST_F(GJDFormats, CheckCodesTheirLookAndTheirMessages) {
    struct Case {
        // Empty means that Dir.rl is not written at all, unlike 0, which writes an empty file.
        std::optional<std::size_t> dirBytes;
        bool names;
        std::uint8_t code;
        Keys says;
    };
    // A missing Dir.rl gives 1 whether or not Gjd.Gjd is there, so its absence outranks the other
    // one. A single byte over 6400 gives 3, while a length of 0 passes.
    const Case cases[] = {
        {6400, true, 0, {}},
        {0, true, 0, {}},
        {6401, true, 3, {"OPC414"}},
        {6400, false, 2, {"OPC413"}},
        {{}, false, 1, {"OPC412"}},
        {{}, true, 1, {"OPC412"}},
    };
    for (const Case& c : cases) {
        Remove();
        if (c.dirBytes) testkit::WriteFileBytes(data / "Dir.rl", std::string(*c.dirBytes, '\0'));
        if (c.names) testkit::WriteFileBytes(data / "Gjd.Gjd", "a.gjd 1\n");
        // The prompter lives through the whole loop, so without this the messages of one case
        // would be counted in the next.
        prompter.asked.clear();
        EXPECT_EQ(ActivateGJDFormat(prompter), c.code);
        EXPECT_EQ(prompter.Keys(), c.says);
        for (const auto& a : prompter.asked) {
            EXPECT_EQ(a.message.icon, foundation::Icon::Warning);
            EXPECT_EQ(foundation::MessageTitle(a.message), "Corvid Cratemax v4.22 - Erreur");
        }
    }
    const StatusLook on = GJDStatusLook(0), off = GJDStatusLook(3);
    EXPECT_STREQ(on.key, "OPC402");
    EXPECT_EQ(on.text, 0x00FF00u);
    EXPECT_EQ(on.background, 0x004B00u);
    EXPECT_STREQ(off.key, "OPC403");
    EXPECT_EQ(off.text, 0xFF0000u);
    EXPECT_EQ(off.background, 0x4B0000u);
}

TEST_F(GJDFormats, DeactivatingAsksFirst) {
    testkit::WriteFileBytes(data / "Dir.rl", std::string(64, '\0'));
    testkit::WriteFileBytes(data / "Gjd.Gjd", "a.gjd 1\n");
    prompter.answers = {Answer::No};
    // No leaves the files alone and gives nullopt, so a caller can tell it from a finished
    // deactivation.
    EXPECT_EQ(DeactivateGJDFormat(prompter), std::nullopt);
    EXPECT_TRUE(fs::exists(data / "Dir.rl"));
    // An ASSERT, because the lines after it index asked[0].
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::YesNo);
    EXPECT_EQ(prompter.asked[0].message.title, "Corvid Cratemax v4.22 - Désactiver");

    for (int round = 0; round < 2; ++round) {  // the second time nothing is there
        prompter.answers = {Answer::Yes};
        // The result is 1, the code that the check gives for a missing Dir.rl, and it is the same
        // when there was nothing left to delete.
        EXPECT_EQ(DeactivateGJDFormat(prompter), std::optional<std::uint8_t>(1));
        EXPECT_FALSE(fs::exists(data / "Dir.rl"));
        EXPECT_FALSE(fs::exists(data / "Gjd.Gjd"));
    }
    // One question from the No and one from each of the two Yes rounds; asked is not cleared in
    // this test, so an OPC412 warning would raise the count.
    EXPECT_EQ(prompter.asked.size(), 3u);  // the questions only
}

TEST_F(GJDFormats, ImportReplacesTheCopiesAndChecks) {
    testkit::TempFolder game;
    // 6400 bytes pass the check, and the copy already in place is the three bytes "old", so the
    // contents tell which of the two is there.
    testkit::WriteFileBytes(game / "DIR.RL", std::string(6400, '\x01'));
    testkit::WriteFileBytes(game / "GJD.GJD", "t7g.gjd 1\n");
    testkit::WriteFileBytes(data / "Dir.rl", "old");

    prompter.files = {std::nullopt};  // the first dialog cancelled: nothing changes
    EXPECT_EQ(ImportGJDFiles(prompter), std::nullopt);
    EXPECT_EQ(testkit::ReadFileBytes(data / "Dir.rl"), "old");

    prompter.files = {game / "DIR.RL", std::nullopt};  // the second cancelled: the first is in
    EXPECT_EQ(ImportGJDFiles(prompter), std::nullopt);
    // Looked up without regard to case, so the line holds whichever spelling the new copy carries.
    EXPECT_EQ(testkit::ReadFileBytes(*foundation::FindFileNoCase(data, "dir.rl")).size(), 6400u);
    EXPECT_FALSE(fs::exists(data / "Gjd.Gjd"));

    prompter.files = {game / "DIR.RL", game / "GJD.GJD"};
    EXPECT_EQ(ImportGJDFiles(prompter), std::optional<std::uint8_t>(0));
    EXPECT_TRUE(fs::exists(data / "dir.rl"));
    EXPECT_EQ(testkit::ReadFileBytes(data / "gjd.gjd"), "t7g.gjd 1\n");
    EXPECT_TRUE(prompter.asked.empty());

    // The program's own copies chosen as the source stay as they were.
    prompter.files = {data / "dir.rl", data / "gjd.gjd"};
    // The import deletes the old copy before it writes the new one, so a source that is the copy
    // itself would be lost if it were not recognised first.
    EXPECT_EQ(ImportGJDFiles(prompter), std::optional<std::uint8_t>(0));
    EXPECT_EQ(testkit::ReadFileBytes(data / "dir.rl"), std::string(6400, '\x01'));
    EXPECT_EQ(testkit::ReadFileBytes(data / "gjd.gjd"), "t7g.gjd 1\n");

    // A name that does not exist leaves the copy deleted; the check says so.
    prompter.files = {game / "missing.rl", game / "GJD.GJD"};
    EXPECT_EQ(ImportGJDFiles(prompter), std::optional<std::uint8_t>(1));
    // Only the check speaks here: a source that does not exist raises no ERR001 box, unlike the
    // failed copies in the next test.
    EXPECT_EQ(prompter.Keys(), Keys{"OPC412"});
}

TEST_F(GJDFormats, AFailedCopyOffersAbortRetryAndIgnore) {
    testkit::TempFolder game;
    testkit::WriteFileBytes(game / "dir.rl", std::string(32, '\0'));
    testkit::WriteFileBytes(game / "gjd.gjd", "a.gjd 1\n");
    // The data folder cannot be written while it is a plain file.
    fs::remove_all(data);
    testkit::WriteFileBytes(data, "in the way");
    prompter.files = {game / "dir.rl"};
    // Retry runs into the same obstacle and raises a second box, then Abort ends the import. One
    // queued file is enough because the second dialog is not reached.
    prompter.answers = {Answer::Retry, Answer::Abort};
    EXPECT_EQ(ImportGJDFiles(prompter), std::nullopt);
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::AbortRetryIgnore);
    EXPECT_NE(prompter.asked[0].message.detail.find("Options:cmdImport1-"), std::string::npos);

    prompter.asked.clear();
    prompter.files = {game / "dir.rl", game / "gjd.gjd"};
    // Ignore gives up one copy and goes on to the next file, so each file raises one ERR001, and
    // the check then finds no Dir.rl.
    prompter.answers = {Answer::Ignore, Answer::Ignore};
    EXPECT_EQ(ImportGJDFiles(prompter), std::optional<std::uint8_t>(1));  // goes on, then reports
    EXPECT_EQ(prompter.Keys(), (Keys{"ERR001", "ERR001", "OPC412"}));
    // The folder must be a directory again, or create_directories in the next SetUp would fail on
    // the plain file.
    fs::remove(data);
    fs::create_directories(data);
}

}  // namespace
}  // namespace cvc::settings_ui

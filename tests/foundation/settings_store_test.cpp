#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"

using namespace cvc::foundation;

namespace {

std::string Options() { return SettingsPath("\\Options"); }

int RunInChild(void (*fn)()) {
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(SettingsStore, MissingValuesGiveEachCallersDefault) {
    EXPECT_EQ(ReadUserKey(Options(), "NeverWritten", "4096"), "4096");
    EXPECT_EQ(ReadUserKey(Options(), "NeverWritten", "NO"), "NO");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Nowhere"), "X", ""), "");
}

TEST(SettingsStore, ValuesSurviveTheProcessAndIgnoreCase) {
    std::string longPath(2000, 'p');
    longPath += "/end";
    ASSERT_EQ(RunInChild([] {
                  WriteUserKey(SettingsPath("\\Paths"), "LastExtract", std::string(2000, 'p') + "/end");
                  WriteUserKey(SettingsPath("\\Options"), "BufferLen", "65536");
                  WriteUserKey(SettingsPath("\\Options"), "Odd", "line1\nline2 \"quoted\" \\ end\x01");
                  WriteUserKey(SettingsPath("\\Options"), "Empty", "");
              }),
              0);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Paths"), "LastExtract", "x"), longPath);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\options"), "BUFFERLEN", "x"), "65536");
    EXPECT_EQ(ReadUserKey("software\\corvid software\\corvid cratemax 4\\OPTIONS", "bufferlen", "x"), "65536");
    EXPECT_EQ(ReadUserKey(Options(), "Odd", "x"), "line1\nline2 \"quoted\" \\ end\x01");
    EXPECT_EQ(ReadUserKey(Options(), "Empty", "x"), "");
    WriteUserKey(Options(), "bufferLEN", "512");
    EXPECT_EQ(ReadUserKey(Options(), "BufferLen", "x"), "512");
}

TEST(SettingsStore, HivesDoNotMix) {
    WriteUserKey("Shared\\Key", "Name", "user");
    WriteClassesKey("Shared\\Key", "Name", "classes");
    EXPECT_EQ(ReadUserKey("Shared\\Key", "Name", ""), "user");
    EXPECT_EQ(ReadClassesKey("Shared\\Key", "Name", ""), "classes");
}

TEST(SettingsStore, AStrayTemporaryFileLeavesThePreviousHiveIntact) {
    WriteUserKey(Options(), "Kept", "before");
    // What a crash between writing the temporary file and renaming it leaves.
    auto folder = SettingsFolder();
    cvc::testkit::WriteFileBytes(folder / "user.hive.AbCdEf", "[\"garbage");
    EXPECT_EQ(ReadUserKey(Options(), "Kept", ""), "before");
    WriteUserKey(Options(), "Other", "after");
    EXPECT_EQ(ReadUserKey(Options(), "Kept", ""), "before");
    EXPECT_EQ(ReadUserKey(Options(), "Other", ""), "after");
}

TEST(SettingsStore, DeleteClassesKeyRefusesKeysWithSubKeys) {
    WriteClassesKey("*\\shell\\CvCrate\\command", "", "cvcrate4 \"%1\"");
    EXPECT_FALSE(DeleteClassesKey("*\\shell", "CvCrate"));
    EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", "command"));
    EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", ""));
    EXPECT_FALSE(DeleteClassesKey("*\\shell\\CvCrate", ""));
    EXPECT_EQ(ReadClassesKey("*\\shell\\CvCrate\\command", "", "gone"), "gone");
}


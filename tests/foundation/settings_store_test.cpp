/*
 * Exercises the settings store from plain reads and writes down to the exact bytes of its two
 * files, user.hive and classes.hive in SettingsFolder(). Several tests fork, so that what one
 * process writes has to reach another through the file, or so that changes to the environment stay
 * out of the test process. The tests name the same two files, so those that lay down a hive or a
 * link by hand remove it at the end, and the one that changes a hive's mode sets it back to 0600.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/unprivileged.h"

using namespace cvc::foundation;

namespace {

std::string Options() { return SettingsPath("\\Options"); }

// Returns the raw wait status, which is 0 only when the child came to its _exit(0); a crash inside
// `fn` gives another value. `fn` is a plain function pointer, so a lambda passed here cannot
// capture anything. _exit keeps the child from running the exit handlers and flushing the buffers
// it inherited from the test program.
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
    // The same missing value is asked for with another default: the "4096" of the call before must
    // not have been stored or remembered.
    EXPECT_EQ(ReadUserKey(Options(), "NeverWritten", "NO"), "NO");
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Nowhere"), "X", ""), "");
}

TEST(SettingsStore, ValuesSurviveTheProcessAndIgnoreCase) {
    std::string longPath(2000, 'p');
    longPath += "/end";
    ASSERT_EQ(RunInChild([] {
                  // The path is built again here because the lambda cannot capture longPath.
                  WriteUserKey(SettingsPath("\\Paths"), "LastExtract", std::string(2000, 'p') + "/end");
                  WriteUserKey(SettingsPath("\\Options"), "BufferLen", "65536");
                  // Line ends, quotes, backslashes and control characters have a meaning in the
                  // hive's text or would break its lines, so they must come back unchanged.
                  WriteUserKey(SettingsPath("\\Options"), "Odd", "line1\nline2 \"quoted\" \\ end\x01");
                  WriteUserKey(SettingsPath("\\Options"), "Empty", "");
              }),
              0);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\Paths"), "LastExtract", "x"), longPath);
    EXPECT_EQ(ReadUserKey(SettingsPath("\\options"), "BUFFERLEN", "x"), "65536");
    // The key written out in full, in another case, is the one SettingsPath("\\Options") gives.
    EXPECT_EQ(ReadUserKey("software\\corvid software\\corvid cratemax 4\\OPTIONS", "bufferlen", "x"), "65536");
    EXPECT_EQ(ReadUserKey(Options(), "Odd", "x"), "line1\nline2 \"quoted\" \\ end\x01");
    // A stored empty text counts as a value: the default "x" is not used.
    EXPECT_EQ(ReadUserKey(Options(), "Empty", "x"), "");
    // Writing under another spelling must replace the value, not add a second one beside it that
    // the next read could miss.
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
    // The stray file carries the hive's name with a suffix and holds a section header that never
    // closes. Neither the read nor the rewrite after it may take anything from this file.
    cvc::testkit::WriteFileBytes(folder / "user.hive.AbCdEf", "[\"garbage");
    EXPECT_EQ(ReadUserKey(Options(), "Kept", ""), "before");
    WriteUserKey(Options(), "Other", "after");
    EXPECT_EQ(ReadUserKey(Options(), "Kept", ""), "before");
    EXPECT_EQ(ReadUserKey(Options(), "Other", ""), "after");
}

TEST(SettingsStore, DeleteClassesKeyRefusesKeysWithSubKeys) {
    // This one write also creates the keys above "command". CvCrate can therefore be deleted only
    // after "command" is gone, and a second deletion returns false because nothing is left to
    // delete.
    WriteClassesKey("*\\shell\\CvCrate\\command", "", "cvcrate4 \"%1\"");
    EXPECT_FALSE(DeleteClassesKey("*\\shell", "CvCrate"));
    EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", "command"));
    EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", ""));
    EXPECT_FALSE(DeleteClassesKey("*\\shell\\CvCrate", ""));
    EXPECT_EQ(ReadClassesKey("*\\shell\\CvCrate\\command", "", "gone"), "gone");
}


namespace {

// Filled by Record, which is handed to the store as its failure reporter, and searched by
// Reported. It has to be cleared before each case, since the test counts its entries.
std::vector<std::string> gReported;

void Record(const Error& e) { gReported.push_back(e.detail); }

bool Reported(const std::string& part) {
    for (const auto& r : gReported)
        if (r.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// A hive that exists but cannot be read (mode 0200) or written (0444) keeps
// every key: the write fails and a message names the file and the reason.
TEST(SettingsStore, AHiveThatCannotBeReadOrWrittenIsNeverReplaced) {
    struct Case {
        const char* name;
        mode_t mode;
        const char* reason;
    };
    // With 0200 the old keys cannot be loaded, and a write starting from an empty hive would lose
    // First and Second. With 0444 they can be loaded, and it is the saving that must fail.
    const Case cases[] = {
        {"unreadable", 0200, "Permission denied"},
        {"read-only", 0444, "Permission denied"},
    };
    for (const auto& c : cases) {
        const std::string key = SettingsPath(std::string("\\") + c.name);
        WriteUserKey(key, "First", "1");
        WriteUserKey(key, "Second", "2");
        const auto hive = SettingsFolder() / "user.hive";
        // Taken while the hive is still accessible and after both writes, so the comparison at the
        // end covers First and Second.
        const std::string before = cvc::testkit::ReadFileBytes(hive);
        ::chmod(hive.c_str(), c.mode);
        // Root passes over permission bits, so the failing writes have to run as another user.
        const int outcome = cvc::testkit::AsUnprivilegedUser([&] {
            gReported.clear();
            SetSettingsFailureReporter(Record);
            WriteUserKey(key, "Third", "3");
            WriteUserKey(key, "Fourth", "4");  // the same failure: not reported again
            // The result tells the failures apart: 10 means no report at all, 12 that the repeated
            // failure was reported too, and 1 that the single report lacks the file or the reason.
            if (gReported.size() != 1) return 10 + static_cast<int>(gReported.size());
            return Reported(hive.string()) && Reported(c.reason) ? 0 : 1;
        });
        EXPECT_EQ(outcome, 0) << c.name;
        ::chmod(hive.c_str(), 0600);
        EXPECT_EQ(cvc::testkit::ReadFileBytes(hive), before) << c.name;
    }
}

// Without a window (no reporter), a failure goes to the standard error in
// the language of the moment, with its text's key, which is the same in
// every language: what a script or a test guard can look for.
TEST(SettingsStore, WithoutAWindowAFailureIsPrintedWithItsKey) {
    struct Case {
        bool english;
        const char* readLine;
        const char* writeLine;
    };
    const Case cases[] = {
        {false, "Les paramètres ne peuvent pas être lus (ERRSRD): ",
         "Les paramètres ne peuvent pas être enregistrés (ERRSSV): "},
        {true, "The settings cannot be read (ERRSRD): ", "The settings cannot be saved (ERRSSV): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "French");
        cvc::testkit::TempFolder dir;
        // Hives that are folders can be neither read nor written.
        const auto hive = dir / "corvid-cratemax-4" / "user.hive";
        // The path must match the one the store forms below XDG_CONFIG_HOME, which the child
        // points at this temporary folder.
        std::filesystem::create_directories(hive);
        const auto printed = dir / "stderr.txt";
        // The language, the redirected standard error and the environment variable are changed in
        // a child, so none of them reaches the other case or later tests.
        const pid_t pid = fork();
        if (pid == 0) {
            std::optional<cvc::testkit::EnglishLanguage> english;
            if (c.english) english.emplace();
            // Exit code 2 marks a setup that failed, which the assertion on the status below
            // catches before any text is compared.
            if (!freopen(printed.c_str(), "w", stderr) || (c.english && !english->loaded())) _exit(2);
            setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
            SetSettingsFailureReporter({});
            ReadUserKey(Options(), "BufferLen", "");
            WriteUserKey(Options(), "BufferLen", "1");
            // _exit does not flush stdio buffers, so anything still held there would be missing
            // from the file.
            std::fflush(stderr);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string text = cvc::testkit::ReadFileBytes(printed);
        // The first line is compared whole, down to the system's reason. For the second only its
        // opening and the hive's path are checked, which leaves the rest of its wording free.
        const std::string read = std::string(c.readLine) + "cannot read " + hive.string() + ": Is a directory\n";
        EXPECT_EQ(text.substr(0, read.size()), read) << text;
        // If no line end was printed, npos + 1 wraps to 0, so substr stays in range and the
        // comparison fails normally instead of throwing.
        const std::size_t second = text.find('\n') + 1;
        EXPECT_EQ(text.substr(second, std::strlen(c.writeLine)), c.writeLine) << text;
        EXPECT_NE(text.find(hive.string(), second), std::string::npos) << text;
    }
}

// A hive reached through a symbolic link (a dotfile manager's) stays a link.
TEST(SettingsStore, ALinkedHiveStaysALink) {
    const auto hive = SettingsFolder() / "classes.hive";
    const auto real = SettingsFolder() / "managed" / "classes.hive";
    std::filesystem::create_directories(real.parent_path());
    // create_symlink fails when the name is already taken, for instance by a hive written earlier.
    std::filesystem::remove(hive);
    std::filesystem::create_symlink(real, hive);
    WriteClassesKey(".pak", "", "CvCrate4");
    EXPECT_TRUE(std::filesystem::is_symlink(hive));
    // Looking into the link's target shows that the write went through the link, not merely that
    // the link was left alone.
    EXPECT_NE(cvc::testkit::ReadFileBytes(real).find("CvCrate4"), std::string::npos);
    EXPECT_EQ(ReadClassesKey(".PAK", "", ""), "CvCrate4");
    // This removes the link itself, not the file it leads to.
    std::filesystem::remove(hive);
}

// Two programs writing settings at the same time keep every value.
TEST(SettingsStore, ConcurrentWritersLoseNothing) {
    constexpr int kEach = 30;
    std::vector<pid_t> children;
    // Each write changes one value in a file both processes share. If reading the hive and putting
    // it back were not one locked step, a writer could save a copy lacking the other's latest
    // value. The names differ by writer and number, so all 2 * 30 = 60 values must be found.
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i)
                WriteUserKey(SettingsPath("\\Race"), "W" + std::to_string(writer) + "_" + std::to_string(i), "v");
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    int found = 0;
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < kEach; ++i)
            found += ReadUserKey(SettingsPath("\\Race"), "W" + std::to_string(writer) + "_" + std::to_string(i), "") == "v";
    EXPECT_EQ(found, 2 * kEach);
}

// Hives people edited by hand: each form reads, and a write changes only the
// value written (or adds its line below the section's last value), with the
// file's own line ends; every other byte stays.
TEST(SettingsStore, HandEditedHivesReadAndKeepEveryOtherByte) {
    // In the file itself the quoted form has doubled backslashes and the plain form single ones;
    // both name the key that Options() returns.
    const std::string quoted = "[\"Software\\\\Corvid Software\\\\Corvid Cratemax 4\\\\Options\"]";
    const std::string plain = "[Software\\Corvid Software\\Corvid Cratemax 4\\Options]";
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // BufferLen set to 512, then Added = 1
    };
    // Added goes below the last value that can be read, so in the case with unreadable lines it
    // stands between Kept and Broken. Where a key has two sections, BufferLen changes in the first
    // and Added joins the second, which holds the last value. A last line without an end stays
    // that way: Added gets a CRLF before it and none after.
    const Case cases[] = {
        {"written by an earlier version",
         "[\"Software\"]\n\n" + quoted + "\n\"BufferLen\"=\"4096\"\n\"Kept\"=\"yes\"\n\n",
         "[\"Software\"]\n\n" + quoted + "\n\"BufferLen\"=\"512\"\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + quoted + "\n\"BufferLen\"=\"4096\"\n\"Kept\"=\"yes\"\n",
         "\xEF\xBB\xBF" + quoted + "\n\"BufferLen\"=\"512\"\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n"},
        {"comments", "# my settings\n" + quoted + "\n; the buffer\n\"BufferLen\"=\"4096\" ; was 2048\n\"Kept\"=\"yes\"\n# end\n",
         "# my settings\n" + quoted + "\n; the buffer\n\"BufferLen\"=\"512\" ; was 2048\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n# end\n"},
        {"indented values", quoted + "\n    \"BufferLen\"=\"4096\"\n\t\"Kept\"=\"yes\"\n",
         quoted + "\n    \"BufferLen\"=\"512\"\n\t\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n"},
        {"blanks around =", quoted + "\n\"BufferLen\" = \"4096\"\n\"Kept\"\t=\t\"yes\"\n",
         quoted + "\n\"BufferLen\" = \"512\"\n\"Kept\"\t=\t\"yes\"\n\"Added\"=\"1\"\n"},
        {"CR line ends", quoted + "\r\"BufferLen\"=\"4096\"\r\"Kept\"=\"yes\"\r",
         quoted + "\r\"BufferLen\"=\"512\"\r\"Kept\"=\"yes\"\r\"Added\"=\"1\"\r"},
        {"CRLF, no final line end", quoted + "\r\n\"BufferLen\"=\"4096\"\r\n\"Kept\"=\"yes\"",
         quoted + "\r\n\"BufferLen\"=\"512\"\r\n\"Kept\"=\"yes\"\r\n\"Added\"=\"1\""},
        {"unquoted section", plain + "\n\"BufferLen\"=\"4096\"\n\"Kept\"=\"yes\"\n",
         plain + "\n\"BufferLen\"=\"512\"\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n"},
        {"lines the reader cannot read",
         quoted + "\nBufferLen=1\n\"BufferLen\"=\"4096\"\n\"Kept\"=\"yes\"\n\"Broken\"=\"\\x4\"\n\n[\"Other\n\"Lost\"=\"no\"\n",
         quoted + "\nBufferLen=1\n\"BufferLen\"=\"512\"\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n\"Broken\"=\"\\x4\"\n\n[\"Other\n\"Lost\"=\"no\"\n"},
        {"a second section of the key below another key",
         quoted + "\n\"BufferLen\"=\"4096\"\n\n# the next one\n[\"Elsewhere\"]\n\"Kept\"=\"no\"\n\n" + plain + "\n\"Kept\"=\"yes\"\n\n",
         quoted + "\n\"BufferLen\"=\"512\"\n\n# the next one\n[\"Elsewhere\"]\n\"Kept\"=\"no\"\n\n" + plain +
             "\n\"Kept\"=\"yes\"\n\"Added\"=\"1\"\n\n"},
    };
    const auto hive = SettingsFolder() / "user.hive";
    // The hive is written here without the store, so nothing else has made sure that its folder
    // exists.
    std::filesystem::create_directories(hive.parent_path());
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(hive, c.before);
        EXPECT_EQ(ReadUserKey(Options(), "bufferlen", "x"), "4096") << c.name;
        EXPECT_EQ(ReadUserKey(Options(), "Kept", "x"), "yes") << c.name;
        // Lost stands below a header that never closes, so it must not be read as part of the
        // section before it. The cases without such a line give the default anyway.
        EXPECT_EQ(ReadUserKey(Options(), "Lost", "x"), "x") << c.name;
        // The two writes take different paths: BufferLen is replaced within its line, keeping
        // indents, blanks and a trailing comment, while Added needs a new line.
        WriteUserKey(Options(), "BufferLen", "512");
        WriteUserKey(Options(), "Added", "1");
        EXPECT_EQ(cvc::testkit::ReadFileBytes(hive), c.after) << c.name;
        EXPECT_EQ(ReadUserKey(Options(), "BufferLen", "x"), "512") << c.name;
        EXPECT_EQ(ReadUserKey(Options(), "Kept", "x"), "yes") << c.name;
    }
    std::filesystem::remove(hive);
}

// Deleting takes the key's own lines and nothing else, so that the verb keys
// written and deleted at every change leave the file as it was.
TEST(SettingsStore, DeletingKeepsTheLinesOfOthers) {
    const auto hive = SettingsFolder() / "classes.hive";
    // The CRLF ends matter: the section added by the writes below must use them too.
    const std::string before = "# shell keys, by hand\r\n[\".pak\"]\r\n\"\"=\"CvCrate4\"\r\n";
    std::filesystem::create_directories(hive.parent_path());
    cvc::testkit::WriteFileBytes(hive, before);
    // The first round leaves the parent key's section behind. The later rounds must find and reuse
    // it, so the expected text holds it once, not three times.
    for (int round = 0; round < 3; ++round) {
        WriteClassesKey("*\\shell\\CvCrate\\command", "", "cvcrate4 %1");
        WriteClassesKey("*\\shell\\CvCrate", "", "Corvid Cratemax");
        // The sub-key goes first, as a key that still has one is refused.
        EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", "command"));
        EXPECT_TRUE(DeleteClassesKey("*\\shell\\CvCrate", ""));
    }
    // The key above the verb was created with it, and stays.
    EXPECT_EQ(cvc::testkit::ReadFileBytes(hive), before + "\r\n[\"*\\\\shell\"]\r\n\r\n");
    EXPECT_EQ(ReadClassesKey(".PAK", "", ""), "CvCrate4");

    WriteUserKey(Options(), "Gone", "1");
    const std::string user = cvc::testkit::ReadFileBytes(SettingsFolder() / "user.hive");
    // The new value is as long as the old one and replaces it in place, so the size taken before
    // still holds. Deleting must then shorten the file by exactly the 11 bytes of one line,
    // "Gone"="1" and its line end.
    WriteUserKey(Options(), "Gone", "2");
    EXPECT_TRUE(DeleteUserValue(Options(), "gone"));
    EXPECT_FALSE(DeleteUserValue(Options(), "gone"));
    EXPECT_EQ(ReadUserKey(Options(), "Gone", "none"), "none");
    const std::string after = cvc::testkit::ReadFileBytes(SettingsFolder() / "user.hive");
    EXPECT_EQ(after.find("Gone"), std::string::npos);
    EXPECT_EQ(after.size() + std::string("\"Gone\"=\"1\"\n").size(), user.size());
    std::filesystem::remove(hive);
}

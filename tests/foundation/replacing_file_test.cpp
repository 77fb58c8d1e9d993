#include "foundation/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "testkit/byte_writer.h"
#include "testkit/unprivileged.h"

namespace cvc::foundation {
namespace {

std::size_t FilesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplacingFile, ReplacesOnlyWhenCommittedAndKeepsTheMode) {
    testkit::TempFolder dir;
    const auto target = dir / "list.txt";
    testkit::WriteFileBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(file.Write("half"));
        // Abandoned: the target keeps its bytes, the temporary file goes.
    }
    EXPECT_EQ(testkit::ReadFileBytes(target), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);

    ASSERT_TRUE(ReplaceFileContents(target, "new bytes"));
    EXPECT_EQ(testkit::ReadFileBytes(target), "new bytes");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir.Path()), 1u);

    ASSERT_TRUE(ReplaceFileContents(dir / "fresh.txt", "x", false));
    EXPECT_EQ(testkit::ReadFileBytes(dir / "fresh.txt"), "x");
}

TEST(ReplacingFile, FailuresNameTheTarget) {
    testkit::TempFolder dir;
    const auto status = ReplaceFileContents(dir / "missing" / "list.txt", "x");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().detail.find("missing"), std::string::npos);
    // A folder standing where the file should go is not replaced.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_FALSE(ReplaceFileContents(dir / "taken", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A file the user may not write is refused before anything is written, with
// a message naming it: as root (which the system would let through) a file
// without any write permission, as a user also a read-only folder.
TEST(ReplacingFile, RefusesWhatTheUserMayNotWrite) {
    testkit::TempFolder dir;
    std::filesystem::create_directory(dir / "closed");
    const auto protectedFile = dir / "protected.txt";
    const auto inClosed = dir / "closed" / "list.txt";
    testkit::WriteFileBytes(protectedFile, "old");
    testkit::WriteFileBytes(inClosed, "old");
    ::chmod(protectedFile.c_str(), 0444);
    ::chmod((dir / "closed").c_str(), 0555);

    const auto refused = ReplaceFileContents(protectedFile, "new");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find(protectedFile.string()), std::string::npos);
    EXPECT_EQ(testkit::ReadFileBytes(protectedFile), "old");
    EXPECT_EQ(ModeOf(protectedFile), 0444u);

    EXPECT_EQ(testkit::AsUnprivilegedUser([&] {
                  int failures = 0;
                  for (const auto& target : {protectedFile, inClosed}) {
                      const auto s = ReplaceFileContents(target, "new");
                      failures += !s && s.error().detail.find("Permission denied") != std::string::npos;
                  }
                  return failures;
              }),
              2);
    EXPECT_EQ(testkit::ReadFileBytes(protectedFile), "old");
    EXPECT_EQ(testkit::ReadFileBytes(inClosed), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    EXPECT_EQ(FilesIn(dir / "closed"), 1u);
}

TEST(ReplacingFile, KeepsTheOwnerWhereAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    testkit::TempFolder dir;
    const auto target = dir / "owned.txt";
    testkit::WriteFileBytes(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    ::chmod(target.c_str(), 02640);
    ASSERT_TRUE(ReplaceFileContents(target, "new"));
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// A link (a dotfile manager's config file) stays a link; the file it leads
// to gets the new content and keeps its mode.
TEST(ReplacingFile, RewritesWhereLinksLead) {
    struct Case {
        const char* name;
        std::string link;       // as stored in the link
        std::string real;       // the file it leads to, below the folder
        bool exists;
        std::string secondLink; // a link leading to the first, when not empty
    };
    const std::vector<Case> cases = {
        {"relative", "store/real.txt", "store/real.txt", true, ""},
        {"absolute", "", "store/real.txt", true, ""},
        {"chain", "store/real.txt", "store/real.txt", true, "second"},
        {"dangling", "store/new.txt", "store/new.txt", false, ""},
    };
    for (const auto& c : cases) {
        testkit::TempFolder dir;
        std::filesystem::create_directory(dir / "store");
        const auto real = dir / c.real;
        if (c.exists) {
            testkit::WriteFileBytes(real, "old");
            ::chmod(real.c_str(), 0604);
        }
        const auto link = dir / "link.txt";
        std::filesystem::create_symlink(c.link.empty() ? real : std::filesystem::path(c.link), link);
        auto target = link;
        if (!c.secondLink.empty()) {
            target = dir / c.secondLink;
            std::filesystem::create_symlink("link.txt", target);
        }
        ASSERT_TRUE(ReplaceFileContents(target, "new")) << c.name;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.name;
        EXPECT_TRUE(std::filesystem::is_symlink(target)) << c.name;
        EXPECT_EQ(testkit::ReadFileBytes(real), "new") << c.name;
        if (c.exists) {
            EXPECT_EQ(ModeOf(real), 0604u) << c.name;
        }
        EXPECT_EQ(FilesIn(dir / "store"), 1u) << c.name;
    }
}

// Missing reads as empty; a file that is there but cannot be read is an
// error naming it and the reason, never empty content.
TEST(ReplacingFile, ReadForRewriteTellsMissingFromUnreadable) {
    testkit::TempFolder dir;
    const auto secret = dir / "secret.txt";
    testkit::WriteFileBytes(secret, "keys");
    ::chmod(secret.c_str(), 0200);
    std::filesystem::create_directory(dir / "folder");

    auto missing = ReadForRewrite(dir / "missing.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "");
    auto folder = ReadForRewrite(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().detail.find("folder"), std::string::npos);
    EXPECT_EQ(testkit::AsUnprivilegedUser([&] {
                  auto read = ReadForRewrite(secret);
                  if (read) return 1;
                  const auto& detail = read.error().detail;
                  return detail.find(secret.string()) != std::string::npos &&
                                 detail.find("Permission denied") != std::string::npos
                             ? 0
                             : 2;
              }),
              0);
}

}  // namespace
}  // namespace cvc::foundation

#include "foundation/replacing_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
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

// Renaming over a device or a pipe would put a plain file in its place (as
// root, a compiler output or a save dialog naming /dev/null would replace
// the system's). Such a target is refused with a message and stays what it
// was, also reached through a link.
TEST(ReplacingFile, RefusesAnythingButARegularFile) {
    struct Case {
        const char* name;
        mode_t type;
        bool linked;
    };
    for (const Case& c : {Case{"pipe", S_IFIFO, false}, Case{"device", S_IFCHR, false}, Case{"linked pipe", S_IFIFO, true}}) {
        SCOPED_TRACE(c.name);
        if (c.type == S_IFCHR && ::geteuid() != 0) continue;  // only root makes device nodes
        testkit::TempFolder dir;
        const auto special = dir / "special";
        // The numbers of the system's null device, made here: /dev itself is never touched.
        ASSERT_EQ(::mknod(special.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0), 0);
        auto target = special;
        if (c.linked) {
            target = dir / "link";
            std::filesystem::create_symlink("special", target);
        }
        ReplacingFile file(target);
        EXPECT_FALSE(file.ok());
        const auto refused = ReplaceFileContents(target, "new");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().detail, "cannot write " + special.string() + ": not a regular file");
        struct stat st {};
        ASSERT_EQ(::lstat(special.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        if (c.type == S_IFCHR) {
            EXPECT_EQ(st.st_rdev, makedev(1, 3));
        }
        EXPECT_EQ(FilesIn(dir.Path()), c.linked ? 2u : 1u);
    }
}

// An access list in the form the system stores it: a version, then entries
// of tag, permission and id, in order of tag and id.
constexpr std::uint16_t kOwner = 0x01, kNamedUser = 0x02, kOwningGroup = 0x04, kMask = 0x10, kOthers = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::string AccessList(std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    testkit::ByteWriter w;
    w.U32(2);
    for (const auto& [tag, perm, id] : entries) w.U16(tag).U16(perm).U32(id);
    return w.Bytes();
}

std::optional<std::string> Attribute(const std::filesystem::path& file, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// A file shared through an access list (setfacl -m u:nobody:rw) keeps the
// list, and with it the group's own access, which the mode's group bits (the
// list's mask) would otherwise widen; the user's attributes stay. A list
// that a new file would take from its folder's default is not added to a
// file that had none.
TEST(ReplacingFile, KeepsTheAccessListAndAttributesAndWidensNothing) {
    testkit::TempFolder dir;
    const auto shared = dir / "shared.pak";
    testkit::WriteFileBytes(shared, "old");
    ::chmod(shared.c_str(), 0640);
    const std::string list = AccessList({{kOwner, 6, kNoId},
                                         {kNamedUser, 6, testkit::kUnprivilegedId},
                                         {kOwningGroup, 4, kNoId},
                                         {kMask, 6, kNoId},
                                         {kOthers, 0, kNoId}});
    if (::setxattr(shared.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "the file system here takes no access lists: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(shared.c_str(), "user.origin", "game cd", 7, 0), 0);
    const auto listBefore = Attribute(shared, "system.posix_acl_access");
    const mode_t modeBefore = ModeOf(shared);
    ASSERT_TRUE(listBefore);

    ASSERT_TRUE(ReplaceFileContents(shared, "new"));
    EXPECT_EQ(testkit::ReadFileBytes(shared), "new");
    EXPECT_EQ(Attribute(shared, "system.posix_acl_access"), listBefore);
    EXPECT_EQ(Attribute(shared, "user.origin"), std::optional<std::string>("game cd"));
    EXPECT_EQ(ModeOf(shared), modeBefore);

    // A folder whose default list lets another user in; the file in it was
    // there before and has no list of its own.
    std::filesystem::create_directory(dir / "open");
    const auto plain = dir / "open" / "plain.txt";
    testkit::WriteFileBytes(plain, "old");
    ::chmod(plain.c_str(), 0600);
    ASSERT_EQ(::setxattr((dir / "open").c_str(), "system.posix_acl_default", list.data(), list.size(), 0), 0);
    ASSERT_TRUE(ReplaceFileContents(plain, "new"));
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(ModeOf(plain), 0600u);
    EXPECT_EQ(FilesIn(dir / "open"), 1u);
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

// Whether a fresh opening of `folder` could be locked now: it cannot while
// any lock of this process or another holds the folder.
bool FolderIsFree(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Runs `body` in a child process that a watchdog ends after a few seconds,
// so that a lock waiting for ever fails the test instead of hanging it.
std::string RunGuarded(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed";
    return "ok";
}

// Dotfile managers link files of several programs into one folder: the locks
// of one process taken through any of those names must not wait on each
// other, and the folder must be free again once the last is released.
TEST(RewriteLock, OneProcessNeverWaitsForItselfWhateverNamesLeadToTheFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it leads to
        std::string first, second;                               // the files locked, outer then inner
    };
    const std::vector<Case> cases = {
        {"one file by its name twice", {}, "store/a", "store/a"},
        {"two links into one folder", {{"x.link", "store/x"}, {"sub/y.link", "../store/y"}}, "x.link", "sub/y.link"},
        {"two links to one file", {{"one", "store/f"}, {"two", "store/f"}}, "one", "two"},
        {"a link and a file beside where it leads", {{"m.link", "store/m"}}, "m.link", "store/n"},
        {"a folder reached through a linked parent", {{"alias", "store"}}, "alias/p", "store/q"},
    };
    for (const auto& c : cases) {
        testkit::TempFolder dir;
        std::filesystem::create_directories(dir / "store");
        std::filesystem::create_directories(dir / "sub");
        for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, dir / name);
        const auto store = dir / "store";
        const std::string result = RunGuarded([&] {
            bool fine = true;
            {
                RewriteLock outer(dir / c.first);
                {
                    RewriteLock inner(dir / c.second);
                    fine = outer.ok() && inner.ok() && !FolderIsFree(store);
                    fine = fine && ReplaceFileContents(dir / c.second, "inner");
                }
                // The inner release leaves the outer lock standing.
                fine = fine && !FolderIsFree(store) && ReplaceFileContents(dir / c.first, "outer");
            }
            return fine && FolderIsFree(store);
        });
        EXPECT_EQ(result, "ok") << c.name;
    }
}

// Other processes and other threads still wait for the holder, whichever
// name each of them locks through.
TEST(RewriteLock, OthersWaitForTheHolder) {
    testkit::TempFolder dir;
    std::filesystem::create_directories(dir / "store");
    std::filesystem::create_symlink(dir / "store", dir / "alias");
    const auto marker = dir / "store" / "released";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::alarm(10);
        RewriteLock lock(dir / "store" / "hive");
        char byte = lock.ok() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::usleep(300 * 1000);
        testkit::WriteFileBytes(marker, "");
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, 'y');
    std::atomic<bool> taken{false};
    std::thread other;
    {
        RewriteLock lock(dir / "alias" / "other");
        ASSERT_TRUE(lock.ok());
        EXPECT_TRUE(std::filesystem::exists(marker)) << "took the lock while another process held it";
        other = std::thread([&] {
            RewriteLock second(dir / "store" / "third");
            taken = second.ok();
        });
        ::usleep(200 * 1000);
        EXPECT_FALSE(taken) << "another thread took the lock while this one held it";
    }
    other.join();
    EXPECT_TRUE(taken);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace cvc::foundation

#include "foundation/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <optional>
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

}  // namespace
}  // namespace cvc::foundation

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/guarded_files.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"

using cvc::foundation::GuardedFiles;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

TEST(GuardedFiles, AGuardedFileIsRefusedByEveryNameThatReachesIt) {
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "game.pak", "archive");
    GuardedFiles keep;
    keep.Add(dir / "game.pak");
    for (const auto& alias : cvc::testkit::AliasesOf(dir / "game.pak", dir / "links")) {
        SCOPED_TRACE(alias.how);
        auto s = keep.Check(alias.path);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().detail, alias.path.string() + ": " + cvc::foundation::GetLanguageText("EXTARC"));
    }
    // A copy of the same bytes, a new name and a link that leads nowhere are
    // other files.
    fs::copy_file(dir / "game.pak", dir / "copy.pak");
    fs::create_symlink(dir / "gone.pak", dir / "dangling.pak");
    for (const char* other : {"copy.pak", "new.pak", "dangling.pak"}) EXPECT_TRUE(keep.Check(dir / other).ok()) << other;
    EXPECT_TRUE(GuardedFiles().Check(dir / "game.pak").ok());
}

// The archive is read through its open handle: a file moved onto its name
// since is not the one read, and the file read is still guarded by its
// new name.
TEST(GuardedFiles, TheOpenHandleTellsTheFileRead) {
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "game.pak", "archive");
    const int fd = ::open((dir / "game.pak").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fs::rename(dir / "game.pak", dir / "moved.pak");
    cvc::testkit::WriteFileBytes(dir / "game.pak", "another archive");
    GuardedFiles keep;
    keep.Add(dir / "game.pak", fd);
    ::close(fd);
    EXPECT_FALSE(keep.Check(dir / "moved.pak").ok());
    EXPECT_TRUE(keep.Check(dir / "game.pak").ok());
}

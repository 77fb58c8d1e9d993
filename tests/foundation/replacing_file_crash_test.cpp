// What a rewrite leaves when the writer dies in the middle of it, meets a
// file-size limit, or when the file system itself stops after the write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/replacing_file.h"
#include "testkit/byte_writer.h"
#include "testkit/mounts.h"

namespace cvc::foundation {
namespace {

namespace fs = std::filesystem;

using testkit::NamesIn;

using testkit::Found;
using testkit::Mounted;

// Runs `write` in a child process, which calls the function it is given once
// it is in the middle of its write; the child is then killed with SIGKILL,
// as a crash or the OOM killer would. Returns the child's process id.
pid_t KillMidWrite(const std::function<void(const std::function<void()>&)>& write) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        write([&] {
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (;;) ::pause();
        });
        ::_exit(3);  // the write ended before it could be stopped
    }
    ::close(ready[1]);
    char byte = 0;
    const bool stopped = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return child;
}

void WriteHalf(const fs::path& target, const std::function<void()>& stop) {
    ReplacingFile file(target);
    if (file.ok() && file.Write(std::string(1 << 20, 'n'))) stop();
}

// A writer killed in the middle of a rewrite or of a new file leaves the
// folder as it was: no hidden file, no half-written file under the name.
TEST(ReplacingFileCrash, AKilledWriterLeavesNothingBehind) {
    testkit::TempFolder dir;
    const fs::path archive = dir / "game.pak";
    testkit::WriteFileBytes(archive, "old archive");
    KillMidWrite([&](const auto& stop) { WriteHalf(archive, stop); });
    KillMidWrite([&](const auto& stop) { WriteHalf(dir / "new.pak", stop); });
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"game.pak"}));
    EXPECT_EQ(testkit::ReadFileBytes(archive), "old archive");
}

// Where files cannot be made nameless (a FAT stick through FUSE), a killed
// writer's hidden file carries its process id, and the next rewrite in that
// folder, by another process, removes it.
TEST(ReplacingFileCrash, AKilledWritersHiddenFileGoesWithTheNextWrite) {
    testkit::TempFolder dir;
    const testkit::FatStick fat(dir / "fat.img", dir / "stick", 8 << 20);
    if (!fat.ok()) GTEST_SKIP() << fat.why() << ": hidden files are not tried";
    const fs::path archive = fat.at() / "game.pak";
    testkit::WriteFileBytes(archive, "old archive");

    const pid_t killed = KillMidWrite([&](const auto& stop) { WriteHalf(archive, stop); });
    const auto left = NamesIn(fat.at());
    if (left.size() == 1) GTEST_SKIP() << "this FUSE mount takes nameless files: nothing is left to remove";
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(left[0].find(std::to_string(killed)), std::string::npos) << left[0];

    const auto listed = ReplaceFileContents(fat.at() / "list.txt", "list");
    ASSERT_TRUE(listed) << listed.error().detail;
    EXPECT_EQ(NamesIn(fat.at()), (std::vector<std::string>{"game.pak", "list.txt"}));
    EXPECT_EQ(testkit::ReadFileBytes(archive), "old archive");
}

// Past a file-size limit (ulimit -f, with SIGXFSZ ignored as the programs
// do) the write fails with the system's reason naming the file, the old
// content stays and nothing is left beside it.
TEST(ReplacingFileCrash, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
    testkit::TempFolder dir;
    const fs::path old = dir / "old.txt";
    testkit::WriteFileBytes(old, "old");
    for (const fs::path& target : {old, dir / "new.txt"}) {
        SCOPED_TRACE(target.string());
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
            const auto written = ReplaceFileContents(target, std::string(10000, 'n'));
            ::_exit(!written && written.error().detail == "cannot write " + target.string() + ": " + std::strerror(EFBIG)
                        ? 0
                        : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"old.txt"}));
        EXPECT_EQ(testkit::ReadFileBytes(old), "old");
    }
}

// XFS keeps a rename in its log while the renamed file's data may still be
// in memory: a crash then leaves an empty file where both versions were,
// unless the new one is on the disk before the rename. Even the writers that
// ask for no sync (the lists) replace a file that way.
TEST(ReplacingFileCrash, AReplacedFileSurvivesACrashOfTheFileSystem) {
    if (::geteuid() != 0 || !Found("mkfs.xfs") || !Found("xfs_io"))
        GTEST_SKIP() << "no XFS here (root, mkfs.xfs, xfs_io): the crash of the file system is not tried";
    testkit::TempFolder dir;
    const fs::path image = dir / "xfs.img";
    testkit::WriteFileBytes(image, "");
    fs::resize_file(image, 320 << 20);  // the smallest XFS; the image stays sparse
    if (std::system(("mkfs.xfs -q '" + image.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.xfs refused the image";
    const fs::path disk = dir / "disk";
    const std::string mount = "mount -o loop '" + image.string() + "' '" + disk.string() + "'";
    const std::string before(200000, 'o'), after(200000, 'n');
    {
        Mounted xfs(disk, mount);
        if (!xfs.ok) GTEST_SKIP() << "no loop device can be mounted here: the crash of the file system is not tried";
        testkit::WriteFileBytes(disk / "list.txt", before);
        ::sync();
        ASSERT_TRUE(ReplaceFileContents(disk / "list.txt", after, false));
        // The log goes to the disk, the data not yet written does not.
        ASSERT_EQ(std::system(("xfs_io -x -c 'shutdown -f' '" + disk.string() + "'").c_str()), 0);
    }
    Mounted again(disk, mount);
    ASSERT_TRUE(again.ok);
    const std::string now = testkit::ReadFileBytes(disk / "list.txt");
    EXPECT_EQ(now.size(), after.size());
    EXPECT_TRUE(now == after);
    EXPECT_EQ(NamesIn(disk), (std::vector<std::string>{"list.txt"}));
}

}  // namespace
}  // namespace cvc::foundation

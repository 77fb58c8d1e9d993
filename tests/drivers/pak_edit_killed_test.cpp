// A PAK edit killed (SIGKILL, as a crash or the OOM killer does) with the
// new archive complete but not yet in place: the archive stays as it was and
// nothing is left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drivers/pak_editing.h"
#include "testkit/byte_writer.h"
#include "testkit/pak_fixture.h"

namespace cvc::drivers {
namespace {

namespace fs = std::filesystem;

using testkit::NamesIn;

// Each edit runs in a forked child that stops inside the replace hook, so the kill lands at a
// known point instead of a timed one.
TEST(PakEditKilled, LeavesTheArchiveAndNoHiddenFile) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path& pak, const fs::path& source)>>> edits = {
        {"add", [](const fs::path& pak, const fs::path& source) { (void)AddFileToPAK(pak, source, "extra.txt"); }},
        {"rename", [](const fs::path& pak, const fs::path&) { (void)RenamePAKEntry(pak, 0, "renamed.txt"); }},
        {"remove", [](const fs::path& pak, const fs::path&) { (void)RemovePAKEntry(pak, 0); }},
        {"create over", [](const fs::path& pak, const fs::path& source) { (void)CreatePAK(pak, source, "one.txt"); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        testkit::TempFolder dir;
        const fs::path pak = dir / "game.pak";
        const fs::path source = dir / "extra.txt";
        const std::string bytes = testkit::PakBytes({{"a.txt", std::string(100000, 'a')}, {"b.txt", "bb"}});
        testkit::WriteFileBytes(pak, bytes);
        testkit::WriteFileBytes(source, "extra");
        // Taken after both files are written, so a leftover beside them makes the later comparison
        // differ.
        const auto before = NamesIn(dir.Path());

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            // The byte tells the parent that the new archive is written; the endless pause keeps
            // the hook from returning, so the edit cannot go on to the rename.
            SetPakReplaceHook([&](const fs::path&) -> foundation::Status {
                const char byte = 1;
                (void)!::write(ready[1], &byte, 1);
                for (;;) ::pause();
            });
            edit(pak, source);
            ::_exit(3);  // the edit ended before the rename
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the hook has written. If the edit ends without reaching the hook, the
        // child's exit closes the last write end and the read gives 0 instead of hanging; that is
        // why the parent closes its own copy first.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that left through _exit(3) fails here, since it ended by itself and not by the
        // signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(NamesIn(dir.Path()), before);
        EXPECT_TRUE(testkit::ReadFileBytes(pak) == bytes);
    }
}

}  // namespace
}  // namespace cvc::drivers

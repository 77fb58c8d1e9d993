// Extraction stopped or killed: what was written is counted, the entry being copied goes, an older file stays whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <zip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/extraction.h"
#include "browser/extraction_support.h"
#include "drivers/darkstone_mtf.h"
#include "drivers/driver.h"
#include "testkit/pak_fixture.h"
#include "drivers/zip_archive.h"
#include "foundation/common.h"
#include "foundation/safe_path.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/mounts.h"
#include "testkit/recording_prompter.h"
#include "testkit/unprivileged.h"
#include "testkit/westwood_builders.h"
#include "testkit/zip_fixture.h"

using namespace cvc::extractiontest;
using cvc::testkit::FatStick;
using cvc::testkit::Found;
using cvc::testkit::Mounted;

TEST(ExtractFolder, AStopReportsOnlyWhatWasWritten) {
    TempFolder dir;
    PakAndZip both(dir.Path(), {{"a.txt", Bytes(1000, 1)}, {"b.txt", Bytes(2000, 2)}, {"c.txt", Bytes(3000, 3)}});
    ASSERT_TRUE(both.zip.ok());
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        TempFolder out;
        RecordingProgress progress;
        progress.stopAfterYields = 1;
        auto s = ExtractFolder(*a, "", out.Path(), 0, progress);
        EXPECT_TRUE(s.stopped) << a->FormatTag;
        EXPECT_EQ(s.files, 1u) << a->FormatTag;
        std::int64_t onDisk = 0;
        for (const auto& f : FilesBelow(out.Path())) onDisk += static_cast<std::int64_t>(fs::file_size(out / f));
        EXPECT_EQ(onDisk, 1000) << a->FormatTag;
        EXPECT_EQ(s.bytes, onDisk) << a->FormatTag;
        EXPECT_NE(SummaryMessage(s)->text.find("\r\n1000 " + GetLanguageText("STAT20")), std::string::npos);
    }
}

namespace {

// Stops at the window system's first turn once the entry whose status names
// `at` has begun: a click on stop while that entry is copied.
struct StopDuring : cvc::foundation::Progress {
    std::string at;
    bool armed = false;
    bool stop = false;
    explicit StopDuring(std::string entry) : at(std::move(entry)) {}
    void SetProgress(int) override {}
    bool StopRequested() const override { return stop; }
    void ClearStop() override { stop = false; }
    void Yield() override {
        if (armed) stop = true;
    }
    StatusSink Sink() {
        return [this](const std::string& nb, const std::string&) { armed = nb.find(at) != std::string::npos; };
    }
};

// A compressed MTF block that expands to `size` bytes: literals only.
std::string MtfLiterals(std::size_t size) {
    std::string block = std::string("\xAE\xBE", 2) + std::string(10, '\0');
    for (std::size_t done = 0; done < size; done += 8) {
        block += '\xFF';
        for (std::size_t i = 0; i < 8; ++i) block += static_cast<char>('a' + (done + i) % 26);
    }
    return block;
}

}  // namespace

// A stop while a large entry is copied ends that entry at once, whether its
// bytes come by range, through the ZIP library or out of a compressed block:
// its file goes, an older file at its place stays, and the box counts only
// the entries written before.
TEST(ExtractFolder, AStopEndsTheEntryBeingCopied) {
    TempFolder dir;
    const std::size_t big = 3 << 20;
    PakAndZip both(dir.Path(), {{"a.txt", "first"}, {"big.bin", Bytes(big, 5)}, {"c.txt", "third"}});
    ASSERT_TRUE(both.zip.ok());
    auto mtf = OpenPakFixture(dir / "a.mtf", {{"a.txt", "first"}, {"big.bin", MtfLiterals(big)}, {"c.txt", "third"}});
    mtf.FormatTag = "MTF";
    mtf.source = cvc::drivers::MtfEntrySource();
    for (auto& e : mtf.entries)
        if (e.Name == "big.bin") e.Size = static_cast<std::int64_t>(big);
    for (const OpenArchive* a : {&both.pak, &both.zip.archive(), &mtf}) {
        for (bool selection : {false, true}) {
            SCOPED_TRACE(a->FormatTag + (selection ? " selection" : " folder"));
            TempFolder out;
            cvc::testkit::WriteFileBytes(out / "big.bin", "older");
            StopDuring progress("big.bin");
            auto s = selection ? ExtractSelection(*a, AllRows(*a), out.Path(), progress, progress.Sink())
                               : ExtractFolder(*a, "", out.Path(), 0, progress, progress.Sink());
            EXPECT_TRUE(s.stopped);
            EXPECT_EQ(s.files, 1u);
            EXPECT_EQ(s.failed, 0u);
            EXPECT_EQ(s.bytes, 5);
            EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "big.bin"}));
            EXPECT_EQ(ReadFileBytes(out / "big.bin"), "older");
            EXPECT_EQ(SummaryMessage(s)->text.rfind(GetLanguageText("EXT005") + "\r\n\r\n1 ", 0), 0u);
        }
    }
}

namespace {

// Runs a folder extraction in a child process and kills it (SIGKILL) while
// the entry named `victim` is being copied.
void KillDuring(const OpenArchive& a, const fs::path& target, const std::string& victim) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        struct Signal : StopDuring {
            int fd;
            Signal(std::string entry, int out) : StopDuring(std::move(entry)), fd(out) {}
            void Yield() override {
                if (!armed) return;
                (void)!::write(fd, "x", 1);
                for (;;) ::pause();
            }
        } progress(victim, ready[1]);
        ExtractFolder(a, "", target, 0, progress, progress.Sink());
        ::_exit(0);
    }
    ::close(ready[1]);
    char mark = 0;
    const bool midway = ::read(ready[0], &mark, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(midway) << "the child ended before it copied " << victim;
    ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace

// A folder extraction killed mid-entry leaves no partial file under the
// entry's name, and an older file there stays whole. Where the file system
// has no unnamed files (FAT through FUSE) the hidden file the killed process
// left is removed by the next run into that folder.
TEST(ExtractFolder, AKilledRunLeavesNoPartialFile) {
    TempFolder dir;
    const std::string older(100, 'o');
    auto a = OpenPakFixture(dir / "a.pak", {{"new.bin", Bytes(4 << 20, 1)}, {"old.bin", Bytes(4 << 20, 2)}});
    std::vector<fs::path> targets = {dir / "disk"};
    const FatStick fat(dir / "fat.img", dir / "stick", 32 << 20);
    if (fat.ok())
        targets.push_back(fat.at());
    else
        std::cout << fat.why() << ": only the local disk is tried\n";
    for (const fs::path& target : targets) {
        for (const std::string victim : {"new.bin", "old.bin"}) {
            SCOPED_TRACE(target.string() + " killed in " + victim);
            fs::remove_all(target / "out");
            fs::create_directories(target / "out");
            cvc::testkit::WriteFileBytes(target / "out/old.bin", older);
            KillDuring(a, target / "out", victim);
            std::vector<std::string> whole;
            std::size_t hidden = 0;
            for (const auto& f : FilesBelow(target / "out")) {
                if (f[0] == '.')
                    ++hidden;
                else
                    whole.push_back(f);
            }
            const std::vector<std::string> expected =
                victim == "new.bin" ? std::vector<std::string>{"old.bin"} : std::vector<std::string>{"new.bin", "old.bin"};
            EXPECT_EQ(whole, expected);
            EXPECT_EQ(ReadFileBytes(target / "out/old.bin"), older);
            if (victim == "old.bin") {
                EXPECT_EQ(fs::file_size(target / "out/new.bin"), 4u << 20);
            }
            if (target == dir / "disk") {
                EXPECT_EQ(hidden, 0u) << "an unnamed file leaves nothing";
            } else {
                EXPECT_EQ(hidden, 1u) << "the killed process's hidden file, for the next run to remove";
            }

            NullProgress progress;
            auto s = ExtractFolder(a, "", target / "out", 0, progress);
            EXPECT_EQ(s.files, 2u);
            EXPECT_EQ(FilesBelow(target / "out"), (std::vector<std::string>{"new.bin", "old.bin"}));
        }
    }
}

// A file that replaces an older one is on the disk before it takes its
// place: after a crash of the file system (XFS shut down with its log
// written, which has no rename heuristics of its own) the file holds the old
// bytes or the new ones, never nothing.
TEST(ExtractFolder, AReplacedFileSurvivesACrash) {
    if (::geteuid() != 0 || !Found("mkfs.xfs") || !Found("xfs_io") || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "no XFS on a loop device here (root, mkfs.xfs, xfs_io, loop devices): the crash is not tried";
    TempFolder dir;
    const fs::path image = dir / "xfs.img";
    cvc::testkit::WriteFileBytes(image, "");
    fs::resize_file(image, 320 << 20);
    ASSERT_EQ(std::system(("mkfs.xfs -q '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
    const std::string older = Bytes(200000, 3);
    const std::string newer = Bytes(200000, 4);
    auto a = OpenPakFixture(dir / "a.pak", {{"data.bin", newer}, {"fresh.bin", Bytes(1000, 5)}});
    const fs::path at = dir / "xfs";
    const std::string mount = "mount -o loop '" + image.string() + "' '" + at.string() + "'";
    {
        Mounted xfs(at, mount);
        if (!xfs.ok) GTEST_SKIP() << "the XFS image cannot be mounted here: the crash is not tried";
        cvc::testkit::WriteFileBytes(at / "data.bin", older);
        ::sync();
        NullProgress progress;
        auto s = ExtractFolder(a, "", at, 0, progress);
        ASSERT_EQ(s.files, 2u);
        ASSERT_EQ(std::system(("xfs_io -x -c 'shutdown -f' '" + at.string() + "' >/dev/null 2>&1").c_str()), 0);
    }
    Mounted again(at, mount);
    ASSERT_TRUE(again.ok);
    const std::string after = ReadFileBytes(at / "data.bin");
    EXPECT_TRUE(after == newer || after == older) << after.size() << " bytes";
}

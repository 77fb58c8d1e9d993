// Extraction into targets that refuse: a full disk, a folder that takes no file or refuses the user, a file system that folds case, files that may not be replaced.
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

namespace {

using cvc::testkit::FatStick;
using cvc::testkit::Found;
using cvc::testkit::Mounted;

}  // namespace

// With the disk full nothing later can be written: the run ends at the
// first such failure, which keeps the system's reason, and the box says so
// with what was written and how much was left. Entries copied by range and
// entries expanded by the ZIP library alike. The bar stays where the run
// ended, as after a stop.
TEST(ExtractFolder, AFullDiskEndsTheRunAndSaysSo) {
    TempFolder dir;
    std::vector<cvc::testkit::PakItem> items;
    for (int i = 0; i < 20; ++i) items.push_back({"f" + std::to_string(10 + i) + ".bin", Bytes(64 * 1024, static_cast<char>(i))});
    PakAndZip both(dir.Path(), items);
    ASSERT_TRUE(both.zip.ok());
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        SCOPED_TRACE(a->FormatTag);
        const fs::path small = dir / ("small-" + a->FormatTag);
        Mounted disk(small, "mount -t tmpfs -o size=256k tmpfs '" + small.string() + "'");
        if (!disk.ok) GTEST_SKIP() << "no tmpfs can be mounted here (root is needed): the full disk is not tried";
        RecordingProgress progress;
        auto s = ExtractFolder(*a, "", small, 0, progress);
        EXPECT_EQ(progress.drawn.back(), static_cast<int>(5 * (s.files + s.failed)));
        EXPECT_GE(s.files, 1u);
        EXPECT_EQ(s.failed, 1u);
        EXPECT_EQ(s.files + s.failed + s.notTried, 20u);
        EXPECT_GT(s.notTried, 0u);
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_NE(s.failures[0].find("No space left on device"), std::string::npos) << s.failures[0];
        // Only whole files stay.
        const auto onDisk = FilesBelow(small);
        EXPECT_EQ(onDisk.size(), s.files);
        for (const auto& f : onDisk) EXPECT_EQ(fs::file_size(small / f), 64u * 1024) << f;
        const std::string text = SummaryMessage(s)->text;
        EXPECT_EQ(text.rfind(GetLanguageText("EXT005") + "\r\n\r\n" + std::to_string(s.files) + " ", 0), 0u) << text;
        EXPECT_NE(text.find(GetLanguageText("EXTFUL")), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(s.notTried) + " " + GetLanguageText("EXTNTR")), std::string::npos) << text;
    }
}

namespace {

// What is wrong with the run into a target that takes no file: nothing
// written, nothing counted as failed, every entry not tried and the bar
// left empty, and the folder's own reason said once, naming `folder`, under
// the failure headline. Empty when all is right.
std::string UnwritableTargetFaults(const ExtractSummary& s, const RecordingProgress& progress, std::size_t entries,
                                   const fs::path& folder, const std::string& reason) {
    std::string faults;
    if (s.files != 0 || s.failed != 0 || !s.failures.empty()) faults += "entries counted as written or failed; ";
    if (s.notTried != entries) faults += "not tried: " + std::to_string(s.notTried) + "; ";
    if (progress.drawn.empty()) faults += "bar never drawn; ";
    else if (progress.drawn.back() != 0) faults += "bar left at " + std::to_string(progress.drawn.back()) + "; ";
    if (s.halted != folder.string() + ": " + reason) faults += "reason: " + s.halted + "; ";
    const auto box = SummaryMessage(s);
    if (!box) return faults + "no box";
    if (box->text.rfind(GetLanguageText("EXT951") + "\r\n", 0) != 0) faults += "headline: " + box->text + "; ";
    if (box->text.find(reason) == std::string::npos || box->text.find(reason) != box->text.rfind(reason))
        faults += "reason not said once: " + box->text + "; ";
    if (box->icon != cvc::foundation::Icon::Warning) faults += "no warning icon; ";
    return faults;
}

}  // namespace

// A target that takes no file (a folder that cannot be made under a parent
// without write permission or on a read-only medium, or a read-only medium
// itself) is one failure, said once with the folder's own reason: not one
// "No such file or directory" per entry.
TEST(ExtractFolder, ATargetThatTakesNoFileIsSaidOnce) {
    TempFolder dir;
    PakAndZip both(dir.Path(), {{"a.txt", "1"}, {"sub/b.txt", "2"}, {"sub/deeper/c.txt", "3"}});
    ASSERT_TRUE(both.zip.ok());
    fs::create_directories(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        SCOPED_TRACE(a->FormatTag);
        const fs::path target = dir / "closed" / ("new-" + a->FormatTag) / "deeper";
        const std::string faults = [&] {
            std::string seen;
            int pipeEnds[2];
            if (::pipe(pipeEnds) != 0) return std::string("no pipe");
            const int code = cvc::testkit::AsUnprivilegedUser([&] {
                RecordingProgress progress;
                const std::string f = UnwritableTargetFaults(ExtractFolder(*a, "", target, 0, progress), progress, 3,
                                                             target, "Permission denied");
                (void)::write(pipeEnds[1], f.data(), f.size());
                return 0;
            });
            ::close(pipeEnds[1]);
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
            ::close(pipeEnds[0]);
            return code == 0 ? seen : "the child failed";
        }();
        EXPECT_EQ(faults, "");
        EXPECT_FALSE(fs::exists(target.parent_path()));
    }

    const fs::path medium = dir / "medium";
    Mounted readOnly(medium, "mount -t tmpfs -o ro,size=64k tmpfs '" + medium.string() + "'");
    if (!readOnly.ok) GTEST_SKIP() << "no tmpfs can be mounted here (root is needed): the read-only medium is not tried";
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        for (const fs::path& target : {medium / "new" / "deeper", medium}) {
            SCOPED_TRACE(a->FormatTag + " into " + target.string());
            RecordingProgress progress;
            EXPECT_EQ(UnwritableTargetFaults(ExtractFolder(*a, "", target, 0, progress), progress, 3, target,
                                             "Read-only file system"),
                      "");
        }
        RecordingProgress progress;
        EXPECT_EQ(UnwritableTargetFaults(ExtractSelection(*a, AllRows(*a), medium, progress), progress, 3, medium,
                                         "Read-only file system"),
                  "");
    }
}

// On a file system that folds case (a FAT stick) names that differ only in
// case reach one file: the later entry gets a numbered name, and no entry
// is lost. Through FUSE without use_ino each name that reaches a file gets
// its own inode number, as on the SMB and exFAT mounts users meet.
TEST(ExtractFolder, ACaseFoldingTargetLosesNoEntry) {
    TempFolder dir;
    PakAndZip both(dir.Path(),
                   {{"Maps/E1M1.bsp", "1"}, {"maps/e1m1.bsp", "2"}, {"README.TXT", "3"}, {"readme.txt", "4"},
                    {"Readme.Txt", "5"}});
    ASSERT_TRUE(both.zip.ok());
    for (const std::string options : {"rw+,use_ino", "rw+"}) {
        SCOPED_TRACE(options);
        const FatStick fat(dir / ("fat-" + options + ".img"), dir / ("stick-" + options), 4 << 20, options);
        if (!fat.ok()) GTEST_SKIP() << fat.why() << ": the case-folding target is not tried";
        const fs::path& stick = fat.at();
        for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
            // The second run replaces the first one's files.
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(a->FormatTag + " run " + std::to_string(run));
                const fs::path target = stick / a->FormatTag;
                NullProgress progress;
                auto s = ExtractFolder(*a, "", target, 0, progress);
                EXPECT_EQ(s.files, 5u);
                EXPECT_EQ(s.failed, 0u);
                EXPECT_EQ(s.renamed.size(), 3u);
                std::vector<std::string> contents;
                for (const auto& f : FilesBelow(target)) contents.push_back(ReadFileBytes(target / f));
                std::sort(contents.begin(), contents.end());
                EXPECT_EQ(contents, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
            }
        }
    }
}

namespace {

// The same entries at the top of the archive and in folders only, so that
// the first thing made in the target is a file or a folder.
struct FlatAndNested {
    PakAndZip flat;
    PakAndZip nested;
    static fs::path Made(const fs::path& dir) {
        fs::create_directories(dir);
        return dir;
    }
    explicit FlatAndNested(const fs::path& dir)
        : flat(Made(dir / "flat"), {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}}),
          nested(Made(dir / "nested"), {{"sub/a.txt", "1"}, {"sub/b.txt", "2"}, {"sub/deeper/c.txt", "3"}}) {}
    std::vector<const OpenArchive*> All() {
        return {&flat.pak, &flat.zip.archive(), &nested.pak, &nested.zip.archive()};
    }
};

// What is wrong with folder and selection runs of every archive into a
// target that refuses the user with `reason`.
std::string RefusedRunFaults(FlatAndNested& archives, const fs::path& target, const std::string& reason) {
    std::string faults;
    for (const OpenArchive* a : archives.All()) {
        RecordingProgress folderBar;
        RecordingProgress selectionBar;
        const std::string folder =
            UnwritableTargetFaults(ExtractFolder(*a, "", target, 0, folderBar), folderBar, 3, target, reason);
        const std::string selection = UnwritableTargetFaults(ExtractSelection(*a, AllRows(*a), target, selectionBar),
                                                             selectionBar, 3, target, reason);
        if (!folder.empty()) faults += a->FormatTag + " folder: " + folder + "\n";
        if (!selection.empty()) faults += a->FormatTag + " selection: " + selection + "\n";
    }
    if (!FilesBelow(target).empty()) faults += "files were written\n";
    return faults;
}

}  // namespace

// A target folder that refuses the user (no write permission for them, or
// made immutable) is one failure said once, as a read-only medium is,
// whether the first thing to make in it is a file or a folder; not one
// "Permission denied" per entry. A file inside that cannot be replaced is
// that entry's own failure and the run goes on.
TEST(ExtractFolder, ATargetThatRefusesTheUserIsSaidOnce) {
    TempFolder dir;
    FlatAndNested archives(dir.Path());
    ASSERT_TRUE(archives.flat.zip.ok() && archives.nested.zip.ok());
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms(0555));
    const fs::path mine = dir / "mine";
    fs::create_directories(mine);
    cvc::testkit::WriteFileBytes(mine / "a.txt", "older");
    fs::permissions(mine / "a.txt", fs::perms(0444));
    const std::string faults = cvc::testkit::AsUnprivilegedText([&] {
        std::string f = RefusedRunFaults(archives, locked, "Permission denied");
        NullProgress progress;
        const auto s = ExtractFolder(archives.flat.pak, "", mine, 0, progress);
        if (s.files != 2 || s.failed != 1 || !s.halted.empty() || s.notTried != 0 || s.failures.size() != 1 ||
            s.failures[0] != "a.txt: " + (mine / "a.txt").string() + ": Permission denied")
            f += "the protected file inside: " + ::testing::PrintToString(s.failures) + "\n";
        return f;
    });
    EXPECT_EQ(faults, "");
    EXPECT_EQ(ReadFileBytes(mine / "a.txt"), "older");

    // Immutable refuses even root.
    const cvc::testkit::ImmutableFolder frozen(dir / "frozen");
    if (!frozen.ok) GTEST_SKIP() << "chattr +i does not work here: the immutable folder is not tried";
    EXPECT_EQ(RefusedRunFaults(archives, frozen.at, "Operation not permitted"), "");
}

// An older file on a FAT stick whose name differs from the entry's only in
// case is the same file to the stick: it is replaced, as a file of the very
// same name is, not kept beside a numbered copy said to be "written earlier
// in this run". In a folder that keeps case both stay, each under its name.
TEST(ExtractFolder, AnOlderFileThatDiffersOnlyInCaseIsReplacedOnFat) {
    TempFolder dir;
    PakAndZip both(dir.Path(), {{"readme.txt", "new one"}, {"sub/notes.txt", "new two"}});
    ASSERT_TRUE(both.zip.ok());
    auto fill = [](const fs::path& target) {
        fs::create_directories(target / "SUB");
        cvc::testkit::WriteFileBytes(target / "README.TXT", "older and longer");
        cvc::testkit::WriteFileBytes(target / "SUB/NOTES.TXT", "older");
    };
    auto run = [](const OpenArchive& a, bool selection, const fs::path& target) {
        NullProgress progress;
        return selection ? ExtractSelection(a, AllRows(a), target, progress) : ExtractFolder(a, "", target, 0, progress);
    };
    // The contents of the files below `target`, sorted.
    auto contents = [](const fs::path& target) {
        std::vector<std::string> out;
        for (const auto& f : FilesBelow(target)) out.push_back(ReadFileBytes(target / f));
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        for (bool selection : {false, true}) {
            SCOPED_TRACE(a->FormatTag + (selection ? " selection, keeping case" : " folder, keeping case"));
            TempFolder out;
            fill(out.Path());
            const auto s = run(*a, selection, out.Path());
            EXPECT_EQ(s.files, 2u);
            EXPECT_EQ(s.failed, 0u);
            EXPECT_EQ(s.renamed, std::vector<std::string>{});
            EXPECT_EQ(FilesBelow(out.Path()),
                      selection ? (std::vector<std::string>{"README.TXT", "SUB/NOTES.TXT", "notes.txt", "readme.txt"})
                                : (std::vector<std::string>{"README.TXT", "SUB/NOTES.TXT", "readme.txt", "sub/notes.txt"}));
            EXPECT_EQ(ReadFileBytes(out / "README.TXT"), "older and longer");
        }
    }

    for (const std::string options : {"rw+,use_ino", "rw+"}) {
        SCOPED_TRACE(options);
        const FatStick fat(dir / ("fat-" + options + ".img"), dir / ("stick-" + options), 4 << 20, options);
        if (!fat.ok()) GTEST_SKIP() << fat.why() << ": the FAT stick is not tried";
        const fs::path& stick = fat.at();
        for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
            for (bool selection : {false, true}) {
                SCOPED_TRACE(a->FormatTag + (selection ? " selection" : " folder"));
                const fs::path target = stick / (a->FormatTag + (selection ? "-selection" : "-folder"));
                fill(target);
                const auto s = run(*a, selection, target);
                EXPECT_EQ(s.files, 2u);
                EXPECT_EQ(s.failed, 0u);
                EXPECT_EQ(s.renamed, std::vector<std::string>{});
                EXPECT_EQ(s.failures, std::vector<std::string>{});
                EXPECT_EQ(ReadFileBytes(target / "readme.txt"), "new one");
                EXPECT_EQ(contents(target), selection ? (std::vector<std::string>{"new one", "new two", "older"})
                                                      : (std::vector<std::string>{"new one", "new two"}));
            }
        }
        // One entry saved over the older file through the save dialog.
        const fs::path single = stick / "single";
        fill(single);
        RecordingPrompter prompter;
        prompter.files.push_back(single / "readme.txt");
        NullProgress quiet;
        ASSERT_TRUE(ExtractSingleEntry(both.pak, 0, prompter, quiet).ok());
        EXPECT_EQ(contents(single), (std::vector<std::string>{"new one", "older"}));
    }
}

// An archive extracted into its own folder may hold an entry of its own
// name: that entry fails with its reason, the archive stays whole, and the
// other entries are written.
TEST(ExtractFolder, TheArchiveBeingReadIsNeverReplaced) {
    TempFolder dir;
    fs::create_directories(dir / "pak");
    fs::create_directories(dir / "zip");
    auto pak = OpenPakFixture(dir / "pak/game.pak", {{"game.pak", "an entry"}, {"other.txt", "other"}});
    auto zip = PakAndZip::OpenZip(dir / "zip/game.zip", {{"game.zip", "an entry"}, {"other.txt", "other"}});
    ASSERT_TRUE(zip.ok());
    for (const OpenArchive* a : {&pak, &zip.archive()}) {
        const fs::path archive(a->ArchivePath);
        const std::string before = ReadFileBytes(archive);
        for (bool selection : {false, true}) {
            SCOPED_TRACE(a->FormatTag + (selection ? " selection" : " folder"));
            fs::remove(archive.parent_path() / "other.txt");
            NullProgress progress;
            auto s = selection ? ExtractSelection(*a, AllRows(*a), archive.parent_path(), progress)
                               : ExtractFolder(*a, "", archive.parent_path(), 0, progress);
            EXPECT_EQ(s.files, 1u);
            EXPECT_EQ(s.failed, 1u);
            ASSERT_EQ(s.refusals.size(), 1u);
            EXPECT_EQ(s.refusals[0].rfind(archive.filename().string() + ": ", 0), 0u) << s.refusals[0];
            EXPECT_NE(s.refusals[0].find(GetLanguageText("EXTARC")), std::string::npos) << s.refusals[0];
            EXPECT_EQ(ReadFileBytes(archive), before);
            EXPECT_EQ(ReadFileBytes(archive.parent_path() / "other.txt"), "other");
        }
    }
}

// A format of two files is opened by its index, which is protected as well
// as the data file the run reads.
TEST(ExtractFolder, TheIndexOfATwoFileArchiveIsNeverReplaced) {
    TempFolder dir;
    cvc::testkit::RfhIndex({{"SOUND.RFH", 0, 4}, {"other.txt", 4, 5}}).Save(dir / "SOUND.RFH");
    cvc::testkit::WriteFileBytes(dir / "SOUND.RFD", "abcdother");
    const std::string index = ReadFileBytes(dir / "SOUND.RFH");
    NullProgress own;
    auto opened = cvc::drivers::FindDriver("OpenRFH_RFD")(cvc::drivers::OpenRequest{dir / "SOUND.RFH", &own, nullptr});
    ASSERT_TRUE(opened.ok());
    const OpenArchive& a = opened.archive();
    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection" : "folder");
        fs::remove(dir / "other.txt");
        NullProgress progress;
        auto s = selection ? ExtractSelection(a, AllRows(a), dir.Path(), progress)
                           : ExtractFolder(a, "", dir.Path(), 0, progress);
        EXPECT_EQ(s.files, 1u);
        ASSERT_EQ(s.refusals.size(), 1u);
        EXPECT_EQ(s.refusals[0].rfind("SOUND.RFH: ", 0), 0u) << s.refusals[0];
        EXPECT_NE(s.refusals[0].find(GetLanguageText("EXTARC")), std::string::npos) << s.refusals[0];
        EXPECT_EQ(ReadFileBytes(dir / "SOUND.RFH"), index);
        EXPECT_EQ(ReadFileBytes(dir / "other.txt"), "other");
    }
}

// A file without write permission in the target is refused as when one
// entry is saved over it: counted as failed with the reason, left as it
// was, and the run goes on.
TEST(ExtractFolder, WriteProtectedFilesAreRefused) {
    TempFolder dir;
    PakAndZip both(dir.Path(), {{"free.txt", "new"}, {"locked.txt", "new"}});
    ASSERT_TRUE(both.zip.ok());
    for (const OpenArchive* a : {&both.pak, &both.zip.archive()}) {
        for (bool selection : {false, true}) {
            SCOPED_TRACE(a->FormatTag + (selection ? " selection" : " folder"));
            TempFolder out;
            cvc::testkit::WriteFileBytes(out / "free.txt", "older");
            cvc::testkit::WriteFileBytes(out / "locked.txt", "older");
            fs::permissions(out / "locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            NullProgress progress;
            auto s = selection ? ExtractSelection(*a, AllRows(*a), out.Path(), progress)
                               : ExtractFolder(*a, "", out.Path(), 0, progress);
            EXPECT_EQ(s.files, 1u);
            EXPECT_EQ(s.failed, 1u);
            // Root is refused by the program itself, another user by the system.
            const auto& lines = ::geteuid() == 0 ? s.refusals : s.failures;
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("locked.txt: ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(cvc::testkit::WriteProtectedReason(GetLanguageText("EXTRDO"))), std::string::npos)
                << lines[0];
            EXPECT_EQ(ReadFileBytes(out / "locked.txt"), "older");
            EXPECT_EQ(fs::status(out / "locked.txt").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            EXPECT_EQ(ReadFileBytes(out / "free.txt"), "new");
        }
    }
}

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

using namespace cvc::browser;
using cvc::foundation::BinaryFile;
using cvc::foundation::GetLanguageText;
using cvc::foundation::NullProgress;
using cvc::testkit::OpenPakFixture;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string Bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// Every regular file below `root`, relative, with "/" between levels.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// The same entries in a PAK archive (copied out by range) and in a ZIP
// archive (expanded by the library), both open.
struct PakAndZip {
    OpenArchive pak;
    cvc::drivers::OpenOutcome zip;
    PakAndZip(const fs::path& dir, const std::vector<cvc::testkit::PakItem>& items)
        : pak(OpenPakFixture(dir / "a.pak", items)), zip(OpenZip(dir / "a.zip", items)) {}
    static cvc::drivers::OpenOutcome OpenZip(const fs::path& path, const std::vector<cvc::testkit::PakItem>& items) {
        std::vector<cvc::testkit::ZipItem> zipItems;
        for (const auto& item : items) zipItems.emplace_back(item.name, item.bytes);
        cvc::testkit::WriteZip(path, zipItems);
        NullProgress quiet;
        return cvc::drivers::OpenZIP({path, &quiet, nullptr});
    }
};

std::vector<SelectionRow> AllRows(const OpenArchive& a) {
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, true});
    return rows;
}

std::string LastExtract() {
    return cvc::foundation::ReadUserKey(cvc::foundation::SettingsPath("\\Paths"), "LastExtract", "<none>");
}

}  // namespace

TEST(ExtractToFile, PiecesAroundTheBufferLength) {
    TempFolder dir;
    const std::string data = Bytes(100, 3);
    cvc::testkit::WriteFileBytes(dir / "src", data);
    auto source = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    ASSERT_TRUE(source.ok());
    // With a buffer of 16: one piece, one piece plus one byte, an exact
    // multiple, and nothing at all.
    for (std::int64_t length : {16, 17, 48, 1, 0}) {
        auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
        RecordingProgress progress;
        EXPECT_TRUE(ExtractToFile(*source, *target, 5, length, &progress, 16).ok()) << length;
        target->Close();
        EXPECT_EQ(ReadFileBytes(dir / "dst"), data.substr(5, static_cast<std::size_t>(length))) << length;
        EXPECT_EQ(progress.drawn.back(), 100);
    }
    // Without progress the bar is not touched.
    auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    EXPECT_TRUE(ExtractToFile(*source, *target, 0, 40, nullptr, 16).ok());
}

TEST(ExtractToFile, ShortSourceWritesNothing) {
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "src", Bytes(50, 1));
    auto source = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    auto s = ExtractToFile(*source, *target, 40, 20, nullptr, 4);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(target->Size(), 0);
}

TEST(ExtractEntryToPath, FailedCopiesLeaveWhatWasThere) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"good.txt", "hello"}, {"big.bin", Bytes(4000, 9)}, {"short.bin", "xy"}});
    // An entry that reaches past the end of the archive file.
    for (auto& e : a.entries)
        if (e.Name == "short.bin") e.Size = 1 << 20;
    std::size_t shortIndex = 0, bigIndex = 0, goodIndex = 0;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].Name == "short.bin") shortIndex = i;
        if (a.entries[i].Name == "big.bin") bigIndex = i;
        if (a.entries[i].Name == "good.txt") goodIndex = i;
    }
    fs::create_directories(dir / "out");
    cvc::testkit::WriteFileBytes(dir / "out/short.bin", "an older file in the way");
    EXPECT_FALSE(ExtractEntryToPath(a, shortIndex, dir / "out/short.bin").ok());
    EXPECT_EQ(ReadFileBytes(dir / "out/short.bin"), "an older file in the way");

    // A longer file in the way is replaced, not overwritten in place.
    cvc::testkit::WriteFileBytes(dir / "out/good.txt", "a much longer older content");
    EXPECT_TRUE(ExtractEntryToPath(a, goodIndex, dir / "out/good.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "out/good.txt"), "hello");

    // A full disk, as a file size limit: the write fails and the partial file goes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    auto full = ExtractEntryToPath(a, bigIndex, dir / "out/big.bin", nullptr, 512);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(fs::exists(dir / "out/big.bin"));
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"good.txt", "short.bin"}));
}

TEST(ExtractFolder, PrefixSubFoldersAndRawNames) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"maps/e1m1.bsp", "E1M1"},
                                            {"maps/sub/x.bsp", "X"},
                                            {"mapsx/a.txt", "no"},
                                            {"maps", "no"},
                                            {"readme", "R"},
                                            {"data.dir/readme", "D"},
                                            {"empty.txt", ""}});
    fs::create_directories(dir / "out");
    cvc::testkit::WriteFileBytes(dir / "out/e1m1.bsp", "an older and longer file");
    RecordingProgress progress;
    std::vector<std::pair<std::string, std::string>> panels;
    auto s = ExtractFolder(a, "maps", dir / "out", 0, progress,
                           [&](const std::string& nb, const std::string& t) { panels.emplace_back(nb, t); });
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"e1m1.bsp", "sub/x.bsp"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/e1m1.bsp"), "E1M1");
    EXPECT_EQ(s.files, 2u);
    EXPECT_EQ(s.bytes, 5);
    EXPECT_EQ(progress.phases, "E-");
    // The bar counts the table from the folder's first entry to its end.
    EXPECT_EQ(progress.drawn, (std::vector<int>{0, 25, 50, 100}));
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].first, GetLanguageText("EXT003") + " e1m1.bsp");
    EXPECT_EQ(panels[0].second.rfind("4 " + GetLanguageText("STAT20") + " (" + GetLanguageText("EXT004") + " ", 0), 0u);

    // The whole archive, byte for byte, with ".raw" only where no "." stands anywhere.
    TempFolder all;
    auto whole = ExtractFolder(a, "", all.Path(), 0, progress);
    EXPECT_EQ(FilesBelow(all.Path()), (std::vector<std::string>{"data.dir/readme", "empty.txt", "maps.raw",
                                                                "maps/e1m1.bsp", "maps/sub/x.bsp", "mapsx/a.txt",
                                                                "readme.raw"}));
    EXPECT_EQ(ReadFileBytes(all / "maps/sub/x.bsp"), "X");
    EXPECT_EQ(ReadFileBytes(all / "empty.txt"), "");
    EXPECT_EQ(whole.files, 7u);
    auto box = SummaryMessage(whole);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind(GetLanguageText("EXT001") + "\r\n\r\n7 " + GetLanguageText("STAT10"), 0), 0u);
    EXPECT_EQ(box->title, "Corvid Cratemax v" + cvc::foundation::GetVersion() + " - " + GetLanguageText("EXT000"));

    // A prefix with no entries below it: nothing written, no box.
    TempFolder none;
    auto empty = ExtractFolder(a, "nothing/here", none.Path(), 0, progress);
    EXPECT_TRUE(FilesBelow(none.Path()).empty());
    EXPECT_FALSE(SummaryMessage(empty));
}

TEST(ExtractFolder, HostileNamesStayInsideTheTarget) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"../../x", "1"},
                                            {"/etc/x", "2"},
                                            {"a/../../b", "3"},
                                            {"C:\\x", "4"},
                                            {"maps/..", "5"},
                                            {"..", "6"},
                                            {"../x", "7"},
                                            {"linked/in.txt", "8"}});
    // The target lies two levels down so that "../../x" would reach the
    // sentinel, and holds a link to it, which is never followed.
    fs::create_directories(dir / "sentinel");
    fs::create_directories(dir / "box/target");
    fs::create_directory_symlink(dir / "sentinel", dir / "box/target/linked");
    NullProgress progress;
    auto s = ExtractFolder(a, "", dir / "box/target", 0, progress);
    EXPECT_EQ(s.files, 7u);
    EXPECT_EQ(s.failed, 1u);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].rfind("linked/in.txt: ", 0), 0u) << s.failures[0];
    EXPECT_NE(s.failures[0].find("symbolic link"), std::string::npos) << s.failures[0];
    EXPECT_TRUE(FilesBelow(dir / "sentinel").empty());
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "box/x"));
    auto written = FilesBelow(dir / "box");
    ASSERT_EQ(written.size(), 7u);
    // Names with a "." anywhere keep their form; the others get ".raw". ".."
    // reduces to nothing and gets a generated name.
    std::vector<std::string> named(written.begin(), written.end());
    named.erase(std::remove_if(named.begin(), named.end(),
                               [](const std::string& f) { return f.rfind("target/entry-", 0) == 0; }),
                named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"target/a/b", "target/etc/x.raw", "target/maps", "target/x",
                                               "target/x (2)", "target/x.raw"}));
    // "../../x" and "../x" both reduce to x: the later one is numbered and
    // the summary says so, as it names the one whose drive letter went.
    ASSERT_EQ(s.renamed.size(), 2u);
    EXPECT_NE(cvc::foundation::MessageItems(*SummaryMessage(s)).find("x -> x (2)"), std::string::npos);
    EXPECT_NE(cvc::foundation::MessageItems(*SummaryMessage(s)).find("C:/x.raw -> x.raw"), std::string::npos);
    // A run with a failed entry says so in its first line.
    EXPECT_EQ(SummaryMessage(s)->text.rfind("Des entrées n'ont pas pu être extraites.\r\n", 0), 0u);
}

TEST(ExtractFolder, StopAfterTheSecondEntry) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
    RecordingProgress progress;
    progress.stop = true;  // a stale flag from before the run is cleared
    progress.stopAfterYields = 2;
    auto s = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(s.stopped);
    EXPECT_FALSE(progress.stop);
    auto box = SummaryMessage(s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind(GetLanguageText("EXT005") + "\r\n\r\n2 ", 0), 0u);

    // A stop with nothing written shows EXT005 alone.
    ExtractSummary nothing;
    nothing.stopped = true;
    EXPECT_EQ(SummaryMessage(nothing)->text, GetLanguageText("EXT005"));
}

TEST(ExtractFolder, FailuresAreCountedNotHidden) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"ok.txt", "fine"}, {"past.bin", "xx"}});
    for (auto& e : a.entries)
        if (e.Name == "past.bin") e.Size = 999;
    NullProgress progress;
    auto s = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_FALSE(fs::exists(dir / "out/past.bin"));
    auto box = SummaryMessage(s);
    EXPECT_EQ(box->text.find(GetLanguageText("EXT001")), std::string::npos);
    EXPECT_NE(cvc::foundation::MessageItems(*box).find("past.bin"), std::string::npos);
}

// Blank names get a generated name, never the hidden ".raw"; in a folder too.
TEST(ExtractFolder, BlankNamesGetAGeneratedName) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"", "1"}, {"   ", "2"}, {"maps/", "3"}, {"maps/x", "4"}});
    NullProgress progress;
    auto generated = [](const std::string& f) {
        const auto cut = f.rfind('/');
        const std::string file = cut == std::string::npos ? f : f.substr(cut + 1);
        return file.rfind("entry-", 0) == 0 && file.size() > 10 && file.substr(file.size() - 4) == ".raw";
    };
    auto s = ExtractFolder(a, "", dir / "all", 0, progress);
    EXPECT_EQ(s.files, 4u);
    auto all = FilesBelow(dir / "all");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), generated), 3) << ::testing::PrintToString(all);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& f) { return f.rfind("maps/entry-", 0) == 0; }), 1);
    EXPECT_NE(std::find(all.begin(), all.end(), "maps/x.raw"), all.end());

    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, true});
    ExtractSelection(a, rows, dir / "sel", progress);
    auto sel = FilesBelow(dir / "sel");
    ASSERT_EQ(sel.size(), 4u);
    EXPECT_EQ(std::count_if(sel.begin(), sel.end(), generated), 3) << ::testing::PrintToString(sel);
}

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

// The box that ends a run says where its files went, in the user's language,
// and names no folder when nothing went there.
TEST(ExtractFolder, TheSummaryNamesTheTargetFolder) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"a.txt", "1"}, {"past.bin", "xx"}});
    auto broken = a;
    for (auto& e : broken.entries) e.Size = 999;
    auto halfBroken = a;
    for (auto& e : halfBroken.entries)
        if (e.Name == "past.bin") e.Size = 999;
    const fs::path target = dir / "out/";
    struct Case {
        const char* what;
        const OpenArchive* archive;
        const char* headline;
        bool named;
    } cases[] = {
        {"all written", &a, "EXT001", true},
        {"one failed", &halfBroken, "EXT950", true},
        {"none written", &broken, "EXT952", false},
    };
    for (bool english : {false, true}) {
        std::unique_ptr<cvc::testkit::EnglishLanguage> language;
        if (english) language = std::make_unique<cvc::testkit::EnglishLanguage>();
        if (english && !language->loaded()) GTEST_SKIP() << "the English language file was not built";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (english ? " in English" : " in French"));
            NullProgress progress;
            const auto box = SummaryMessage(ExtractFolder(*c.archive, "", target, 0, progress));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text.rfind(GetLanguageText(c.headline) + "\r\n", 0), 0u) << box->text;
            const std::string where = "\r\n\r\n" + GetLanguageText("EXTDIR") + "\r\n" + target.string();
            EXPECT_EQ(box->text.find(where) != std::string::npos, c.named) << box->text;
            EXPECT_EQ(box->text.find(target.string()) != std::string::npos, c.named) << box->text;
        }
        const std::string label = GetLanguageText("EXTDIR");
        EXPECT_EQ(label.find("Undefined"), std::string::npos);
        EXPECT_EQ(cvc::testkit::ForeignTexts(label), std::vector<std::string>{}) << label;
    }
}

// The box lists the entries that were not written under two headings: the
// reasons the system gave (with its error number) under the system's, the
// program's own (no password given, a method it does not decode) under a
// heading that says they are the program's. A run that wrote nothing says so
// in its headline. Real runs: the system refuses a name part longer than it
// keeps; the program refuses an encrypted entry when no password is given.
TEST(ExtractFolder, TheSummaryListsTheSystemsReasonsApartFromTheProgramsOwn) {
    TempFolder dir;
    const std::string tooLong = std::string(300, 'n') + ".txt";
    cvc::testkit::WriteZip(dir / "mixed.zip", {{"ok.txt", "fine"},
                                               {tooLong, "long"},
                                               {"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    for (const bool english : {false, true}) {
        std::optional<cvc::testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        const std::string system = GetLanguageText("EXTFLS");
        const std::string own = GetLanguageText("EXTOWN");
        const std::string skipped = GetLanguageText("ZIP911");
        struct Case {
            const char* zip;
            const char* headline;
            std::vector<std::string> items;  // "*" stands for any one line
        } cases[] = {
            {"mixed.zip", "EXT950", {system, "*", "", own, "secret.txt: " + skipped}},
            {"locked.zip", "EXT952", {own, "secret.txt: " + skipped}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.zip) + (english ? " in English" : " in French"));
            RecordingProgress progress;
            RecordingPrompter prompter;
            prompter.passwords = {std::string("")};
            auto opened = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{dir / c.zip, &progress, nullptr});
            ASSERT_TRUE(opened.ok());
            const fs::path target = dir / (std::string(c.zip) + (english ? ".en" : ".fr"));
            const auto summary = ExtractFolder(opened.archive(), "", target, 0, progress, {}, &prompter);
            const auto box = SummaryMessage(summary);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text.rfind(GetLanguageText(c.headline) + "\r\n", 0), 0u) << box->text;
            ASSERT_EQ(box->items.size(), c.items.size()) << ::testing::PrintToString(box->items);
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                if (c.items[i] != "*") {
                    EXPECT_EQ(box->items[i], c.items[i]) << i;
                }
            }
            if (c.items[1] == "*") {
                EXPECT_EQ(box->items[1].rfind(tooLong + ": ", 0), 0u) << box->items[1];
                EXPECT_NE(box->items[1].find(std::strerror(ENAMETOOLONG)), std::string::npos) << box->items[1];
            }
            for (const auto& line : box->items)
                EXPECT_EQ(cvc::testkit::ForeignTexts(line), std::vector<std::string>{}) << line;
        }
    }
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

TEST(ExtractSelection, SideBySideNumberedAndProgress) {
    TempFolder dir;
    std::vector<cvc::testkit::PakItem> items;
    for (int i = 0; i < 100; ++i) items.push_back({"f" + std::to_string(100 + i) + ".dat", std::to_string(i)});
    items.push_back({"one/same.txt", "first"});
    items.push_back({"two/same.txt", "second"});
    items.push_back({"deep/readme", "R"});
    auto a = OpenPakFixture(dir / "a.pak", items);
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, false});
    // Ten rows among the first hundred, from the first on.
    for (std::size_t i = 0; i < 100; i += 10) rows[i].selected = true;
    RecordingProgress progress;
    ExtractSelection(a, std::vector<SelectionRow>(rows.begin(), rows.begin() + 100), dir / "ten", progress);
    EXPECT_EQ(FilesBelow(dir / "ten").size(), 10u);
    EXPECT_NE(std::find(progress.drawn.begin(), progress.drawn.end(), 10), progress.drawn.end());

    std::vector<SelectionRow> picked;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const auto& n = a.entries[i].Name;
        if (n == "one/same.txt" || n == "two/same.txt" || n == "deep/readme") picked.push_back({i, true});
    }
    auto s = ExtractSelection(a, picked, dir / "sel", progress);
    EXPECT_EQ(FilesBelow(dir / "sel"), (std::vector<std::string>{"readme.raw", "same (2).txt", "same.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "sel/same.txt"), "first");
    EXPECT_EQ(ReadFileBytes(dir / "sel/same (2).txt"), "second");
    EXPECT_EQ(s.renamed, (std::vector<std::string>{"same.txt -> same (2).txt"}));
}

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

TEST(RemainingTime, Text) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{59, "00:00:59"}, {90, "00:01:30"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {0, "00:00:00"},
                 {100 * 3600 + 61, "00:01:01"}};
    for (const auto& c : cases) EXPECT_EQ(RemainingTimeText(c.seconds), c.text) << c.seconds;
    // The first of 100 positions at 0 s: nothing to go yet; 10 of 100 after 5 s: 91 positions of 0.5 s.
    EXPECT_EQ(RemainingSeconds(100, 1, 0.0), 0);
    EXPECT_EQ(RemainingSeconds(100, 10, 5.0), 46);
}

TEST(ChooseTargetFolder, CancelKeepsLastExtractAndChoiceIsStored) {
    TempFolder dir;
    const auto paths = cvc::foundation::SettingsPath("\\Paths");
    cvc::foundation::WriteUserKey(paths, "LastExtract", "/keep/me/");
    RecordingPrompter prompter;
    EXPECT_FALSE(ChooseTargetFolder(prompter, "/x/a.pak", false));
    EXPECT_EQ(LastExtract(), "/keep/me/");

    prompter.files.push_back(dir.Path());
    auto chosen = ChooseTargetFolder(prompter, "/x/a.pak", true);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->string(), dir.Path().string() + "/");
    EXPECT_EQ(LastExtract(), dir.Path().string() + "/");
    EXPECT_EQ(ChooserStartFolder(LastExtract()), dir.Path());
    EXPECT_EQ(ChooserStartFolder((dir / "a.pak").string()), dir.Path());
    EXPECT_EQ(ChooserStartFolder("/no/such/folder/"), fs::path());
}

TEST(SingleEntry, ProposedNames) {
    struct Case {
        const char* listed;
        const char* tag;
        std::int32_t lump;
        const char* proposed;
    } cases[] = {{"a?b", "PACK", 0, "a_b.raw"},      {"readme.txt", "PACK", 0, "readme.txt"},
                 {"wall", "WAD2", 0x44, "wall.mip"}, {"wall", "WAD2", 0x43, "wall.raw"},
                 {"wall", "WAD3", 0x44, "wall.raw"}, {"", "PACK", 0, ".raw"},
                 {"x*y  ", "PACK", 0, "x_y.raw"}};
    for (const auto& c : cases) EXPECT_EQ(ProposedFileName(c.listed, c.tag, c.lump), c.proposed) << c.listed;
}

TEST(SingleEntry, SavesCancelsAndRecordsLastExtract) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"maps/e1m1.bsp", "BSP"}, {"zero.txt", ""}});
    const auto paths = cvc::foundation::SettingsPath("\\Paths");
    cvc::foundation::WriteUserKey(paths, "LastExtract", "/keep/me/");
    RecordingPrompter prompter;
    NullProgress progress;
    auto cancelled = ExtractSingleEntry(a, 0, prompter, progress);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_FALSE(cancelled.value());
    EXPECT_EQ(LastExtract(), "/keep/me/");

    cvc::testkit::WriteFileBytes(dir / "saved.bsp", "longer old content");
    prompter.files.push_back(dir / "saved.bsp");
    auto saved = ExtractSingleEntry(a, 0, prompter, progress);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(ReadFileBytes(dir / "saved.bsp"), "BSP");
    EXPECT_EQ(LastExtract(), (dir / "saved.bsp").string());

    // Without an entry there is nothing to write: no dialog, and a file of
    // the name it would propose keeps its bytes.
    cvc::testkit::WriteFileBytes(dir / ".raw", "the user's own file");
    prompter.files.push_back(dir / ".raw");
    for (std::optional<std::size_t> none : {std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
        auto nothing = ExtractSingleEntry(a, none, prompter, progress);
        ASSERT_FALSE(nothing.ok());
        EXPECT_EQ(nothing.error().key, "EXTNOE");
    }
    EXPECT_EQ(prompter.files.size(), 1u) << "a save dialog was shown";
    EXPECT_EQ(ReadFileBytes(dir / ".raw"), "the user's own file");
    EXPECT_EQ(LastExtract(), (dir / "saved.bsp").string());
}

// With "start in the last folder used" on, the save dialog opens in the
// folder that holds the file saved last (which LastExtract names), or in
// the folder a folder extraction stored there.
TEST(SingleEntry, TheDialogStartsInTheFolderOfTheLastFileSaved) {
    TempFolder dir;
    fs::create_directories(dir / "out");
    auto a = OpenPakFixture(dir / "a.pak", {{"a.wav", "W"}});
    struct Starts : RecordingPrompter {
        std::vector<fs::path> starts;
        std::optional<fs::path> SaveFile(const cvc::foundation::FileDialogRequest& r) override {
            starts.push_back(r.startFolder);
            return RecordingPrompter::SaveFile(r);
        }
    } prompter;
    NullProgress progress;
    const auto paths = cvc::foundation::SettingsPath("\\Paths");
    cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "LastDir", "1");
    const auto folderText = [](const fs::path& p) {
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    prompter.files.push_back(dir / "out" / "a.wav");
    ASSERT_TRUE(ExtractSingleEntry(a, 0, prompter, progress).ok());
    ASSERT_EQ(LastExtract(), (dir / "out" / "a.wav").string());
    const std::string out = (dir / "out").string();
    for (const std::string& stored : {out + "/a.wav", out + "/gone.wav", out + "/"}) {
        cvc::foundation::WriteUserKey(paths, "LastExtract", stored);
        prompter.starts.clear();
        ASSERT_TRUE(ExtractSingleEntry(a, 0, prompter, progress).ok());  // cancelled
        ASSERT_EQ(prompter.starts.size(), 1u);
        EXPECT_EQ(folderText(prompter.starts[0]), out) << stored;
    }
}

// A single-entry extraction that fails, or that may not replace the chosen
// file, leaves that file as it was and nothing beside it.
TEST(SingleEntry, AFailureLeavesTheChosenFileAsItWas) {
    TempFolder dir;
    auto pak = OpenPakFixture(dir / "a.pak", {{"good.txt", "new bytes"}, {"big.bin", Bytes(4000, 9)}, {"cut.bin", "xy"}});
    for (auto& e : pak.entries)
        if (e.Name == "cut.bin") e.Size = 1 << 20;
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    NullProgress quiet;
    auto zip = cvc::drivers::OpenZIP({dir / "locked.zip", &quiet, nullptr});
    ASSERT_TRUE(zip.ok());
    auto indexOf = [](const OpenArchive& a, const std::string& name) {
        for (std::size_t i = 0; i < a.entries.size(); ++i)
            if (a.entries[i].Name == name) return i;
        return a.entries.size();
    };
    struct Case {
        const char* what;
        const OpenArchive* archive;
        const char* entry;
        fs::perms mode = fs::perms(0644);
        bool fullDisk = false;
        bool namesTheFile = false;  // the message names the chosen file
    } cases[] = {
        {"damaged entry", &pak, "cut.bin"},
        {"refused password", &zip.archive(), "secret.txt"},
        {"full disk", &pak, "big.bin", fs::perms(0644), true, true},
        {"write-protected file", &pak, "good.txt", fs::perms(0444), false, true},
    };
    std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        const fs::path folder = dir / c.what;
        const fs::path chosen = folder / "chosen";
        fs::create_directories(folder);
        cvc::testkit::WriteFileBytes(chosen, "the user's own file");
        fs::permissions(chosen, c.mode);
        RecordingPrompter prompter;
        prompter.files.push_back(chosen);
        prompter.passwords.push_back(std::nullopt);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.fullDisk) {
            rlimit small = old;
            small.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        auto done = ExtractSingleEntry(*c.archive, indexOf(*c.archive, c.entry), prompter, quiet);
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_FALSE(done.ok()) << c.what;
        EXPECT_EQ(ReadFileBytes(chosen), "the user's own file") << c.what;
        EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{"chosen"}) << c.what;
        if (c.namesTheFile) {
            EXPECT_NE(done.error().detail.find(chosen.string()), std::string::npos) << done.error().detail;
        }
    }
}

TEST(ExtractDispatch, ZipEntriesGoThroughTheLibrary) {
    TempFolder dir;
    {
        int err = 0;
        zip_t* za = zip_open((dir / "a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        const std::pair<const char*, const char*> items[] = {
            {"maps/e1m1.bsp", "BSP"}, {"maps/sub/x.bsp", "XX"}, {"readme.txt", "read me"}};
        for (const auto& [name, data] : items)
            zip_file_add(za, name, zip_source_buffer(za, data, std::strlen(data), 0), ZIP_FL_ENC_RAW);
        ASSERT_EQ(zip_close(za), 0);
    }
    NullProgress progress;
    auto opened = cvc::drivers::OpenZIP({dir / "a.zip", &progress, nullptr});
    ASSERT_TRUE(opened.ok());
    auto& a = opened.archive();
    std::size_t readme = 0;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].Name == "readme.txt") readme = i;
    ASSERT_TRUE(ExtractEntryToPath(a, readme, dir / "one.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "one.txt"), "read me");

    auto s = ExtractFolder(a, "maps", dir / "out", 0, progress);
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"e1m1.bsp", "sub/x.bsp"}));
    EXPECT_EQ(s.files, 2u);
    EXPECT_EQ(s.bytes, 5);
}

TEST(ExtractDispatch, DriverEntriesAndEntriesInMemory) {
    TempFolder dir;
    // An MTF archive's entries go through its driver's copy; a stored block
    // comes out as it is.
    auto a = OpenPakFixture(dir / "a.mtf", {{"data\\one.txt", "stored bytes"}});
    a.FormatTag = "MTF";
    a.source = cvc::drivers::MtfEntrySource();
    ASSERT_TRUE(ExtractEntryToPath(a, 0, dir / "one.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "one.txt"), "stored bytes");
    auto inMemory = ReadEntryBytes(a, 0, 1000);
    ASSERT_TRUE(inMemory.ok());
    EXPECT_EQ(inMemory.value(), "stored bytes");
    EXPECT_FALSE(ReadEntryBytes(a, 0, 5).ok());

    a.source = nullptr;
    EXPECT_EQ(ReadEntryBytes(a, 0, 1000).value(), "stored bytes");
    a.entries[0].Size = 1 << 20;
    EXPECT_FALSE(ReadEntryBytes(a, 0, 1 << 21).ok());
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

// What extraction keeps of a file beside its bytes (modes, times, the
// archive's own folders), what it leaves alone (--keep), and the names it
// tells when the file went under another one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <ctime>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/pak_fixture.h"

using namespace cvc::browser;
using cvc::foundation::NullProgress;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

struct Stamped {
    const char* name;
    std::uint32_t mode;  // as a Unix host stores it, type bits included; 0: a DOS host
    std::time_t mtime;
};

// An archive of a Unix host as libzip writes it: the mode in the external
// attributes, the time as DOS date and time.
cvc::drivers::OpenOutcome UnixZip(const fs::path& path, const std::vector<Stamped>& items) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (const Stamped& item : items) {
        const std::string name = item.name;
        const zip_int64_t idx =
            name.back() == '/' ? zip_dir_add(za, item.name, ZIP_FL_ENC_RAW)
                               : zip_file_add(za, item.name, zip_source_buffer(za, item.name, name.size(), 0),
                                              ZIP_FL_ENC_RAW);
        EXPECT_GE(idx, 0) << name;
        const auto i = static_cast<zip_uint64_t>(idx);
        if (item.mode != 0) EXPECT_EQ(zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, item.mode << 16), 0);
        else EXPECT_EQ(zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0), 0);
        EXPECT_EQ(zip_file_set_mtime(za, i, item.mtime, 0), 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    NullProgress quiet;
    return cvc::drivers::OpenZIP({path, &quiet, nullptr});
}

// A local time on an even second, as DOS stores it.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

struct stat Stat(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

// Files keep the permission bits of a Unix host less the umask, never
// setuid, setgid or sticky, and their time; folders take theirs after their
// files (a folder that keeps its owner out takes none later), and an empty
// folder of the archive is made. The whole archive, one folder, the chosen
// entries and the selection alike.
TEST(ExtractStamps, ModesTimesAndFoldersOfAUnixHost) {
    TempFolder dir;
    const std::time_t old = LocalTime(2001, 2, 3, 4, 5, 6);
    const std::time_t older = LocalTime(1999, 12, 31, 23, 58, 2);
    auto zip = UnixZip(dir / "unix.zip", {{"private.txt", 0100600, old},
                                          {"bin/", 040500, older},
                                          {"bin/tool", 0106755, old},
                                          {"bin/sticky.txt", 0101644, old},
                                          {"empty/", 040750, older},
                                          {"empty/inner/", 040700, older},
                                          {"dos.txt", 0, old}});
    ASSERT_TRUE(zip.ok());
    const OpenArchive& a = zip.archive();
    const mode_t mask = CurrentUmask();
    auto perms = [](const fs::path& p) { return Stat(p).st_mode & 07777; };
    NullProgress progress;

    TempFolder whole;
    const auto s = ExtractFolder(a, "", whole.Path(), 0, progress);
    EXPECT_EQ(s.files, 4u);
    EXPECT_EQ(s.failed, 0u) << ::testing::PrintToString(s.refusals);
    EXPECT_EQ(perms(whole / "private.txt"), 0600u & ~mask);
    EXPECT_EQ(perms(whole / "bin/tool"), 0755u & ~mask);
    EXPECT_EQ(perms(whole / "bin/sticky.txt"), 0644u & ~mask);
    EXPECT_EQ(perms(whole / "bin"), 0500u & ~mask);
    EXPECT_EQ(perms(whole / "empty"), 0750u & ~mask);
    EXPECT_EQ(perms(whole / "empty/inner"), 0700u & ~mask);
    // A file of another host comes out as new files do.
    EXPECT_EQ(perms(whole / "dos.txt"), 0666u & ~mask);
    for (const char* file : {"private.txt", "bin/tool", "dos.txt"}) EXPECT_EQ(Stat(whole / file).st_mtime, old) << file;
    for (const char* folder : {"bin", "empty", "empty/inner"}) EXPECT_EQ(Stat(whole / folder).st_mtime, older) << folder;
    ::chmod((whole / "bin").c_str(), 0700);

    // One folder: what lies below it, its own folders included.
    TempFolder below;
    ExtractFolder(a, "empty", below.Path(), 0, progress);
    EXPECT_TRUE(fs::is_directory(below / "inner"));
    EXPECT_EQ(perms(below / "inner"), 0700u & ~mask);
    EXPECT_FALSE(fs::exists(below / "private.txt"));

    // The chosen entries and the side-by-side selection keep the files' modes too.
    std::vector<std::size_t> chosen;
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].Name == "private.txt") chosen.push_back(i);
        rows.push_back({i, a.entries[i].Name == "bin/tool"});
    }
    TempFolder entries, selection;
    ExtractEntries(a, chosen, entries.Path(), progress);
    EXPECT_EQ(perms(entries / "private.txt"), 0600u & ~mask);
    EXPECT_FALSE(fs::exists(entries / "empty"));
    ExtractSelection(a, rows, selection.Path(), progress);
    EXPECT_EQ(perms(selection / "tool.raw"), 0755u & ~mask);
    EXPECT_EQ(Stat(selection / "tool.raw").st_mtime, old);
}

// The copies that a drag out of the window and its "open with" make keep
// them as extraction does; a read-only copy made earlier gives way to the
// next one.
TEST(ExtractStamps, CopiesForDragOutAndOpenWithKeepModesAndTimes) {
    TempFolder dir;
    const std::time_t old = LocalTime(2001, 2, 3, 4, 5, 6);
    auto zip = UnixZip(dir / "unix.zip", {{"private.txt", 0100600, old},
                                          {"bin/tool", 0100755, old},
                                          {"ro.txt", 0100444, old},
                                          {"dos.txt", 0, old}});
    ASSERT_TRUE(zip.ok());
    const OpenArchive& a = zip.archive();
    const mode_t mask = CurrentUmask();
    auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < a.entries.size(); ++i)
            if (a.entries[i].Name == name) return i;
        ADD_FAILURE() << name;
        return std::size_t{0};
    };
    auto perms = [](const fs::path& p) { return Stat(p).st_mode & 07777; };
    NullProgress progress;

    const std::pair<const char*, mode_t> ones[] = {{"ro.txt", 0444}, {"ro.txt", 0444}, {"dos.txt", 0666}};
    for (const auto& [name, mode] : ones) {
        SCOPED_TRACE(name);
        auto copy = MakeTempCopy(a, index(name), &progress);
        ASSERT_TRUE(copy.ok()) << copy.error().detail;
        EXPECT_EQ(copy.value().filename(), name);
        EXPECT_EQ(perms(copy.value()), mode & ~mask);
        EXPECT_EQ(Stat(copy.value()).st_mtime, old);
    }
    auto copies = MakeTempCopies(a, {index("private.txt"), index("bin/tool")}, progress, nullptr, {});
    ASSERT_TRUE(copies.ok()) << copies.error().detail;
    ASSERT_EQ(copies.value().size(), 2u);
    EXPECT_EQ(perms(copies.value()[0]), 0600u & ~mask);
    EXPECT_EQ(perms(copies.value()[1]), 0755u & ~mask);
    for (const fs::path& copy : copies.value()) EXPECT_EQ(Stat(copy).st_mtime, old) << copy;
}

// A file already there stays as it was when asked, and the summary names
// it; an archive without folder records makes no folder of its own.
TEST(ExtractStamps, KeepLeavesFilesThatAreThere) {
    TempFolder dir;
    auto a = cvc::testkit::OpenPakFixture(dir / "a.pak", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    fs::create_directories(dir / "out");
    cvc::testkit::WriteFileBytes(dir / "out/a.txt", "mine");
    NullProgress progress;
    ExtractOptions keep;
    keep.keepExisting = true;
    const auto s = ExtractFolder(a, "", dir / "out", 0, progress, {}, nullptr, keep);
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "mine");
    EXPECT_EQ(ReadFileBytes(dir / "out/sub/b.txt"), "new b");
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(s.kept, (std::vector<std::string>{"a.txt"}));
    const auto box = SummaryMessage(s);
    ASSERT_TRUE(box);
    EXPECT_NE(cvc::foundation::MessageItems(*box).find(cvc::foundation::GetLanguageText("EXTKPT")), std::string::npos);

    // Everything kept is still a run that did what was asked, and says so.
    const auto again = ExtractFolder(a, "", dir / "out", 0, progress, {}, nullptr, keep);
    EXPECT_EQ(again.files, 0u);
    EXPECT_EQ(again.kept.size(), 2u);
    ASSERT_TRUE(SummaryMessage(again));
}

// A name the sanitizer changed is named as the archive spells it (its
// control characters escaped, so that it cannot forge a line of the list).
TEST(ExtractStamps, NamesChangedOnTheWayAreTold) {
    TempFolder dir;
    auto a = cvc::testkit::OpenPakFixture(
        dir / "a.pak", {{"tab\there.txt", "1"}, {"line\nend.txt", "2"}, {"dir /x.txt", "3"}, {"plain.txt", "4"}});
    NullProgress progress;
    const auto s = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(s.files, 4u);
    std::vector<std::string> renamed = s.renamed;
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(renamed, (std::vector<std::string>{"dir /x.txt -> dir/x.txt", "line\\nend.txt -> line_end.txt",
                                                 "tab\\there.txt -> tab_here.txt"}));
}

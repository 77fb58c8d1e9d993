// unzip's habits as a user of the command line meets them, on archives that
// Info-ZIP's zip writes: modes and times kept, empty folders made, `cat`,
// `test` and `extract --keep`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/run_program.h"
#include "testkit/byte_writer.h"

namespace cvc::consoletest {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;

// The umask that the programs run here inherit, for the while of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

struct stat Stat(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Bytes that are found once in an archive that stores them.
std::string Distinct(char seed, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 131) % 251);
    return s;
}

// A tree with a private file, a program, a setuid program, an empty folder
// and a folder of its own mode, all dated long ago, zipped by Info-ZIP.
struct UnixTree {
    TempFolder folder;
    fs::path zip = folder / "unix.zip";
    fs::path tree = folder / "tree";
    std::time_t when = 981173106;  // 2001-02-03 04:05:06 UTC: an even second, as DOS times are
    bool setuidStored = false;

    explicit UnixTree(const std::vector<std::string>& zipOptions = {}) {
        fs::create_directories(tree / "empty");
        fs::create_directories(tree / "bin");
        WriteFileBytes(tree / "private.txt", Distinct('p', 3000));
        WriteFileBytes(tree / "bin/tool.sh", Distinct('t', 5000));
        WriteFileBytes(tree / "bin/su.sh", Distinct('s', 700));
        ::chmod((tree / "private.txt").c_str(), 0600);
        ::chmod((tree / "bin/tool.sh").c_str(), 0755);
        ::chmod((tree / "bin/su.sh").c_str(), 04755);
        setuidStored = (Stat(tree / "bin/su.sh").st_mode & S_ISUID) != 0;
        ::chmod((tree / "bin").c_str(), 0750);
        ::chmod((tree / "empty").c_str(), 0700);
        for (const char* path : {"private.txt", "bin/tool.sh", "bin/su.sh", "bin", "empty"}) {
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            ::utimensat(AT_FDCWD, (tree / path).c_str(), times, 0);
        }
        std::vector<std::string> argv{"zip", "-q", "-r"};
        argv.insert(argv.end(), zipOptions.begin(), zipOptions.end());
        argv.push_back(zip.string());
        argv.push_back(".");
        const Ran made = RunTool(argv, folder.Path(), tree);
        EXPECT_EQ(made.status, 0) << made.err;
    }
};

// With the extended timestamp (zip's default) and with the DOS time alone
// (-X), as unzip restores them.
TEST(CvcrateExtract, KeepsModesTimesAndEmptyFoldersOfAUnixHost) {
    Umask mask(022);
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-X"}}) {
        SCOPED_TRACE(options.empty() ? "extended timestamp" : "DOS time");
        UnixTree zipped(options);
        const fs::path out = zipped.folder / "out";
        const Ran ran = Cvcrate({"extract", zipped.zip.string(), out.string()}, zipped.folder.Path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "");
        const std::pair<const char*, mode_t> modes[] = {
            {"private.txt", 0600}, {"bin/tool.sh", 0755}, {"bin/su.sh", 0755}, {"bin", 0750}, {"empty", 0700},
        };
        for (const auto& [path, mode] : modes) EXPECT_EQ(Stat(out / path).st_mode & 07777, mode) << path;
        EXPECT_TRUE(zipped.setuidStored);
        EXPECT_TRUE(fs::is_directory(out / "empty"));
        for (const char* path : {"private.txt", "bin/tool.sh", "bin", "empty"})
            EXPECT_EQ(Stat(out / path).st_mtime, zipped.when) << path;
        EXPECT_EQ(ReadFileBytes(out / "bin/tool.sh"), ReadFileBytes(zipped.tree / "bin/tool.sh"));

        // The empty folder alone, asked for by its path.
        const fs::path one = zipped.folder / "one";
        const Ran asked = Cvcrate({"extract", zipped.zip.string(), one.string(), "empty/"}, zipped.folder.Path());
        EXPECT_EQ(asked.status, 0) << asked.err;
        EXPECT_TRUE(fs::is_directory(one / "empty"));
        EXPECT_FALSE(fs::exists(one / "bin"));
    }
}

// The extended timestamp's 32 bits past 2038 (a file of 2040 read as
// signed would come out in 1903), and before 1970, where the writers store
// 1980 as the DOS date.
TEST(CvcrateExtract, KeepsTimesOutsideTheSigned32BitRange) {
    const std::pair<const char*, std::vector<std::string>> writers[] = {
        {"zip", {"zip", "-q", "dates.zip", "new.txt", "old.txt"}},
        {"bsdtar", {"bsdtar", "--format", "zip", "-cf", "dates.zip", "new.txt", "old.txt"}},
    };
    const std::pair<const char*, std::time_t> files[] = {
        {"new.txt", 2209000000},   // 2040-01-01 07:06:40 UTC
        {"old.txt", -302000000},   // 1960-06-08 14:26:40 UTC
    };
    for (const auto& [writer, argv] : writers) {
        SCOPED_TRACE(writer);
        TempFolder folder;
        for (const auto& [name, when] : files) {
            WriteFileBytes(folder / name, name);
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
        }
        const Ran made = RunTool(argv, folder.Path(), folder.Path());
        ASSERT_EQ(made.status, 0) << made.err;
        const Ran ran = Cvcrate({"extract", (folder / "dates.zip").string(), (folder / "out").string()}, folder.Path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        for (const auto& [name, when] : files) EXPECT_EQ(Stat(folder / "out" / name).st_mtime, when) << name;
    }
}

// The entries' bytes and nothing else on standard output, in the list's
// order; a path that matches nothing is one line on standard error and
// exit 1, the others still written.
TEST(CvcrateCat, WritesTheEntriesBytesAndNothingElse) {
    UnixTree zipped;
    const std::string tool = ReadFileBytes(zipped.tree / "bin/tool.sh");
    const std::string su = ReadFileBytes(zipped.tree / "bin/su.sh");
    const std::string mine = ReadFileBytes(zipped.tree / "private.txt");
    const Ran two = Cvcrate({"cat", zipped.zip.string(), "private.txt", "bin/tool.sh"}, zipped.folder.Path());
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.out, tool + mine);

    // A folder's path takes what it holds, each entry once.
    const Ran folder = Cvcrate({"cat", zipped.zip.string(), "bin", "bin/su.sh"}, zipped.folder.Path());
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(folder.out, su + tool);

    const Ran missing = Cvcrate({"cat", zipped.zip.string(), "nothing.txt", "private.txt"}, zipped.folder.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, mine);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    EXPECT_NE(missing.err.find("nothing.txt"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(zipped.folder / "private.txt"));
}

// Every entry read and dropped: a whole archive says nothing and ends 0; a
// flipped data byte fails the entry's CRC, named on one line, exit 1; cat of
// that entry writes none of its bytes.
TEST(CvcrateTest, TellsEachEntryThatIsNotWhole) {
    for (const auto& options : {std::vector<std::string>{"-0"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(options.empty() ? "deflated" : "stored");
        UnixTree zipped(options);
        const Ran whole = Cvcrate({"test", zipped.zip.string()}, zipped.folder.Path());
        EXPECT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(whole.out, "");
        EXPECT_EQ(whole.err, "");

        // A byte in the middle of the private file's data, found through
        // its local header (name and extra field lengths, compressed size).
        std::string bytes = ReadFileBytes(zipped.zip);
        auto u16 = [&](std::size_t p) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[p]) |
                                            static_cast<unsigned char>(bytes[p + 1]) << 8);
        };
        const auto header = bytes.find(std::string("PK\3\4"));
        std::size_t local = header;
        while (local != std::string::npos && bytes.compare(local + 30, 11, "private.txt") != 0)
            local = bytes.find(std::string("PK\3\4"), local + 4);
        ASSERT_NE(local, std::string::npos);
        const std::size_t compressed = u16(local + 18) | u16(local + 20) << 16;
        const std::size_t at = local + 30 + u16(local + 26) + u16(local + 28) + compressed / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        WriteFileBytes(zipped.zip, bytes);
        const Ran damaged = Cvcrate({"test", zipped.zip.string()}, zipped.folder.Path());
        EXPECT_EQ(damaged.status, 1);
        EXPECT_EQ(damaged.out, "");
        EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
        EXPECT_EQ(damaged.err.rfind("cvcrate: " + zipped.zip.string() + ": private.txt: ", 0), 0u) << damaged.err;

        const Ran cat = Cvcrate({"cat", zipped.zip.string(), "private.txt"}, zipped.folder.Path());
        EXPECT_EQ(cat.status, 1);
        EXPECT_EQ(cat.out, "");
    }
}

// `test` reads each entry through its checks and `cat` holds a small one in
// memory: neither writes a byte to any file (a private copy of each entry
// made them many times slower than unzip). With no file size allowed, a
// write to a file fails (SIGXFSZ), where the pipe and the empty output
// files take nothing.
TEST(CvcrateTest, ReadsEntriesWithoutWritingAnyFile) {
    UnixTree zipped;
    const std::string tool = ReadFileBytes(zipped.tree / "bin/tool.sh");
    const std::string mine = ReadFileBytes(zipped.tree / "private.txt");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } runs[] = {
        {{"test", zipped.zip.string()}, ""},
        {{"cat", zipped.zip.string(), "private.txt", "bin/tool.sh"}, tool + mine},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0]);
        std::vector<std::string> argv{"sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\"", CvcratePath().string()};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        const Ran ran = Started(argv, zipped.folder.Path(), {}, OutTo::Pipe).Wait();
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, run.out);
    }
}

// A file already there stays as it is and the summary names it; the others
// are written.
TEST(CvcrateExtract, KeepLeavesWhatIsThere) {
    UnixTree zipped;
    const fs::path out = zipped.folder / "out";
    fs::create_directories(out / "bin");
    WriteFileBytes(out / "bin/tool.sh", "edited");
    const Ran kept = Cvcrate({"extract", "--keep", zipped.zip.string(), out.string()}, zipped.folder.Path());
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(ReadFileBytes(out / "bin/tool.sh"), "edited");
    EXPECT_EQ(ReadFileBytes(out / "private.txt"), ReadFileBytes(zipped.tree / "private.txt"));
    EXPECT_NE(kept.err.find("bin/tool.sh"), std::string::npos) << kept.err;

    const Ran replaced = Cvcrate({"extract", zipped.zip.string(), out.string()}, zipped.folder.Path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFileBytes(out / "bin/tool.sh"), ReadFileBytes(zipped.tree / "bin/tool.sh"));
}

}  // namespace
}  // namespace cvc::consoletest

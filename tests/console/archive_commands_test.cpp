// `cvcrate list` and `cvcrate extract` as a user runs them, on archives that
// the zip tool writes, against what unzip makes of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "console/run_program.h"
#include "foundation/archive_entry.h"
#include "foundation/options.h"
#include "testkit/byte_writer.h"
#include "testkit/scoped_setting.h"
#include "testkit/zip_fixture.h"

namespace cvc::consoletest {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;

std::string RandomText(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Every regular file below `root` by its path from there, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file() && !item.is_symlink())
            files[fs::relative(item.path(), root).generic_string()] = ReadFileBytes(item.path());
    return files;
}

// A tree of the shapes extraction meets: nested folders, names with blanks
// and non-ASCII letters, an empty file, a name without a dot, and sizes on
// both sides of the copy's buffer edges.
struct ZippedTree {
    TempFolder folder;
    fs::path zip = folder / "tree.zip";
    std::map<std::string, std::string> files;

    explicit ZippedTree(const std::vector<std::string>& zipOptions = {}) {
        std::mt19937 rng(92);
        const fs::path tree = folder / "tree";
        const std::pair<const char*, std::size_t> shapes[] = {
            {"readme.txt", 13},        {"empty.dat", 0},          {"NOEXT", 100},
            {"docs/a b.txt", 4095},    {"docs/été.txt", 4096},   {"docs/deep/er/x.bin", 4097},
            {"docs/deep/er/y.bin", 65535}, {"docs/deep/er/z.bin", 65537}, {"music/song.mod", 300000},
        };
        for (const auto& [name, size] : shapes) {
            fs::create_directories((tree / name).parent_path());
            files[name] = RandomText(rng, size);
            // Text that packs, so that the deflated entries are not all stored.
            if (size > 1000) std::fill(files[name].begin(), files[name].begin() + static_cast<long>(size / 2), 'a');
            WriteFileBytes(tree / name, files[name]);
        }
        std::vector<std::string> argv{"zip", "-q", "-r", "-X"};
        argv.insert(argv.end(), zipOptions.begin(), zipOptions.end());
        argv.push_back(zip.string());
        argv.push_back(".");
        const Ran made = RunTool(argv, folder.Path(), tree);
        EXPECT_EQ(made.status, 0) << made.err;
    }
};

// Folder records too, as unzip lists them: with their "/", no size and no
// position (a record holds no data), in the table's order.
TEST(CvcrateList, OneLinePerEntryAsUnzipListsThem) {
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-0"}}) {
        ZippedTree zipped(options);
        const Ran listed = Cvcrate({"list", zipped.zip.string()}, zipped.folder.Path());
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        std::vector<std::string> paths;
        std::size_t files = 0;
        for (const std::string& line : Lines(listed.out)) {
            const auto tab1 = line.find('\t');
            const auto tab2 = line.find('\t', tab1 + 1);
            ASSERT_NE(tab2, std::string::npos) << line;
            const std::string path = line.substr(tab2 + 1);
            const std::string position = line.substr(tab1 + 1, tab2 - tab1 - 1);
            paths.push_back(path);
            if (path.ends_with('/')) {
                EXPECT_EQ(line.substr(0, tab2), "0\t-") << line;
                continue;
            }
            ASSERT_TRUE(zipped.files.count(path)) << line;
            EXPECT_EQ(std::stoll(line.substr(0, tab1)), static_cast<std::int64_t>(zipped.files[path].size())) << line;
            // The Position column of a ZIP archive: the entry's number in
            // the table, as the window shows it.
            EXPECT_EQ(std::stoll(position), static_cast<std::int64_t>(files++)) << line;
        }
        // Every entry of unzip's listing once, folders too, in the window's
        // order (the table sorted by name).
        const Ran names = RunTool({"unzip", "-Z1", zipped.zip.string()}, zipped.folder.Path());
        ASSERT_EQ(names.status, 0) << names.err;
        const std::vector<std::string> unzipped = Lines(names.out);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
                  std::set<std::string>(unzipped.begin(), unzipped.end()));
        EXPECT_TRUE(std::count(paths.begin(), paths.end(), "docs/deep/er/")) << listed.out;
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
            return foundation::CompareEntryNames(a, b) < 0;
        })) << listed.out;
        EXPECT_EQ(files, zipped.files.size());
        EXPECT_EQ(paths.size(), unzipped.size());
    }
}

TEST(CvcrateExtract, WritesWhatUnzipWritesByteForByte) {
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-0"}}) {
        ZippedTree zipped(options);
        const Ran ours = Cvcrate({"extract", zipped.zip.string(), (zipped.folder / "ours").string()},
                                 zipped.folder.Path());
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(ours.out, "");
        const Ran theirs = RunTool({"unzip", "-q", "-o", zipped.zip.string(), "-d", (zipped.folder / "theirs").string()},
                               zipped.folder.Path());
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(FilesBelow(zipped.folder / "ours"), FilesBelow(zipped.folder / "theirs"));
        EXPECT_EQ(FilesBelow(zipped.folder / "ours"), zipped.files);
    }
}

TEST(CvcrateExtract, ThePathsGivenAndWhatTheirFoldersHold) {
    ZippedTree zipped;
    const fs::path out = zipped.folder / "out";
    const Ran ran = Cvcrate({"extract", zipped.zip.string(), out.string(), "docs/deep", "readme.txt", "docs/deep/er/x.bin"},
                            zipped.folder.Path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : zipped.files)
        if (name.starts_with("docs/deep/") || name == "readme.txt") expected[name] = bytes;
    EXPECT_EQ(FilesBelow(out), expected);

    // A path that names no entry (a folder's path is not a prefix of a name)
    // is told, and what the others name is written all the same.
    const fs::path again = zipped.folder / "again";
    const Ran partly = Cvcrate({"extract", zipped.zip.string(), again.string(), "docs/de", "NOEXT"}, zipped.folder.Path());
    EXPECT_EQ(partly.status, 1);
    EXPECT_NE(partly.err.find("cvcrate: " + zipped.zip.string() + ": docs/de: No entry of the archive has this path.\n"),
              std::string::npos)
        << partly.err;
    EXPECT_EQ(FilesBelow(again), (std::map<std::string, std::string>{{"NOEXT", zipped.files["NOEXT"]}}));
}

// Names holding a line end, a tab or another control character cannot forge
// a line: they are listed escaped as bsdtar escapes them, and `extract` takes
// the listed form as well as the raw one.
TEST(CvcrateList, ControlCharactersInNamesAreEscapedAndExtractTakesTheListedForm) {
    TempFolder folder;
    const fs::path zip = folder / "names.zip";
    struct Named {
        std::string raw, listed, bytes;
    };
    const std::vector<Named> names{
        {"real.txt\n999\t0\tinjected/line.txt", "real.txt\\n999\\t0\\tinjected/line.txt", "evil"},
        {"bell\a\x01\x7F.txt", "bell\\a\\001\\177.txt", "ring"},
    };
    std::vector<testkit::ZipItem> items{{"plain.txt", "p"}};
    for (const Named& n : names) items.emplace_back(n.raw, n.bytes);
    testkit::WriteZip(zip, items);

    const Ran listed = Cvcrate({"list", zip.string()}, folder.Path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 3u) << listed.out;
    for (const Named& n : names) {
        SCOPED_TRACE(n.listed);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.ends_with("\t" + n.listed); }),
                  1);
        for (const std::string& asked : {n.listed, n.raw}) {
            const fs::path out = folder / ("out" + std::to_string(asked.size()));
            const Ran ran = Cvcrate({"extract", zip.string(), out.string(), asked}, folder.Path());
            EXPECT_EQ(ran.status, 0) << ran.err;
            const auto written = FilesBelow(out);
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written.begin()->second, n.bytes);
            fs::remove_all(out);
        }
    }
}

// A "\" is a character of a name made on Unix, by each of its writers, and
// a separator in one made on MS-DOS or Windows, as unzip takes them; a
// Unix name stays inside the target whatever its backslashes hold.
TEST(CvcrateExtract, ABackslashSeparatesFoldersOnlyInNamesOfDosHosts) {
    struct Archive {
        const char* writer;
        std::vector<std::string> argv;  // empty: written here, as made on MS-DOS
    };
    const std::string python = "import zipfile\nwith zipfile.ZipFile('a.zip', 'w') as z: z.write('back\\\\slash')\n";
    const std::vector<Archive> archives{
        {"zip", {"zip", "-q", "a.zip", "back\\slash"}},
        {"7z", {"7z", "a", "-tzip", "a.zip", "back\\slash"}},
        {"bsdtar", {"bsdtar", "--format", "zip", "-cf", "a.zip", "back\\slash"}},
        {"python", {"python3", "-c", python}},
        {"MS-DOS", {}},
    };
    for (const Archive& a : archives) {
        SCOPED_TRACE(a.writer);
        TempFolder folder;
        const fs::path zip = folder / "a.zip";
        const bool dos = a.argv.empty();
        if (dos) {
            int err = 0;
            zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            ASSERT_NE(za, nullptr);
            static const char kData[] = "bytes";
            zip_source_t* src = zip_source_buffer(za, kData, 5, 0);
            const zip_int64_t at = zip_file_add(za, "back\\slash", src, ZIP_FL_ENC_RAW);
            ASSERT_GE(at, 0);
            ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(at), 0, ZIP_OPSYS_DOS, 0), 0);
            ASSERT_EQ(zip_close(za), 0);
        } else {
            WriteFileBytes(folder / "back\\slash", "bytes");
            const Ran made = RunTool(a.argv, folder.Path(), folder.Path());
            ASSERT_EQ(made.status, 0) << made.err << made.out;
        }
        const Ran listed = Cvcrate({"list", zip.string()}, folder.Path());
        EXPECT_EQ(listed.out, dos ? "5\t0\tback/slash\n" : "5\t0\tback\\\\slash\n");
        const fs::path out = folder / "out";
        const Ran ran = Cvcrate({"extract", zip.string(), out.string()}, folder.Path());
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(FilesBelow(out), (std::map<std::string, std::string>{{dos ? "back/slash" : "back\\slash", "bytes"}}));
        // Asked for by its path as listed, and as stored.
        const std::vector<std::string> paths =
            dos ? std::vector<std::string>{"back/slash"} : std::vector<std::string>{"back\\\\slash", "back\\slash"};
        for (const std::string& asked : paths) {
            const Ran cat = Cvcrate({"cat", zip.string(), asked}, folder.Path());
            EXPECT_EQ(cat.out, "bytes") << asked << cat.err;
        }
    }
}

// Links planted in the target, to a file and to a folder outside it: the
// extraction never writes through them; what lies outside stays as it was.
TEST(CvcrateExtract, APlantedLinkIsNeverWrittenThrough) {
    ZippedTree zipped;
    const fs::path out = zipped.folder / "out";
    const fs::path outside = zipped.folder / "outside";
    fs::create_directories(out);
    fs::create_directories(outside / "er");
    WriteFileBytes(outside / "victim.txt", "keep me");
    WriteFileBytes(outside / "er" / "x.bin", "keep me too");
    fs::create_symlink(outside / "victim.txt", out / "readme.txt");
    fs::create_directories(out / "docs" / "deep");
    fs::create_directory_symlink(outside / "er", out / "docs" / "deep" / "er");

    const Ran ran = Cvcrate({"extract", zipped.zip.string(), out.string()}, zipped.folder.Path());
    EXPECT_EQ(ReadFileBytes(outside / "victim.txt"), "keep me");
    EXPECT_EQ(FilesBelow(outside), (std::map<std::string, std::string>{{"victim.txt", "keep me"},
                                                                        {"er/x.bin", "keep me too"}}));
    // The entries below the linked folder are not written, and each is named.
    EXPECT_EQ(ran.status, 1) << ran.err;
    for (const char* name : {"docs/deep/er/x.bin", "docs/deep/er/y.bin", "docs/deep/er/z.bin"})
        EXPECT_NE(ran.err.find(name), std::string::npos) << name << "\n" << ran.err;
    // The file link was replaced by the entry, not followed.
    EXPECT_FALSE(fs::is_symlink(out / "readme.txt"));
    EXPECT_EQ(ReadFileBytes(out / "readme.txt"), zipped.files["readme.txt"]);
}

TEST(CvcrateExtract, PasswordsFromTheFileAndAWrongOneTold) {
    TempFolder folder;
    const fs::path tree = folder / "tree";
    const fs::path zip = folder / "locked.zip";
    ASSERT_TRUE(MakeLockedZip(folder.Path(), tree, zip));

    WriteFileBytes(folder / "good.txt", "right horse\n");
    const Ran good = Cvcrate({"extract", zip.string(), (folder / "good").string(), "--password-file",
                              (folder / "good.txt").string()},
                             folder.Path());
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(ReadFileBytes(folder / "good" / "secret.txt"), "the treasure lies under the oak\n");

    WriteFileBytes(folder / "bad.txt", "wrong horse\n");
    const Ran bad = Cvcrate({"extract", zip.string(), (folder / "bad").string(), "--password-file",
                             (folder / "bad.txt").string()},
                            folder.Path());
    EXPECT_EQ(bad.status, 1);
    // The entry is named once, with why, in the summary's list.
    EXPECT_NE(bad.err.find("\nsecret.txt: wrong password\n"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("secret.txt"), bad.err.rfind("secret.txt")) << bad.err;
    EXPECT_FALSE(fs::exists(folder / "bad" / "secret.txt"));
    // One line: the archive, the entry, why.
    for (const char* command : {"test", "cat"}) {
        std::vector<std::string> args{command, zip.string()};
        if (std::string(command) == "cat") args.push_back("secret.txt");
        args.insert(args.end(), {"--password-file", (folder / "bad.txt").string()});
        const Ran ran = Cvcrate(args, folder.Path());
        EXPECT_EQ(ran.status, 1) << command;
        EXPECT_EQ(ran.err, "cvcrate: " + zip.string() + ": secret.txt: wrong password\n") << command;
    }

    // Without a terminal and without a file, nobody is asked: the entry is
    // skipped and named.
    const Ran none = Cvcrate({"extract", zip.string(), (folder / "none").string()}, folder.Path());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("secret.txt"), std::string::npos) << none.err;

    const Ran missing = Cvcrate({"extract", zip.string(), (folder / "x").string(), "--password-file",
                                 (folder / "nowhere.txt").string()},
                                folder.Path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nowhere.txt"), std::string::npos) << missing.err;
}

// Status 2 with one line naming the file and saying why; nothing on
// standard output.
TEST(CvcrateStatus, FilesNotReadAndWrongLinesEndWithTwo) {
    TempFolder folder;
    WriteFileBytes(folder / "notes.txt", "just some words, no archive at all\n");
    fs::create_directories(folder / "a folder");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"list", (folder / "missing.zip").string()}, "missing.zip"},
        {{"list", (folder / "notes.txt").string()}, "notes.txt"},
        {{"list", (folder / "a folder").string()}, "a folder"},
        {{"extract", (folder / "notes.txt").string(), (folder / "out").string()}, "notes.txt"},
        {{"scan", (folder / "missing.bin").string()}, "missing.bin"},
        {{"list"}, "ARCHIVE"},
        {{"scan", (folder / "notes.txt").string(), "--kinds", "TGA"}, "TGA"},
        {{"unpack", "x"}, "unpack"},
    };
    for (const auto& [args, named] : cases) {
        const Ran ran = Cvcrate(args, folder.Path());
        EXPECT_EQ(ran.status, 2) << testing::PrintToString(args) << "\n" << ran.err;
        EXPECT_EQ(ran.out, "") << testing::PrintToString(args);
        ASSERT_FALSE(ran.err.empty());
        const std::string first = ran.err.substr(0, ran.err.find('\n'));
        EXPECT_NE(first.find(named), std::string::npos) << ran.err;
        EXPECT_TRUE(first.starts_with("cvcrate: ")) << ran.err;
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// A listing whose lines cannot all be written (standard output on a full
// device) is said, and is not taken for done.
TEST(CvcrateStatus, ResultsNotWrittenAreSaid) {
    ZippedTree zipped;
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
    const Ran ran = RunTool({"sh", "-c", "exec \"$0\" list \"$1\" >/dev/full", CvcratePath().string(), zipped.zip.string()},
                            zipped.folder.Path());
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find("cvcrate: The results could not all be written to standard output: "), std::string::npos)
        << ran.err;
}

TEST(CvcrateStatus, HelpAndVersionEndWithZero) {
    TempFolder folder;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"list", "--help"}, {"extract", "--help"}, {"scan", "--help"}}) {
        const Ran ran = Cvcrate(args, folder.Path());
        EXPECT_EQ(ran.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(ran.err, "");
        EXPECT_NE(ran.out.find(args.size() == 1 && args[0] == "--version" ? "cvcrate 4." : "cvcrate"),
                  std::string::npos);
        if (args.size() == 2) {
            EXPECT_NE(ran.out.find("cvcrate " + args[0]), std::string::npos) << ran.out;
        }
    }
    // Nothing at all: the usage, on standard error, as a wrong line.
    const Ran bare = Cvcrate({}, folder.Path());
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("cvcrate scan SOURCE"), std::string::npos);
}

// The window's language setting; English when none was chosen, the built-in
// French texts when the user chose them.
TEST(CvcrateLanguage, MessagesInTheLanguageOfTheSettings) {
    TempFolder folder;
    {
        testkit::ScopedSetting none(foundation::settings::Language, std::nullopt);
        EXPECT_NE(Cvcrate({"frob"}, folder.Path()).err.find("Unknown command: frob"), std::string::npos);
    }
    {
        testkit::ScopedSetting french(foundation::settings::Language, "*");
        EXPECT_NE(Cvcrate({"frob"}, folder.Path()).err.find("Commande inconnue : frob"), std::string::npos);
    }
    {
        testkit::ScopedSetting english(foundation::settings::Language, "english.lng");
        EXPECT_NE(Cvcrate({"frob"}, folder.Path()).err.find("Unknown command: frob"), std::string::npos);
    }
}

// Ctrl-C in the middle of a large entry: the entries written stay whole,
// the one on its way leaves nothing, and the summary says the run stopped.
TEST(CvcrateStop, SigintLeavesWholeFilesOnly) {
    TempFolder folder;
    const fs::path tree = folder / "tree";
    fs::create_directories(tree);
    std::mt19937 rng(7);
    std::map<std::string, std::string> small;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "a" + std::to_string(i) + ".bin";
        small[name] = RandomText(rng, 5000);
        WriteFileBytes(tree / name, small[name]);
    }
    // Zeros that pack to almost nothing and take a while to write out.
    WriteFileBytes(tree / "zz_big.bin", "");
    fs::resize_file(tree / "zz_big.bin", std::uintmax_t{1} << 30);
    const fs::path zip = folder / "big.zip";
    ASSERT_EQ(RunTool({"zip", "-q", "-1", zip.string(), "a0.bin", "a1.bin", "a2.bin", "a3.bin", "zz_big.bin"},
                  folder.Path(), tree)
                  .status,
              0);
    fs::remove_all(tree);

    const fs::path out = folder / "out";
    Started run({CvcratePath().string(), "extract", zip.string(), out.string()}, folder.Path());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out / "a3.bin"); }));
    ::kill(run.Pid(), SIGINT);
    const Ran ran = run.Wait();
    EXPECT_EQ(ran.status, 130) << ran.err;
    EXPECT_NE(ran.err.find("Extraction stopped before the end!"), std::string::npos) << ran.err;
    EXPECT_EQ(FilesBelow(out), small);
    // Nothing half-written under any name, hidden ones included.
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(out)) names.insert(item.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a0.bin", "a1.bin", "a2.bin", "a3.bin"}));
}

// The program runs where Qt is not installed: none of its libraries, nor
// theirs, is a Qt library.
TEST(CvcrateLinks, NoQtLibrary) {
    TempFolder folder;
    const Ran ldd = RunTool({"ldd", CvcratePath().string()}, folder.Path());
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    EXPECT_NE(ldd.out.find("libzip"), std::string::npos) << ldd.out;
    EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

}  // namespace
}  // namespace cvc::consoletest

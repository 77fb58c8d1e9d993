// The command line as the Unix tools its users know: a signal or a closed
// output stops the work and keeps what was found; a pipe or a disk is read
// where a file could be; what cannot be read is told in one line, naming
// the file and why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "console/run_program.h"
#include "foundation/options.h"
#include "scanner/scan_fixtures.h"
#include "testkit/byte_writer.h"
#include "testkit/scoped_setting.h"
#include "testkit/unprivileged.h"
#include "testkit/zip_fixture.h"

namespace cvc::consoletest {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;
namespace settings = foundation::settings;

// A ZIP whose listing is far longer than what a pipe and the program's
// buffers hold: a reader that stops reading holds the listing up. Stored
// entries of one byte each, written as the format lays them out.
constexpr std::uint16_t kManyEntries = 60000;

fs::path ManyEntriesZip(const TempFolder& folder) {
    testkit::ByteWriter local, central;
    constexpr std::uint32_t kCrcOfX = 0x8CDC1683;
    for (std::uint32_t i = 0; i < kManyEntries; ++i) {
        const std::string name = "folder/entry" + std::to_string(100000 + i) + ".txt";
        const auto offset = static_cast<std::uint32_t>(local.Size());
        local.U32(0x04034B50).U16(10).U16(0).U16(0).U16(0).U16(0x21).U32(kCrcOfX).U32(1).U32(1);
        local.U16(static_cast<std::uint16_t>(name.size())).U16(0).Text(name).Text("x");
        central.U32(0x02014B50).U16(10).U16(10).U16(0).U16(0).U16(0).U16(0x21).U32(kCrcOfX).U32(1).U32(1);
        central.U16(static_cast<std::uint16_t>(name.size())).U16(0).U16(0).U16(0).U16(0).U32(0).U32(offset);
        central.Text(name);
    }
    testkit::ByteWriter zip;
    zip.Text(local.Bytes()).Text(central.Bytes());
    zip.U32(0x06054B50).U16(0).U16(0).U16(kManyEntries).U16(kManyEntries);
    zip.U32(static_cast<std::uint32_t>(central.Size())).U32(static_cast<std::uint32_t>(local.Size())).U16(0);
    const fs::path path = folder / "many.zip";
    zip.Save(path);
    return path;
}

// A finding as the scan tells it: offset, size, kind and name, tab-separated.
struct Finding {
    std::string offset, size, kind, name;
};
Finding FindingOf(const std::string& line) {
    Finding f;
    std::istringstream fields(line);
    std::getline(fields, f.offset, '\t');
    std::getline(fields, f.size, '\t');
    std::getline(fields, f.kind, '\t');
    std::getline(fields, f.name);
    return f;
}

// Two bitmaps, then as many zeros as a result file can describe, scanned a
// byte a block: far longer than the test takes to stop it. A finding is
// told once it is settled, the first when the second starts.
struct LongScan {
    TempFolder folder;
    fs::path source = folder / "huge.img";
    fs::path skf = folder / "huge.skf";
    testkit::ScopedSetting ownLength{settings::BufferDefault, "0"};
    testkit::ScopedSetting byteBlocks{settings::BufferLen, "1"};

    LongScan() {
        WriteFileBytes(source, scantest::Bmp(5000) + scantest::Bmp(600));
        fs::resize_file(source, (std::uintmax_t{1} << 31) - 1);
    }
    std::vector<std::string> Args() const {
        return {CvcratePath().string(), "scan", source.string(), "--skf", skf.string()};
    }
    // The result file lists what the scan told, each finding as it was told.
    void ExpectResultFileOf(const std::string& told) const {
        ASSERT_TRUE(told.starts_with("0\t5000\tBMP\thuge_img_0001.bmp\n")) << told;
        std::string expected;
        for (const std::string& line : Lines(told)) {
            const Finding f = FindingOf(line);
            expected += f.size + "\t" + f.offset + "\t" + f.name + "\n";
        }
        const Ran listed = Cvcrate({"list", skf.string()}, folder.Path());
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, expected);
    }
};

// SIGTERM (a service stopped, `timeout`, `kill`) and SIGHUP (an SSH
// connection closed) stop a scan as Ctrl-C does: the result file keeps what
// was found, the status tells the signal.
TEST(CvcrateStop, EverySignalKeepsWhatTheScanFound) {
    for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        LongScan scan;
        Started run(scan.Args(), scan.folder.Path());
        const bool found = WaitFor([&] { return run.OutSoFar().find('\n') != std::string::npos; });
        ::kill(run.Pid(), signal);
        ASSERT_TRUE(found) << run.Wait().err;
        const Ran ran = run.Wait();
        EXPECT_EQ(ran.status, status) << ran.err;
        // Ended by the signal itself, as the shells expect of a tool.
        EXPECT_EQ(ran.signal, signal);
        scan.ExpectResultFileOf(ran.out);
    }
}

// Whether the running process `pid` ignores `signal`, as the system says.
bool Ignores(pid_t pid, int signal) {
    std::istringstream status(ReadFileBytes("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    ADD_FAILURE() << "no SigIgn line for " << pid;
    return false;
}

// A stopped `scan --extract` leaves in the folder what its result file
// lists, each file whole, and nothing else.
TEST(CvcrateStop, AStoppedScanLeavesTheFilesItsResultFileLists) {
    LongScan scan;
    const fs::path found = scan.folder / "found";
    std::vector<std::string> args = scan.Args();
    args.insert(args.end(), {"--extract", found.string()});
    Started run(args, scan.folder.Path());
    const bool told = WaitFor([&] { return run.OutSoFar().find('\n') != std::string::npos; });
    ::kill(run.Pid(), SIGINT);
    ASSERT_TRUE(told) << run.Wait().err;
    const Ran ran = run.Wait();
    EXPECT_EQ(ran.status, 130) << ran.err;
    scan.ExpectResultFileOf(ran.out);
    const std::string head = scantest::Bmp(5000) + scantest::Bmp(600);
    std::vector<std::string> listed;
    for (const std::string& line : Lines(ran.out)) {
        const Finding f = FindingOf(line);
        ASSERT_LE(std::stoull(f.offset) + std::stoull(f.size), head.size()) << line;
        EXPECT_EQ(ReadFileBytes(found / f.name), head.substr(std::stoull(f.offset), std::stoull(f.size))) << f.name;
        listed.push_back(f.name);
    }
    EXPECT_EQ(testkit::NamesIn(found), listed);
}

// `nohup cvcrate scan ...` and a script's `cvcrate scan ... &` start with
// SIGHUP or SIGINT ignored: it stays ignored; SIGTERM still stops the scan.
TEST(CvcrateStop, ASignalIgnoredAtStartStaysIgnored) {
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(ignored);
        LongScan scan;
        std::vector<std::string> argv{"bash", "-c", "trap '' " + std::to_string(ignored) + R"(; exec "$@")", "bash"};
        for (const std::string& arg : scan.Args()) argv.push_back(arg);
        Started run(argv, scan.folder.Path());
        const bool found = WaitFor([&] { return run.OutSoFar().find('\n') != std::string::npos; });
        EXPECT_TRUE(Ignores(run.Pid(), ignored));
        ::kill(run.Pid(), ignored);
        ::kill(run.Pid(), SIGTERM);
        ASSERT_TRUE(found) << run.Wait().err;
        const Ran ran = run.Wait();
        EXPECT_EQ(ran.status, 143) << ran.err;
        EXPECT_EQ(ran.signal, SIGTERM);
        scan.ExpectResultFileOf(ran.out);
    }
}

// Ctrl-C at a terminal reaches the shell and the program alike: a shell
// ends its script (its loop) only when the program ended by the signal.
TEST(CvcrateStop, CtrlCEndsTheShellsScript) {
    LongScan scan;
    const fs::path after = scan.folder / "went_on";
    std::vector<std::string> argv{"setsid", "bash", "-c", R"("$@"; echo went on > "$0")", after.string()};
    for (const std::string& arg : scan.Args()) argv.push_back(arg);
    Started run(argv, scan.folder.Path());
    const bool found = WaitFor([&] { return run.OutSoFar().find('\n') != std::string::npos; });
    // setsid made the shell the leader of a group of its own, as a terminal's job.
    ::kill(-run.Pid(), SIGINT);
    ASSERT_TRUE(found) << run.Wait().err;
    const Ran ran = run.Wait();
    EXPECT_EQ(ran.signal, SIGINT) << ran.err;
    EXPECT_FALSE(fs::exists(after));
    scan.ExpectResultFileOf(ran.out);
}

// `cvcrate scan d.img --skf r.skf | head -1`: the reader goes while the scan
// finds nothing more to write; the scan stops, keeps its result file and
// ends without a word, as a tool ended by SIGPIPE.
TEST(CvcrateStop, AClosedOutputStopsTheScanQuietly) {
    LongScan scan;
    Started run(scan.Args(), scan.folder.Path(), {}, OutTo::Pipe);
    ASSERT_TRUE(run.ReadLine());
    run.CloseOut();
    const Ran ran = run.Wait();
    EXPECT_EQ(ran.status, 141);
    EXPECT_EQ(ran.signal, SIGPIPE);
    EXPECT_EQ(ran.err, "");
    ASSERT_TRUE(fs::exists(scan.skf));
    const Ran listed = Cvcrate({"list", scan.skf.string()}, scan.folder.Path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("5000\t0\thuge_img_0001.bmp\n")) << listed.out;
}

// A listing held up by its reader stops at the signal, before its end.
TEST(CvcrateStop, SignalsStopAListing) {
    TempFolder folder;
    const fs::path zip = ManyEntriesZip(folder);
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        Started run({CvcratePath().string(), "list", zip.string()}, folder.Path(), {}, OutTo::Pipe);
        ASSERT_TRUE(run.ReadLine());
        ::kill(run.Pid(), signal);
        const Ran ran = run.Wait();
        EXPECT_EQ(ran.status, status) << ran.err;
        EXPECT_LT(Lines(ran.out).size(), std::size_t{kManyEntries});
    }
}

// The system's reason for standard output that cannot be written, however
// far the listing got before the write that failed.
TEST(CvcrateStatus, AFailedWriteOfTheResultsGivesItsReason) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
    TempFolder folder;
    const fs::path zip = ManyEntriesZip(folder);
    for (int run = 0; run < 3; ++run) {
        const Ran ran = RunTool({"sh", "-c", "exec \"$0\" list \"$1\" >/dev/full", CvcratePath().string(), zip.string()},
                                folder.Path());
        EXPECT_EQ(ran.status, 1) << ran.err;
        EXPECT_EQ(ran.err, "cvcrate: The results could not all be written to standard output: " +
                               std::string(std::strerror(ENOSPC)) + "\n");
    }
}

TEST(CvcratePassword, ReadFromAPipeAHereStringAndAProcessSubstitution) {
    TempFolder folder;
    const fs::path tree = folder / "tree";
    const fs::path zip = folder / "locked.zip";
    ASSERT_TRUE(MakeLockedZip(folder.Path(), tree, zip));
    const char* const ways[] = {
        R"("$0" extract "$1" "$2" --password-file /dev/stdin <<< 'right horse')",
        R"("$0" extract "$1" "$2" --password-file <(printf 'right horse\nsecond line\n'))",
        R"(printf 'right horse' | "$0" extract "$1" "$2" --password-file /dev/stdin)",
        R"(printf 'right horse\n' | "$0" extract "$1" "$2" --password-file -)",
    };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const fs::path out = folder / "out";
        fs::remove_all(out);
        const Ran ran = RunTool({"bash", "-c", way, CvcratePath().string(), zip.string(), out.string()}, folder.Path());
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ReadFileBytes(out / "secret.txt"), "the treasure lies under the oak\n");
    }
    // A FIFO is read as the stream it is, and a folder is told for what it is.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const Ran fifo = RunTool({"bash", "-c", R"(echo 'right horse' > "$3" & exec "$0" extract "$1" "$2" --password-file "$3")",
                              CvcratePath().string(), zip.string(), (folder / "viafifo").string(),
                              (folder / "fifo").string()},
                             folder.Path());
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(fs::exists(folder / "viafifo" / "secret.txt"));
    const Ran dir = Cvcrate({"extract", zip.string(), (folder / "x").string(), "--password-file", tree.string()},
                            folder.Path());
    EXPECT_EQ(dir.status, 2);
    EXPECT_EQ(dir.err, "cvcrate: " + tree.string() + ": " + std::strerror(EISDIR) + "\n");
}

// Random bytes with files between them, as long as a whole number of a
// disk's blocks.
std::string DiskBytes() {
    std::mt19937_64 rng(5);
    std::string s = scantest::RandomBytes(rng, 3000) + scantest::Bmp(5000) + scantest::RandomBytes(rng, 9000) +
                    scantest::Png(300) + scantest::RandomBytes(rng, 700) + scantest::Bmp(600);
    s.resize((s.size() / 4096 + 1) * 4096, '\0');
    return s;
}

// Each finding's offset, size and kind: its name follows the source's.
std::string WhereAndWhat(const std::string& out) {
    std::string kept;
    for (const std::string& line : Lines(out)) kept += line.substr(0, line.rfind('\t')) + "\n";
    return kept;
}

// Every file below `root`'s folder, its bytes in the order of their names.
std::vector<std::string> BytesBelow(const fs::path& root) {
    std::vector<std::string> names = testkit::NamesIn(root);
    std::vector<std::string> bytes;
    for (const std::string& name : names) bytes.push_back(ReadFileBytes(root / name));
    return bytes;
}

// A disk is scanned as the file it holds, read only: the same findings, the
// same files written by --extract.
TEST(CvcrateScan, ADiskAsTheFileItHolds) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root attaches a loop device: a disk is not scanned here";
    TempFolder folder;
    const fs::path image = folder / "disk.img";
    const std::string bytes = DiskBytes();
    WriteFileBytes(image, bytes);
    const Ran attached = RunTool({"losetup", "--find", "--show", "--read-only", image.string()}, folder.Path());
    if (attached.status != 0) GTEST_SKIP() << "no loop device here: " << attached.err;
    const std::string device = Lines(attached.out).at(0);
    struct Detach {
        std::string device;
        const fs::path& folder;
        ~Detach() { RunTool({"losetup", "--detach", device}, folder); }
    } detach{device, folder.Path()};

    const Ran file = Cvcrate({"scan", image.string(), "--extract", (folder / "from_file").string()}, folder.Path());
    ASSERT_EQ(file.status, 0) << file.err;
    const std::size_t found = Lines(file.out).size();
    ASSERT_GE(found, 3u) << file.out;
    const Ran disk = Cvcrate({"scan", device, "--extract", (folder / "from_disk").string(), "--skf",
                              (folder / "disk.skf").string()},
                             folder.Path());
    ASSERT_EQ(disk.status, 0) << disk.err;
    EXPECT_EQ(WhereAndWhat(disk.out), WhereAndWhat(file.out));
    EXPECT_EQ(BytesBelow(folder / "from_disk"), BytesBelow(folder / "from_file"));
    EXPECT_TRUE(fs::exists(folder / "disk.skf"));
    // Its result file finds the disk again, where the scan kept its place.
    const Ran findings = Cvcrate({"list", (folder / "disk.skf").string()}, folder.Path());
    EXPECT_EQ(findings.status, 0) << findings.err;
    EXPECT_EQ(Lines(findings.out).size(), found);
    // A disk is no archive: list and extract say so.
    const Ran listed = Cvcrate({"list", device}, folder.Path());
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.err, "cvcrate: " + device + ": It is a disk (a block device): only 'cvcrate scan' reads one.\n");
}

// What is not a file is told for what it is, in one line naming it, before
// anything is read; nothing on standard output.
TEST(CvcrateStatus, WhatIsNotAFileIsToldForWhatItIs) {
    TempFolder folder;
    fs::create_directories(folder / "a folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string file, reason;
    };
    const std::string missing = (folder / "missing.bin").string();
    const std::string dir = (folder / "a folder").string();
    const std::string fifo = (folder / "fifo").string();
    const Case cases[] = {
        {{"scan", missing}, missing, "The file does not exist."},
        {{"scan", dir}, dir, std::strerror(EISDIR)},
        {{"list", dir}, dir, std::strerror(EISDIR)},
        {{"scan", fifo}, fifo, "It is a pipe or a socket: its bytes are read only once; put them in a file first."},
        {{"extract", fifo, (folder / "out").string()}, fifo,
         "It is a pipe or a socket: its bytes are read only once; put them in a file first."},
        {{"scan", "/dev/null"}, "/dev/null", "It is a character device, neither a file nor a disk."},
    };
    for (const Case& c : cases) {
        const Ran ran = Cvcrate(c.args, folder.Path());
        EXPECT_EQ(ran.status, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "cvcrate: " + c.file + ": " + c.reason + "\n");
    }
}

// An archive that is not read and a target that is no folder: one line, the
// file first, then why; the target is refused before anything, with 2.
TEST(CvcrateStatus, EveryErrorIsOneLineTheFileFirst) {
    TempFolder folder;
    const std::string text = (folder / "notes.txt").string();
    WriteFileBytes(text, "just some words, no archive at all\n");
    const std::string pak = (folder / "trunc.pak").string();
    WriteFileBytes(pak, std::string("PACK\x0c\0\0\0\x40\0\0\0", 12));
    const std::string zip = (folder / "a.zip").string();
    testkit::WriteZip(zip, {{"a.txt", "a"}});
    const std::string skf = (folder / "r.skf").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"list", text}, text + ": The file is not an archive this program can read."},
        {{"list", pak}, pak + ": The file is damaged."},
        {{"extract", zip, text}, text + ": Not a directory"},
        {{"extract", zip, text + "/below"}, text + "/below: " + std::strerror(ENOTDIR)},
        {{"scan", text, "--skf", skf, "--extract", text}, text + ": Not a directory"},
    };
    for (const Case& c : cases) {
        const Ran ran = Cvcrate(c.args, folder.Path());
        EXPECT_EQ(ran.status, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "cvcrate: " + c.err + "\n");
    }
    EXPECT_FALSE(fs::exists(skf));
    // The library's reason follows the format's own words, on the same line.
    const std::string cut = (folder / "trunc.zip").string();
    WriteFileBytes(cut, "PK\3\4 cut short");
    const Ran zipped = Cvcrate({"list", cut}, folder.Path());
    EXPECT_EQ(zipped.status, 2);
    EXPECT_TRUE(zipped.err.starts_with("cvcrate: " + cut + ": The file is not a ZIP file")) << zipped.err;
    EXPECT_EQ(Lines(zipped.err).size(), 1u) << zipped.err;
}

// The built-in French texts chosen: the program's own words are French
// (the system's reasons stay as the system gives them).
TEST(CvcrateLanguage, EveryMessageInTheChosenLanguage) {
    TempFolder folder;
    testkit::ScopedSetting french(settings::Language, "*");
    const std::string text = (folder / "notes.txt").string();
    WriteFileBytes(text, "just some words\n");
    const std::string zip = (folder / "a.zip").string();
    testkit::WriteZip(zip, {{"docs/a.txt", "a"}});
    const std::string dir = (folder / "a folder").string();
    fs::create_directories(dir);
    fs::create_directories(folder / "out");
    fs::create_directory_symlink(folder / "a folder", folder / "out" / "docs");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"extract", zip}, "cvcrate: Argument manquant : DOSSIER\n"},
        {{"list", dir}, "cvcrate: " + dir + ": C'est un répertoire.\n"},
        {{"extract", zip, text}, "cvcrate: " + text + ": Ce n'est pas un répertoire.\n"},
        {{"scan", text, "--skf", "/dev/null"},
         "cvcrate: /dev/null: impossible d'écrire /dev/null: ce n'est pas un fichier ordinaire\n"},
        {{"scan", text, "--skf", dir},
         "cvcrate: " + dir + ": impossible d'écrire " + dir + ": " + std::strerror(EISDIR) + "\n"},
        {{"extract", zip, (folder / "out").string()}, ": un lien symbolique est en travers du chemin\n"},
        {{"cat", zip, "nope"}, "cvcrate: " + zip + ": nope: Aucune entrée de l'archive n'a ce chemin.\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = Cvcrate(c.args, folder.Path());
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << testing::PrintToString(c.args) << "\n" << ran.err;
    }
}

// A file an ordinary user may not read: the system's reason, in one line.
TEST(CvcrateStatus, AnUnreadableSourceGivesTheSystemsReason) {
    TempFolder folder;
    const fs::path source = folder / "private.img";
    WriteFileBytes(source, scantest::Bmp(600));
    fs::permissions(source, fs::perms::none);
    const ProgramCopy program(folder.Path());
    const std::string seen = testkit::AsUnprivilegedText([&] {
        const Ran ran = program.Run({"scan", source.string(), "--skf", (folder / "r.skf").string()}, folder.Path());
        return std::to_string(ran.status) + " " + ran.out + "|" + ran.err;
    });
    EXPECT_EQ(seen, "2 |cvcrate: " + source.string() + ": " + std::strerror(EACCES) + "\n");
    EXPECT_FALSE(fs::exists(folder / "r.skf"));
}

// The result file that cannot be written is told before the scan starts:
// no finding is told, nothing is left behind.
TEST(CvcrateStatus, AResultFileThatCannotBeWrittenIsToldBeforeTheScan) {
    TempFolder folder;
    const fs::path source = folder / "disk.img";
    WriteFileBytes(source, DiskBytes());
    const fs::path nowhere = folder / "no folder" / "r.skf";
    const Ran missing = Cvcrate({"scan", source.string(), "--skf", nowhere.string()}, folder.Path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
    EXPECT_TRUE(missing.err.starts_with("cvcrate: " + nowhere.string() + ": ")) << missing.err;
    EXPECT_NE(missing.err.find(std::strerror(ENOENT)), std::string::npos) << missing.err;

    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const ProgramCopy program(folder.Path());
    const std::string seen = testkit::AsUnprivilegedText([&] {
        const Ran ran = program.Run({"scan", source.string(), "--skf", (locked / "r.skf").string()}, folder.Path());
        return std::to_string(ran.status) + " " + ran.out + "|" + ran.err;
    });
    EXPECT_TRUE(seen.starts_with("2 |cvcrate: " + (locked / "r.skf").string() + ": ")) << seen;
    EXPECT_NE(seen.find(std::strerror(EACCES)), std::string::npos) << seen;
    EXPECT_EQ(Lines(seen).size(), 1u) << seen;

    // The result file's format counts a source's length in 31 bits: a
    // source of 2 GiB is refused at once, one byte less is scanned.
    const fs::path big = folder / "big.img";
    WriteFileBytes(big, "");
    fs::resize_file(big, std::uintmax_t{1} << 31);
    const Ran tooBig = Cvcrate({"scan", big.string(), "--skf", (folder / "big.skf").string()}, folder.Path());
    EXPECT_EQ(tooBig.status, 2);
    EXPECT_EQ(tooBig.out, "");
    EXPECT_EQ(tooBig.err, "cvcrate: " + (folder / "big.skf").string() +
                              ": The scanned file is 2 GB or more: a Siftrake file (SKF) cannot describe it.\n");
    EXPECT_FALSE(fs::exists(folder / "big.skf"));
}

// A ZIP, a PAK and a WAD named as another format's file open through the
// readers tried in turn, without a word from those that did not take them.
TEST(CvcrateList, AnArchiveUnderAnotherNameOpensWithoutTheFailedReadersWords) {
    TempFolder folder;
    testkit::WriteZip(folder / "game.dat", {{"maps/e1m1.bsp", "IBSP"}, {"readme.txt", "hello"}});
    const Ran ran = Cvcrate({"list", (folder / "game.dat").string()}, folder.Path());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(Lines(ran.out).size(), 2u) << ran.out;
}

// A path that names nothing writes nothing and says only that.
TEST(CvcrateExtract, NothingWrittenIsNoSuccess) {
    TempFolder folder;
    testkit::WriteZip(folder / "a.zip", {{"docs/a.txt", "a"}, {"b.txt", "b"}});
    const Ran none = Cvcrate({"extract", (folder / "a.zip").string(), (folder / "out").string(), "nothing/here"},
                             folder.Path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "cvcrate: " + (folder / "a.zip").string() + ": nothing/here: No entry of the archive has this path.\n");
    const Ran partly = Cvcrate({"extract", (folder / "a.zip").string(), (folder / "out").string(), "b.txt", "nothing"},
                               folder.Path());
    EXPECT_EQ(partly.status, 1);
    EXPECT_EQ(partly.err.find("successfully"), std::string::npos) << partly.err;
    EXPECT_EQ(ReadFileBytes(folder / "out" / "b.txt"), "b");

    // An empty word is a wrong command line, not a file.
    const Ran empty = Cvcrate({"extract", (folder / "a.zip").string(), ""}, folder.Path());
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "cvcrate: Empty argument: DIR\ncvcrate: See 'cvcrate --help'.\n");
}

}  // namespace
}  // namespace cvc::consoletest

// `cvcrate scan` as a user runs it, against the core's own scan and the
// window's way of writing a result file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "console/run_program.h"
#include "foundation/code_page.h"
#include "foundation/options.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/siftrake_form.h"
#include "testkit/byte_writer.h"
#include "testkit/scoped_setting.h"

namespace cvc::consoletest {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;
namespace settings = foundation::settings;

// Random bytes with files of several kinds between them.
std::string MixedSource() {
    std::mt19937_64 rng(92);
    std::string s = scantest::RandomBytes(rng, 3000);
    s += scantest::Bmp(5000);
    s += scantest::RandomBytes(rng, 70000);
    s += scantest::Png(300);
    s += scantest::RandomBytes(rng, 123);
    s += scantest::Emf(2000);
    s += scantest::RandomBytes(rng, 4096);
    s += scantest::Bmp(600);
    s += scantest::RandomBytes(rng, 50);
    return s;
}

// The window's scan of a source: its form as the controls start from the
// settings, run and concluded as its Search button does.
scanner::ScanOutcome WindowScan(const fs::path& source, const std::optional<fs::path>& skf,
                                scanner::KindSet kinds = {}) {
    scanner::SiftrakeForm form;
    form.source = source.string();
    if (kinds == scanner::KindSet{}) kinds.fill(true);
    form.kinds = kinds;
    if (skf) {
        form.createSkf = true;
        form.skfPath = skf->string();
        scanner::LoadSkfChoices(form);
    }
    scanner::ScanSink sink;
    scanner::ScanOutcome outcome = scanner::RunScan(scanner::ScanOptionsOf(form), sink);
    EXPECT_EQ(outcome.end, scanner::ScanEnd::Finished);
    EXPECT_TRUE(scanner::ConcludeScan(outcome, !outcome.findings.empty()).ok());
    return outcome;
}

std::string ExpectedLines(const scanner::ScanOutcome& outcome) {
    std::string lines;
    for (const scanner::Finding& f : outcome.findings)
        lines += std::to_string(f.offset) + "\t" + std::to_string(f.size) + "\t" +
                 std::string(scanner::InfoOf(f.kind).listText) + "\t" + foundation::Cp1252ToUtf8(f.Name()) + "\n";
    return lines;
}

TEST(CvcrateScan, OneLinePerFindingAsTheCoreFindsThem) {
    TempFolder folder;
    const fs::path source = folder / "disk image.bin";
    WriteFileBytes(source, MixedSource());
    const scanner::ScanOutcome core = WindowScan(source, std::nullopt);
    ASSERT_GE(core.findings.size(), 4u);
    const Ran ran = Cvcrate({"scan", source.string()}, folder.Path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, ExpectedLines(core));

    // The kinds asked for only, named as the window's lists name them.
    scanner::KindSet bitmaps{};
    bitmaps[scanner::KindIndex(scanner::ScanKind::Bmp)] = true;
    bitmaps[scanner::KindIndex(scanner::ScanKind::Png)] = true;
    const Ran some = Cvcrate({"scan", source.string(), "--kinds", "bmp, PNG"}, folder.Path());
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, ExpectedLines(WindowScan(source, std::nullopt, bitmaps)));
    EXPECT_EQ(some.out.find("\tEMF\t"), std::string::npos);
}

// The result file is the window's, byte for byte, with the version and texts
// of the window's settings; list then shows the findings.
TEST(CvcrateScan, ResultFileAsTheWindowWritesItAndListedAfter) {
    TempFolder folder;
    const fs::path source = folder / "game.dat";
    WriteFileBytes(source, MixedSource());
    struct Version {
        const char* version;
        const char* checks;
    };
    for (const Version v : {Version{"1", "0"}, Version{"0", "0"}, Version{"2", "1"}}) {
        SCOPED_TRACE(v.version);
        testkit::ScopedSetting version(settings::SKFi_Version, v.version);
        testkit::ScopedSetting checks(settings::SKFi_Sec, v.checks);
        testkit::ScopedSetting title(settings::SKFi_Info_Title, "Found on the disk");
        const fs::path window = folder / "window.skf";
        const scanner::ScanOutcome core = WindowScan(source, window);
        const fs::path ours = folder / "ours.skf";
        const Ran ran = Cvcrate({"scan", source.string(), "--skf", ours.string()}, folder.Path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ReadFileBytes(ours), ReadFileBytes(window));

        if (std::string(v.version) == "0") continue;  // version 0 keeps no names
        const Ran listed = Cvcrate({"list", ours.string()}, folder.Path());
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::string expected;
        for (const scanner::Finding& f : core.findings)
            expected += std::to_string(f.size) + "\t" + std::to_string(f.offset) + "\t" + f.Name() + "\n";
        EXPECT_EQ(listed.out, expected);
    }

    // Away from its scanned file, the result file names the file it needs.
    fs::create_directories(folder / "elsewhere");
    fs::copy_file(folder / "ours.skf", folder / "elsewhere" / "moved.skf");
    testkit::ScopedSetting forget(settings::SKFi_Version, "1");
    fs::rename(source, folder / "renamed.dat");
    const Ran lost = Cvcrate({"list", (folder / "elsewhere" / "moved.skf").string()}, folder.Path());
    EXPECT_EQ(lost.status, 2);
    EXPECT_EQ(lost.out, "");
    EXPECT_NE(lost.err.find("game.dat"), std::string::npos) << lost.err;
}

TEST(CvcrateScan, ExtractWritesEachFindingUnderItsName) {
    TempFolder folder;
    const fs::path source = folder / "pack.bin";
    const std::string bytes = MixedSource();
    WriteFileBytes(source, bytes);
    const scanner::ScanOutcome core = WindowScan(source, std::nullopt);
    const fs::path out = folder / "found";
    const Ran ran = Cvcrate({"scan", source.string(), "--extract", out.string()}, folder.Path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(out)) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, core.findings.size());
    for (const scanner::Finding& f : core.findings)
        EXPECT_EQ(ReadFileBytes(out / f.Name()),
                  bytes.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size)))
            << f.Name();
}

// A source named in Cyrillic: its findings are named and written readably,
// with no wildcard, and its result file, moved beside a copy of it in
// another folder, still finds it there.
TEST(CvcrateScan, ASourceNamedInCyrillicGivesReadableNamesAndIsFoundBesideItsResultFile) {
    TempFolder folder;
    const fs::path source = folder / "Образ диска.img";
    WriteFileBytes(source, MixedSource());
    const fs::path skf = folder / "r.skf";
    const Ran ran = Cvcrate({"scan", source.string(), "--skf", skf.string(), "--extract", (folder / "found").string()},
                            folder.Path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(folder / "found")) {
        const std::string name = item.path().filename().string();
        EXPECT_TRUE(name.starts_with("Obraz diska_img_00")) << name;
        EXPECT_EQ(name.find_first_of("?*["), std::string::npos) << name;
        EXPECT_NE(ran.out.find("\t" + name + "\n"), std::string::npos) << name;
        ++files;
    }
    EXPECT_GE(files, 4u);

    fs::create_directories(folder / "copy");
    fs::copy_file(source, folder / "copy" / source.filename());
    fs::rename(skf, folder / "copy" / "r.skf");
    const Ran listed = Cvcrate({"list", (folder / "copy" / "r.skf").string()}, folder.Path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')), files);
    EXPECT_NE(listed.out.find("\tObraz diska_img_0001.bmp\n"), std::string::npos) << listed.out;
}

// The scanned file of a result file is gone: the result file is named
// first, then the scanned file as the user named it, in Cyrillic.
TEST(CvcrateScan, AScannedFileThatIsGoneIsNamedAsTheUserKnowsIt) {
    TempFolder folder;
    const fs::path source = folder / "Образ диска.img";
    WriteFileBytes(source, MixedSource());
    const fs::path skf = folder / "r.skf";
    const Ran ran = Cvcrate({"scan", source.string(), "--skf", skf.string()}, folder.Path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    fs::remove(source);
    const Ran listed = Cvcrate({"list", skf.string()}, folder.Path());
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "cvcrate: " + skf.string() + ": " + source.string() + ": The file does not exist.\n");
}

// Ctrl-C in the middle of a long scan: the findings so far are kept in the
// result file, as the window's "keep" answer keeps them.
TEST(CvcrateStop, SigintKeepsWhatWasFoundInTheResultFile) {
    TempFolder folder;
    const fs::path source = folder / "huge.img";
    // A finding is told once it is settled: the first when the second starts.
    WriteFileBytes(source, scantest::Bmp(5000) + scantest::Bmp(600));
    // The largest source a result file can name, scanned a byte a block:
    // far longer than the test takes to stop it.
    fs::resize_file(source, (std::uintmax_t{1} << 31) - 1);
    testkit::ScopedSetting ownLength(settings::BufferDefault, "0");
    testkit::ScopedSetting byteBlocks(settings::BufferLen, "1");
    const fs::path skf = folder / "huge.skf";
    Started run({CvcratePath().string(), "scan", source.string(), "--skf", skf.string()}, folder.Path());
    const bool found = WaitFor([&] { return run.OutSoFar().find('\n') != std::string::npos; });
    ::kill(run.Pid(), SIGINT);
    ASSERT_TRUE(found) << run.Wait().err;
    const Ran ran = run.Wait();
    EXPECT_EQ(ran.status, 130) << ran.err;
    ASSERT_TRUE(ran.out.starts_with("0\t5000\tBMP\thuge_img_0001.bmp\n")) << ran.out;
    // The result file lists what the scan told, each finding as it was told.
    std::string expected;
    std::istringstream lines(ran.out);
    for (std::string offset, size, kind, name; std::getline(lines, offset, '\t') && std::getline(lines, size, '\t') &&
                                               std::getline(lines, kind, '\t') && std::getline(lines, name);)
        expected += size + "\t" + offset + "\t" + name + "\n";
    const Ran listed = Cvcrate({"list", skf.string()}, folder.Path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected);
}

}  // namespace
}  // namespace cvc::consoletest

/*
 * Checks, byte by byte, the SKF file that a scan writes, and what is left on disk when the scan
 * fails, is abandoned or can't write. The layout tests run a real scan in a temporary folder,
 * conclude it and compare the file with bytes put together by the small builders below. Those
 * builders and the fixed offsets at which the tests slice describe one layout, so they have to
 * change together.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "foundation/texts.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/siftrake_form.h"
#include "scanner/skf_writer.h"

namespace cvc::scantest {
namespace {

using scanner::ScanKind;

std::string Le32(std::int32_t v) {
    ByteWriter w;
    w.I32(v);
    return w.Bytes();
}

// The 114 bytes before anything version-specific: signature 5, version 1, name 98 padded with
// spaces, source size 4, two fixed bytes, and the count at 110. A name over 98 bytes would wrap
// the unsigned padding length.
std::string Header(int version, std::string_view name, std::int32_t size, std::int32_t count) {
    ByteWriter w;
    w.Text("SKFi\x1A").U8(static_cast<std::uint8_t>(version)).Text(name).Fill(98 - name.size(), ' ');
    w.I32(size).U8(4).U8(2).I32(count);
    return w.Bytes();
}

struct SkfScan {
    testkit::TempFolder folder;
    std::string source;
    scanner::ScanOutcome outcome;
    // Each call rewrites the source and reuses the output path, so one SkfScan can serve several
    // versions in turn. The file is read only once ConcludeScan has settled it.
    std::string Run(scanner::SkfOptions skf, bool keep = true) {
        testkit::WriteFileBytes(folder / "Game.dat", source);
        skf.path = folder / "out.skf";
        scanner::ScanOptions o;
        o.source = folder / "Game.dat";
        o.kinds = AllKinds();
        o.skf = skf;
        RecordingSink sink;
        outcome = scanner::RunScan(o, sink);
        EXPECT_TRUE(scanner::ConcludeScan(outcome, keep).ok());
        return testkit::ReadFileBytes(folder / "out.skf");
    }
};

TEST(SkfWriter, LayoutsByVersion) {
    const std::string pad(10, '\x01');
    SkfScan scan;
    scan.source = pad + Bmp(100) + Riff("WAVE", 50);
    const auto size = static_cast<std::int32_t>(scan.source.size());

    scanner::SkfOptions v0;
    v0.version = 0;
    // A version-0 entry is 9 bytes: type, offset, size. Offsets count from 1: after 10 bytes of
    // padding the bitmap is at 11, and the WAVE at 11 + 100 = 111.
    EXPECT_EQ(scan.Run(v0), Header(0, "Game.dat", size, 2) + "\x01" + Le32(11) + Le32(100) + "\x66" + Le32(111) +
                                Le32(58));

    scanner::SkfOptions v1;
    v1.version = 1;
    const std::string file = scan.Run(v1);
    // 114 + 2 * 41, an entry now starting with a 32-byte name. The second entry begins at 155, so
    // its type is at 187.
    ASSERT_EQ(file.size(), 196u);
    EXPECT_EQ(file.substr(0, 114), Header(1, "Game.dat", size, 2));
    EXPECT_EQ(file.substr(155, 32), "Game_dat_0001" + std::string(19, ' '));
    EXPECT_EQ(file[187], '\x66');
    EXPECT_EQ(file.substr(188, 8), Le32(111) + Le32(58));

    scanner::SkfOptions v2;
    v2.version = 2;
    v2.title = "  Title ";
    v2.checkLength = 4;
    const std::string withInfo = scan.Run(v2);
    // 114 + 2 bytes + 192 + a title of 64 make 372; each entry has 89 bytes, the last 16 of them,
    // from 73, for the check bytes.
    ASSERT_EQ(withInfo.size(), 372u + 2 * 89u);
    EXPECT_EQ(withInfo.substr(114, 2), std::string("\x01\x04", 2));
    EXPECT_EQ(withInfo.substr(116, 64 + 128), std::string(192, ' '));
    EXPECT_EQ(withInfo.substr(308, 64), "Title" + std::string(59, ' '));
    EXPECT_EQ(withInfo.substr(372 + 73, 16), "BM" + Le32(100).substr(0, 2) + std::string(12, ' '));

    scanner::SkfOptions bare;
    bare.version = 2;
    const std::string noInfo = scan.Run(bare);
    ASSERT_EQ(noInfo.size(), 116u + 2 * 89u);
    // The length is given because a string built from the bare literal would end at its first zero
    // byte.
    EXPECT_EQ(noInfo.substr(114, 2), std::string("\x00\x00", 2));
    EXPECT_EQ(noInfo.substr(116 + 73, 16), std::string(16, '\0'));
}

TEST(SkfWriter, CountsAndEmptyScans) {
    SkfScan scan;
    scan.source = std::string(300, '\x01');
    for (int version : {0, 1, 2}) {
        scanner::SkfOptions o;
        o.version = version;
        if (version == 2) o.url = "u";
        const std::string file = scan.Run(o);
        EXPECT_EQ(file.size(), version == 2 ? 372u : 114u);
        EXPECT_EQ(file.substr(110, 4), Le32(0));
    }
    scan.source = Png() + Png();
    scanner::SkfOptions o;
    const std::string discarded = scan.Run(o, false);
    // Both entries are still in the file after a discard; only the header's count of 0 tells that
    // they don't apply.
    EXPECT_EQ(discarded.size(), 114u + 2 * 41u);
    EXPECT_EQ(discarded.substr(110, 4), Le32(0));
    EXPECT_EQ(scan.Run(o).substr(110, 4), Le32(2));

    // A long stem leaves no room for the digits in a version-1 name.
    const std::string stem(40, 'n');
    EXPECT_EQ(scanner::SkfEntry(1, stem + "0001", 1, 0, 5, "", 0).substr(0, 32), std::string(32, 'n'));
}

TEST(SkfWriter, NeverTheSourceAndNothingLeftOnFailure) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "Game.dat", Png());
    testkit::WriteFileBytes(folder / "old.skf", "older contents");
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    scanner::SkfOptions skf;
    skf.path = folder / "Game.dat";
    o.skf = skf;
    RecordingSink sink;
    auto same = scanner::RunScan(o, sink);
    EXPECT_EQ(same.end, scanner::ScanEnd::Failed);
    EXPECT_EQ(testkit::ReadFileBytes(folder / "Game.dat"), Png());

    skf.path = folder / "old.skf";
    o.skf = skf;
    o.source = folder / "missing.dat";
    auto failed = scanner::RunScan(o, sink);
    EXPECT_EQ(failed.end, scanner::ScanEnd::Failed);
    EXPECT_EQ(testkit::ReadFileBytes(folder / "old.skf"), "older contents");

    o.source = folder / "Game.dat";
    {
        // The inner scope destroys the outcome before the folder is looked at.
        auto abandoned = scanner::RunScan(o, sink);  // never concluded
    }
    EXPECT_EQ(testkit::ReadFileBytes(folder / "old.skf"), "older contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

// A file-size limit stands in for a full disk: the scan's findings stay, but
// the SKF file is reported as not written, with the reason, and an older
// file at its path is left as it was.
TEST(SkfWriter, AWriteThatFailsIsReported) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "Game.dat", Png() + Png() + Png());
    testkit::WriteFileBytes(folder / "out.skf", "older contents");
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    o.skf = scanner::SkfOptions{};
    o.skf->path = folder / "out.skf";
    RecordingSink sink;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process; ignored, it lets the write fail with EFBIG instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Three entries need 114 + 3 * 41 = 237 bytes, while two would fit in 196. Only the soft limit
    // drops, so it can be raised again.
    limited.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto outcome = scanner::RunScan(o, sink);
    const foundation::Status concluded = scanner::ConcludeScan(outcome, true);
    // Restored ahead of the checks, since a failed ASSERT returns at once and would leave the
    // limit on the whole process.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(outcome.findings.size(), 3u);
    ASSERT_FALSE(concluded.ok());
    EXPECT_NE(concluded.error().detail.find("out.skf"), std::string::npos) << concluded.error().detail;
    EXPECT_NE(concluded.error().detail.find(std::strerror(EFBIG)), std::string::npos) << concluded.error().detail;
    // The box says so in the user's language, above the file and the reason.
    const std::string shown = foundation::MessageText(scanner::ScanFailureMessage(concluded.error()));
    EXPECT_NE(shown.find(foundation::GetLanguageText("SFT312") + "\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::strerror(EFBIG)), std::string::npos) << shown;
    EXPECT_EQ(testkit::ReadFileBytes(folder / "out.skf"), "older contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

}  // namespace
}  // namespace cvc::scantest

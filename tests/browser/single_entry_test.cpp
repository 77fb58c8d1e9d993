// The single-entry extraction command: the target folder chosen, the proposed name, the save dialog and its failures.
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

TEST(ChooseTargetFolder, CancelKeepsLastExtractAndChoiceIsStored) {
    TempFolder dir;
    const auto paths = cvc::foundation::SettingsPath("\\Paths");
    cvc::foundation::WriteUserKey(paths, "LastExtract", "/keep/me/");
    RecordingPrompter prompter;
    // The prompter hands out queued answers; with none queued the dialog counts as cancelled, so
    // nothing is returned and the stored folder stays.
    EXPECT_FALSE(ChooseTargetFolder(prompter, "/x/a.pak", false));
    EXPECT_EQ(LastExtract(), "/keep/me/");

    prompter.files.push_back(dir.Path());
    auto chosen = ChooseTargetFolder(prompter, "/x/a.pak", true);
    ASSERT_TRUE(chosen);
    // The chosen folder is returned and stored with a closing slash, which tells it apart from a
    // file path kept under the same key.
    EXPECT_EQ(chosen->string(), dir.Path().string() + "/");
    EXPECT_EQ(LastExtract(), dir.Path().string() + "/");
    // A text with a closing slash stands for that folder; otherwise the last part is dropped, and
    // the file need not exist, as "a.pak" shows. A folder that does not exist gives an empty path.
    EXPECT_EQ(ChooserStartFolder(LastExtract()), dir.Path());
    EXPECT_EQ(ChooserStartFolder((dir / "a.pak").string()), dir.Path());
    EXPECT_EQ(ChooserStartFolder("/no/such/folder/"), fs::path());
}

TEST(SingleEntry, ProposedNames) {
    // Characters such as "?" and "*" become "_", trailing spaces go, and a name without an ending
    // gets one, so "x*y  " turns into "x_y.raw". The ".mip" ending needs both the WAD2 tag and
    // lump 0x44; the same lump in WAD3 gives ".raw".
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
    // A cancelled dialog is no error: the result is ok but holds false, so a caller has to look at
    // both to know whether a file was written.
    auto cancelled = ExtractSingleEntry(a, 0, prompter, progress);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_FALSE(cancelled.value());
    EXPECT_EQ(LastExtract(), "/keep/me/");

    // The old content is longer than the three new bytes, so a write that kept the old tail would
    // show in the comparison.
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
    // One value is empty and the other lies past the two entries; both get the same refusal. The
    // queued answer must still be there afterwards, as a dialog would have used it up.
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
    // Notes the start folder before the base class takes the next queued answer, so cancelled
    // dialogs are recorded too.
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
    // Strips closing slashes so that both spellings of a folder compare equal; the size check
    // keeps the root "/" from becoming empty.
    const auto folderText = [](const fs::path& p) {
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    prompter.files.push_back(dir / "out" / "a.wav");
    ASSERT_TRUE(ExtractSingleEntry(a, 0, prompter, progress).ok());
    ASSERT_EQ(LastExtract(), (dir / "out" / "a.wav").string());
    const std::string out = (dir / "out").string();
    // The three texts name a file that exists, a file that does not, and a folder. The first save
    // used up the queued answer, so each dialog here is cancelled, yet its start folder has been
    // noted.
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
    // Claims 1048576 bytes for an entry that holds two, so reading it runs past the end of the
    // small archive.
    for (auto& e : pak.entries)
        if (e.Name == "cut.bin") e.Size = 1 << 20;
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    NullProgress quiet;
    auto zip = cvc::drivers::OpenZIP({dir / "locked.zip", &quiet, nullptr});
    ASSERT_TRUE(zip.ok());
    // Looks an entry up by name so that the cases do not depend on the listing order; an unknown
    // name gives entries.size(), one past the last index.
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
    // A write beyond the file size limit raises SIGXFSZ, which ends the process by default. With
    // the signal ignored the write fails with an error instead, much as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        const fs::path folder = dir / c.what;
        const fs::path chosen = folder / "chosen";
        fs::create_directories(folder);
        cvc::testkit::WriteFileBytes(chosen, "the user's own file");
        // The mode protects the file alone. Its folder stays writable, so a rename could still
        // replace the file, and the write-protected case demands a refusal all the same.
        fs::permissions(chosen, c.mode);
        RecordingPrompter prompter;
        prompter.files.push_back(chosen);
        prompter.passwords.push_back(std::nullopt);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.fullDisk) {
            rlimit small = old;
            // Lowers the soft limit alone, because an unprivileged process cannot raise a lowered
            // hard limit again.
            small.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        auto done = ExtractSingleEntry(*c.archive, indexOf(*c.archive, c.entry), prompter, quiet);
        // The limit holds for the whole process, so it is restored before the assertions, the
        // first of which can leave the test early.
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_FALSE(done.ok()) << c.what;
        EXPECT_EQ(ReadFileBytes(chosen), "the user's own file") << c.what;
        EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{"chosen"}) << c.what;
        if (c.namesTheFile) {
            EXPECT_NE(done.error().detail.find(chosen.string()), std::string::npos) << done.error().detail;
        }
    }
}

#include <gtest/gtest.h>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/driver.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"
#include "testkit/westwood_builders.h"

using namespace cvc::browser;
using cvc::foundation::GetLanguageText;
using cvc::foundation::NullProgress;
using cvc::testkit::OpenPakFixture;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

void ExpectRefused(const cvc::foundation::Error& error, const fs::path& target) {
    EXPECT_EQ(error.detail, target.string() + ": " + GetLanguageText("EXTARC"));
}

}  // namespace

// The save dialog of one entry pointed at the open archive, by whatever name
// reaches it: the archive stays as it was.
TEST(ArchiveOverwrite, SingleEntryExtractionRefusesTheArchive) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "game.pak", {{"readme.txt", "an entry"}});
    const std::string before = ReadFileBytes(dir / "game.pak");
    for (const auto& alias : cvc::testkit::AliasesOf(dir / "game.pak", dir / "links")) {
        for (std::optional<std::size_t> index : {std::optional<std::size_t>(0), std::optional<std::size_t>()}) {
            SCOPED_TRACE(alias.how + (index ? " entry" : " no entry"));
            cvc::testkit::RecordingPrompter prompter;
            prompter.files.push_back(alias.path);
            NullProgress progress;
            auto done = ExtractSingleEntry(a, index, prompter, progress);
            ASSERT_FALSE(done.ok());
            if (index) ExpectRefused(done.error(), alias.path);
            else EXPECT_EQ(done.error().key, "EXTNOE");  // nothing to write, nothing asked
            EXPECT_EQ(ReadFileBytes(dir / "game.pak"), before);
        }
    }
}

// A format of two files: neither the index the user opened nor the data file
// is written over.
TEST(ArchiveOverwrite, BothFilesOfATwoFileArchiveAreRefused) {
    TempFolder dir;
    cvc::testkit::RfhIndex({{"SOUND.RFH", 0, 4}}).Save(dir / "SOUND.RFH");
    cvc::testkit::WriteFileBytes(dir / "SOUND.RFD", "abcd");
    NullProgress own;
    auto opened = cvc::drivers::FindDriver("OpenRFH_RFD")(cvc::drivers::OpenRequest{dir / "SOUND.RFH", &own, nullptr});
    ASSERT_TRUE(opened.ok());
    const std::string index = ReadFileBytes(dir / "SOUND.RFH");
    for (const char* name : {"SOUND.RFH", "SOUND.RFD"}) {
        SCOPED_TRACE(name);
        auto s = ExtractEntryToPath(opened.archive(), 0, dir / name);
        ASSERT_FALSE(s.ok());
        ExpectRefused(s.error(), dir / name);
        EXPECT_EQ(ReadFileBytes(dir / "SOUND.RFH"), index);
        EXPECT_EQ(ReadFileBytes(dir / "SOUND.RFD"), "abcd");
    }
}

// An archive opened from the private temporary folder (one opened out of
// another archive) may hold an entry of its own name: the copies made for
// an external program or a drag leave it whole.
TEST(ArchiveOverwrite, TemporaryCopiesRefuseTheArchive) {
    const fs::path temp = cvc::foundation::TempDirPath();
    fs::create_directories(temp);
    auto a = OpenPakFixture(temp / "inner.pak", {{"inner.pak", "an entry"}, {"other.txt", "other"}});
    const std::string before = ReadFileBytes(temp / "inner.pak");
    std::size_t self = a.entries[0].Name == "inner.pak" ? 0 : 1;

    auto one = MakeTempCopy(a, self, nullptr);
    ASSERT_FALSE(one.ok());
    ExpectRefused(one.error(), temp / "inner.pak");
    EXPECT_EQ(ReadFileBytes(temp / "inner.pak"), before);

    NullProgress progress;
    auto many = MakeTempCopies(a, {1 - self, self}, progress);
    ASSERT_FALSE(many.ok());
    EXPECT_NE(many.error().detail.find(GetLanguageText("EXTARC")), std::string::npos) << many.error().detail;
    EXPECT_EQ(ReadFileBytes(temp / "inner.pak"), before);
    EXPECT_FALSE(fs::exists(temp / "other.txt")) << "the copies already made are taken back";
    fs::remove(temp / "inner.pak");
}

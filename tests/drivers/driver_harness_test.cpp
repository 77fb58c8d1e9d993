// One harness over every built format of the table: a missing file, the
// entries of a minimal archive read back through its entry source, every
// truncation of it, and the descriptors left open. A new driver adds its
// minimal archive to the testkit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/minimal_archives.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::testkit::MinimalArchives;
using cvc::testkit::TempFolder;

namespace {

// The procedure that opens a tag's files (the sound list is reached through
// the FFL reader).
OpenProc ProcedureOf(const FormatRow& row) {
    return FindDriver(row.tag == "CFFL" ? "OpenRFFL" : std::string(row.procedure));
}

OpenOutcome OpenPath(OpenProc proc, const std::filesystem::path& path) {
    cvc::testkit::RecordingProgress progress;
    return proc(OpenRequest{path, &progress, nullptr});
}

}  // namespace

TEST(DriverHarness, EveryFormatHasARow) {
    for (const auto& row : FormatTable()) EXPECT_TRUE(MinimalArchives().count(std::string(row.tag))) << row.tag;
}

TEST(DriverHarness, MissingFileTruncationsAndDescriptors) {
    for (const auto& [tag, minimal] : MinimalArchives()) {
        SCOPED_TRACE(tag);
        const FormatRow& row = FormatOf(tag);
        ASSERT_EQ(row.tag, tag);
        OpenProc proc = ProcedureOf(row);
        ASSERT_NE(proc, nullptr);
        TempFolder dir;
        const std::size_t descriptors = OpenDescriptorCount();

        OpenOutcome missing = OpenPath(proc, dir / minimal.fileName);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.refusal().message.key, "ERR201");

        const std::string bytes = minimal.bytes(dir);
        const auto path = dir / minimal.fileName;
        cvc::testkit::WriteFileBytes(path, bytes);
        {
            cvc::testkit::RecordingProgress progress;
            OpenOutcome whole = proc(OpenRequest{path, &progress, nullptr});
            ASSERT_TRUE(whole.ok());
            // The frame shows the row's first phase before anything else.
            if (row.firstPhase != 0) {
                EXPECT_EQ(progress.phases.substr(0, 1), std::string(1, row.firstPhase));
            }
            const OpenArchive& a = whole.archive();
            EXPECT_EQ(a.FormatTag, tag);
            EXPECT_FALSE(a.entries.empty());
            // Every entry reads back through the archive's source, alone and in a run.
            for (int pass = 0; pass < 2; ++pass) {
                std::optional<EntryRun> run;
                if (pass == 1) run.emplace(a);
                for (const auto& e : a.entries) {
                    auto got = SourceOf(a).Read(a, e, 1 << 20, nullptr);
                    ASSERT_TRUE(got.ok()) << e.Name;
                    EXPECT_EQ(static_cast<std::int64_t>(got.value().size()), e.Size) << e.Name;
                }
            }
        }

        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            cvc::testkit::WriteFileBytes(path, std::string_view(bytes).substr(0, cut));
            OpenOutcome out = OpenPath(proc, path);
            if (!out.ok()) continue;
            if (!out.archive().ArchiveFile) continue;  // read through its library
            // The archive's file: the cut one, or the data file beside a cut index.
            const std::int64_t length = out.archive().ArchiveFile->Size();
            for (const auto& e : out.archive().entries)
                EXPECT_TRUE(InsideFile(e, length)) << "cut at " << cut << ": " << e.Name;
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// Every line of the fuzz list names a built procedure with a harness row
// and a seed folder that holds seeds. With CVC_WRITE_SEEDS=1 the minimal
// archives of the rows are written there as seeds.
TEST(DriverHarness, FuzzListSeeds) {
    const char* sourceDir = std::getenv("CVC_SOURCE_DIR");
    if (!sourceDir) GTEST_SKIP() << "CVC_SOURCE_DIR is not set";
    const std::filesystem::path fuzz = std::filesystem::path(sourceDir) / "fuzz";
    std::ifstream list(fuzz / "drivers.list");
    ASSERT_TRUE(list.good());
    const char* write = std::getenv("CVC_WRITE_SEEDS");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string procedure, extension, seeds;
        fields >> procedure >> extension >> seeds;
        SCOPED_TRACE(line);
        bool covered = false;
        for (const auto& [tag, minimal] : MinimalArchives()) {
            if (FormatOf(tag).procedure != procedure) continue;
            covered = true;
            if (write && std::string(write) == "1") {
                TempFolder dir;
                std::string name = "minimal_" + tag;
                for (char& c : name)
                    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
                std::filesystem::create_directories(fuzz / "corpus" / seeds);
                cvc::testkit::WriteFileBytes(fuzz / "corpus" / seeds / name, minimal.bytes(dir));
            }
        }
        EXPECT_TRUE(covered);
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::is_empty(fuzz / "corpus" / seeds, ec));
        EXPECT_FALSE(ec) << ec.message();
    }
}

/*
 * Builds ZIP archives with overlong paths or path parts in a temporary folder, opens them through
 * the ZIP driver and extracts them by more than one route. Each test keeps its routes in a table
 * of Run rows, whose callables capture the open archive by reference, so the archive has to
 * outlive the table. Every route gets a target folder of its own, so files left by one cannot
 * satisfy the checks of another. Results are judged twice: by the counts in the ExtractSummary and
 * by what FilesBelow finds on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/mounts.h"
#include "testkit/recording_prompter.h"
#include "testkit/zip_fixture.h"

using namespace cvc::browser;
using cvc::foundation::NullProgress;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

// Every regular file below `root`, relative, with "/" between levels.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
    return out;
}

cvc::drivers::OpenOutcome OpenZip(const fs::path& path) {
    NullProgress quiet;
    return cvc::drivers::OpenZIP({path, &quiet, nullptr});
}

// Makes one row for each entry in archive order, pairing its index with whether its name is
// listed. Unlisted entries stay in as unselected rows, and a name the archive lacks selects
// nothing without any error.
std::vector<SelectionRow> RowsOf(const OpenArchive& a, const std::vector<std::string>& names) {
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        rows.push_back({i, std::find(names.begin(), names.end(), a.entries[i].Name) != names.end()});
    return rows;
}

}  // namespace

// A Java-like tree whose folder path takes 223 bytes, zipped by Info-ZIP: the
// class files' names run past 248 bytes, one name takes 254 bytes of its
// own. Every name is listed whole and every file comes out whole, by the
// whole archive, by its folder and by a selection.
TEST(LongNames, DeepJavaTreeComesOutWhole) {
    ASSERT_TRUE(cvc::testkit::Found("zip")) << "zip is missing";
    TempFolder dir;
    std::string folder = "com";
    // Each round adds 26 bytes, so the length is 211 after eight rounds and 237 after nine; the
    // cut to 223 then leaves "package8_wi" as the last part.
    for (int i = 0; folder.size() < 223; ++i) folder += "/package" + std::to_string(i) + "_with_a_long_name";
    folder.resize(223);
    ASSERT_NE(folder.back(), '/');
    // Joined to the folder and a slash, the 36 and 37 byte class names give paths of 260 and 261
    // bytes. The bytecode string states its length of 8 because it holds zero bytes, at the first
    // of which a plain C string would end.
    const std::map<std::string, std::string> files = {
        {"ImplementationClassWithLongName.java", "class ImplementationClassWithLongName {}\n"},
        {"ImplementationClassWithLongName.class", std::string("\xCA\xFE\xBA\xBE\0\0\0\x34", 8) + "bytecode"},
        {std::string(250, 'L') + ".txt", "two hundred and fifty-four"},
    };
    for (const auto& [name, data] : files) {
        fs::create_directories(dir / "in" / folder);
        cvc::testkit::WriteFileBytes(dir / "in" / folder / name, data);
    }
    // Zip runs from inside "in" so that the stored names start at "com" and match the folder
    // string.
    const std::string zip = "cd '" + (dir / "in").string() + "' && zip -q -r ../java.zip com >/dev/null 2>&1";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    auto out = OpenZip(dir / "java.zip");
    ASSERT_TRUE(out.ok()) << out.refusal().message.reason;
    const OpenArchive& a = out.archive();
    std::vector<std::string> full;
    for (const auto& [name, data] : files) full.push_back(folder + "/" + name);
    std::set<std::string> listed;
    for (const auto& e : a.entries) listed.insert(e.Name);
    // Checks inclusion, not equality, since a recursive zip also stores entries for the folders
    // themselves.
    for (const auto& name : full) EXPECT_TRUE(listed.count(name)) << name.size() << " bytes: " << name;

    struct Run {
        const char* what;
        std::string below;  // where the files land below the target
        std::function<ExtractSummary(const fs::path&, RecordingProgress&)> extract;
    };
    // The whole archive keeps the stored folder path below the target, while the folder and the
    // selection drop it and put the files right into the target.
    const std::vector<Run> runs = {
        {"whole archive", folder + "/", [&](const fs::path& t, RecordingProgress& p) { return ExtractFolder(a, "", t, 0, p); }},
        {"folder", "", [&](const fs::path& t, RecordingProgress& p) { return ExtractFolder(a, folder, t, 0, p); }},
        {"selection", "", [&](const fs::path& t, RecordingProgress& p) { return ExtractSelection(a, RowsOf(a, full), t, p); }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const fs::path target = dir / run.what;
        RecordingProgress progress;
        const ExtractSummary summary = run.extract(target, progress);
        EXPECT_EQ(summary.files, files.size());
        EXPECT_EQ(summary.failed, 0u);
        EXPECT_TRUE(summary.renamed.empty());
        std::set<std::string> expected;
        for (const auto& [name, data] : files) {
            expected.insert(run.below + name);
            EXPECT_EQ(ReadFileBytes(target / (run.below + name)), data) << name;
        }
        EXPECT_EQ(FilesBelow(target), expected);
    }
}

// A name part longer than the file system takes fails on its own line with
// the system's reason; the other entries are written and only they are
// counted as written.
TEST(LongNames, PartTooLongForTheFileSystemFailsAlone) {
    TempFolder dir;
    // The file name takes 304 bytes. The folder part takes 256, one more than the 255 that common
    // file systems allow for a single part.
    const std::string longFile = std::string(300, 'n') + ".txt";
    const std::string longFolder = "deep/" + std::string(256, 'f') + "/b.txt";
    // "c.txt" is stored after both overlong names, so its extraction shows that the run went on
    // past the failures.
    cvc::testkit::WriteZip(dir / "a.zip", {{"a.txt", "A"}, {longFile, "long"}, {longFolder, "B"}, {"c.txt", "C"}});
    auto out = OpenZip(dir / "a.zip");
    ASSERT_TRUE(out.ok());
    const OpenArchive& a = out.archive();
    // Taken from the system at run time, so the check holds for whatever wording the C library
    // uses.
    const std::string reason = std::strerror(ENAMETOOLONG);
    struct Run {
        const char* what;
        std::function<ExtractSummary(const fs::path&, RecordingProgress&)> extract;
        std::set<std::string> written;
        std::vector<std::string> refused;
    };
    const std::vector<Run> runs = {
        {"whole archive", [&](const fs::path& t, RecordingProgress& p) { return ExtractFolder(a, "", t, 0, p); },
         {"a.txt", "c.txt"}, {longFile, longFolder}},
        // The selection writes file names alone: the long folder is no matter.
        {"selection",
         [&](const fs::path& t, RecordingProgress& p) {
             return ExtractSelection(a, RowsOf(a, {"a.txt", longFile, longFolder, "c.txt"}), t, p);
         },
         {"a.txt", "b.txt", "c.txt"}, {longFile}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const fs::path target = dir / run.what;
        RecordingProgress progress;
        const ExtractSummary summary = run.extract(target, progress);
        EXPECT_EQ(summary.files, run.written.size());
        EXPECT_EQ(summary.failed, run.refused.size());
        EXPECT_TRUE(summary.halted.empty()) << summary.halted;
        EXPECT_EQ(FilesBelow(target), run.written);
        // One line each, naming the entry, with the system's reason.
        ASSERT_EQ(summary.failures.size(), run.refused.size());
        for (const std::string& line : summary.failures) EXPECT_NE(line.find(reason), std::string::npos) << line;
        // With position 0, rfind can match just at the start, so this is a prefix test: a line has
        // to open with the full entry name and a colon.
        for (const std::string& name : run.refused)
            EXPECT_TRUE(std::any_of(summary.failures.begin(), summary.failures.end(),
                                    [&](const std::string& line) { return line.rfind(name + ": ", 0) == 0; }))
                << name;
        const auto box = SummaryMessage(summary);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text.rfind(cvc::foundation::GetLanguageText("EXT950"), 0), 0u) << box->text;
    }
}

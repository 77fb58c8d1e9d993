#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "allocation_meter.h"
#include "drivers/driver.h"
#include "hostile_tables.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/rez_builder.h"
#include "testkit/zip_fixture.h"

using namespace cvc::drivers;
using cvc::testkit::ByteWriter;
using namespace cvc::testkit::hostile;
using cvc::testkit::TempFolder;

namespace {

constexpr std::size_t kHostileBytes = 4u << 20;

// What an open came to under a meter: its outcome (nothing when it asked
// for more than the cap at once) and the most it held at once.
struct Metered {
    std::optional<OpenOutcome> outcome;
    std::size_t peak = 0;
};

// Opens `path` with `proc` (through the registry, so under its budget) while
// a meter watches.
Metered OpenMetered(const char* proc, const std::filesystem::path& path, std::size_t cap) {
    cvc::testkit::RecordingProgress progress;
    const OpenProc open = FindDriver(proc);
    Metered got;
    AllocationMeter meter(cap);
    try {
        got.outcome.emplace(open(OpenRequest{path, &progress, nullptr}));
    } catch (const std::bad_alloc&) {
    }
    got.peak = meter.Peak();
    return got;
}

// The most a hostile file may make the open hold at once.
std::size_t PeakCap(const std::filesystem::path& path) { return 8 * std::filesystem::file_size(path) + (16u << 20); }

// The peak as a multiple of the file, kept with the test's result.
void RecordPeak(const std::string& what, const std::filesystem::path& path, std::size_t peak) {
    char text[64];
    const auto length = static_cast<double>(std::filesystem::file_size(path));
    std::snprintf(text, sizeof text, "%.2f (%.1f MiB of %.1f MiB)", static_cast<double>(peak) / length,
                  static_cast<double>(peak) / 1048576.0, length / 1048576.0);
    ::testing::Test::RecordProperty("peak x file: " + what, text);
}

// `top`, then folders of one letter each, down to a file: a name of about
// `bytes` bytes and half as many levels.
std::string DeepName(char top, char separator, std::size_t bytes) {
    std::string name(1, top);
    while (name.size() + 4 <= bytes) {
        name += separator;
        name += 'f';
    }
    return name + separator + 'x';
}

// One record with a deep name, the end record, no data.
void PboDeepName(const std::filesystem::path& path) {
    ByteWriter w;
    w.ZText(DeepName('a', '\\', 300000)).Fill(20).ZText("").Fill(20);
    w.Save(path);
}

// Four entries of the longest names the format holds, each its own chain.
void ZipDeepNames(const std::filesystem::path& path) {
    std::vector<cvc::testkit::ZipItem> items;
    for (char top : {'a', 'b', 'c', 'd'}) items.emplace_back(DeepName(top, '/', 65000), "");
    cvc::testkit::WriteZip(path, items);
}

// Two deep names in a directory after the data, each read by its length.
void FarDeepNames(const std::filesystem::path& path) {
    ByteWriter w;
    w.Text("FAR!").Text("byAZ").I32(1).I32(16).I32(2);
    for (char top : {'a', 'b'}) {
        const std::string name = DeepName(top, '\\', 200000);
        w.I32(0).I32(0).I32(0).I32(static_cast<std::int32_t>(name.size())).Text(name);
    }
    w.Save(path);
}

// An unsorted directory of one record with a deep name.
void RfflDeepName(const std::filesystem::path& path) {
    ByteWriter dir;
    dir.I32(0).I32(0).ZText(DeepName('a', '\\', 300000));
    ByteWriter w;
    w.Text("RFFL").I32(0).I32(1).I32(static_cast<std::int32_t>(dir.Size())).I32(0).Text(dir.Bytes());
    w.Save(path);
}

// A table the driver sorts and builds the tree of itself.
void BoxDeepName(const std::filesystem::path& path) {
    const std::string name = DeepName('a', '\\', 300000);
    ByteWriter w;
    w.Text("LEMBOX").I32(1).I32(0).I32(static_cast<std::int32_t>(name.size())).Text(name).I32(0);
    w.I32(static_cast<std::int32_t>(w.Size() + 4));
    w.Save(path);
}

// How a hostile file must end.
enum class Ends {
    TooMuchHeld,    // refused by the budget, in its own words
    OpenOrTooMuch,  // opened whole, or refused by the budget
    Damaged,        // refused as damaged by a check of the format's own
};

// Opens `path` under a cap of 8 x its length + 16 MiB: the open must end as
// `ends` says without ever holding more.
void ExpectWithinCap(const std::string& what, const char* proc, const char* format, const std::filesystem::path& path,
                     Ends ends) {
    const std::size_t cap = PeakCap(path);
    const Metered got = OpenMetered(proc, path, cap);
    RecordPeak(what, path, got.peak);
    if (!got.outcome) {
        ADD_FAILURE() << "the open asked for more than " << cap << " bytes at once";
        return;
    }
    const OpenOutcome& out = *got.outcome;
    if (out.ok()) {
        if (ends != Ends::OpenOrTooMuch)
            ADD_FAILURE() << "opened with " << const_cast<OpenOutcome&>(out).archive().entries.size() << " entries";
        return;
    }
    const Refusal expected = ends == Ends::Damaged ? FormatOf(format).Damaged(path) : TooMuchHeld(path);
    EXPECT_EQ(out.refusal().message.key, expected.message.key);
    EXPECT_EQ(out.refusal().message.icon, expected.message.icon);
    EXPECT_EQ(out.refusal().message.path, path.string());
}

}  // namespace

// Directories whose records are short or shared: records that all name the
// same bytes or the same record, overlapping names, folders taken on by
// every later name, slots that all lead to one head, many items of a few
// bytes each, and trees of folders of their own below every entry. Each
// file of a few MiB would make gigabytes of entries, names or nodes; each
// ends within 8 x its size + 16 MiB, refused by the budget in its own words
// (or opened whole, where what it makes stays inside), never as damage.
TEST(HeldBudget, HostileTablesEndWithinEightTimesTheFile) {
    struct Case {
        const char* what;
        const char* proc;
        const char* format;
        Ends ends;
        std::function<std::string()> bytes;
    };
    const std::vector<Case> cases = {
        {"RES, one shared name", "OpenEIRES", "EIRES", Ends::TooMuchHeld,
         [] { return ResSharedName(kHostileBytes, false); }},
        {"RES, overlapping names", "OpenEIRES", "EIRES", Ends::TooMuchHeld,
         [] { return ResSharedName(kHostileBytes, true); }},
        {"RES, one short shared name", "OpenEIRES", "EIRES", Ends::OpenOrTooMuch,
         [] { return ResShortSharedName(kHostileBytes); }},
        // The format's own bound on what its names read comes first.
        {"DWFB, one shared name", "OpenDWFB", "DWFB", Ends::Damaged, [] { return DwfbSharedName(kHostileBytes); }},
        {"DWFB, a carried folder", "OpenDWFB", "DWFB", Ends::TooMuchHeld,
         [] { return DwfbCarriedFolder(kHostileBytes); }},
        {"VP, deep folders", "OpenVP", "VPVP", Ends::TooMuchHeld, [] { return VpDeepFolders(kHostileBytes); }},
        {"REZ, a long folder name", "OpenREZ", "REZ", Ends::TooMuchHeld, [] { return RezLongFolder(kHostileBytes); }},
        {"REZ, many small items", "OpenREZ", "REZ", Ends::OpenOrTooMuch, [] { return RezSmallItems(kHostileBytes); }},
        {"DNI, one shared record", "OpenDNI", "DNI", Ends::TooMuchHeld, [] { return DniSharedRecord(kHostileBytes); }},
        {"DNI, pointers to one short record", "OpenDNI", "DNI", Ends::TooMuchHeld,
         [] { return DniSharedShortRecord(kHostileBytes); }},
        {"SDT, one shared head", "OpenSDT", "SDT", Ends::TooMuchHeld, [] { return SdtSharedHead(kHostileBytes); }},
        {"BOX, empty names", "OpenBOX", "LEMBOX", Ends::TooMuchHeld, [] { return BoxEmptyNames(kHostileBytes); }},
        {"VOLN, one shared folder", "ZCR_EarthSiege2.OpenVOL", "VOLN", Ends::TooMuchHeld, VolnSharedFolder},
        {"Tribes VOL, one shared name", "ZCR_Tribes.OpenVOL", "PVOL", Ends::TooMuchHeld,
         [] { return TribesSharedName(kHostileBytes, 80); }},
        {"Tribes VOL, one short shared name", "ZCR_Tribes.OpenVOL", "PVOL", Ends::OpenOrTooMuch,
         [] { return TribesSharedName(kHostileBytes, 1); }},
        {"FFL, short records", "OpenRFFL", "RFFL", Ends::OpenOrTooMuch, [] { return RfflShortRecords(kHostileBytes); }},
        {"PAK, folders of their own", "OpenQPACK", "PACK", Ends::TooMuchHeld,
         [] { return PakOwnFolders(kHostileBytes); }},
        {"ZIP, short records", "OpenZIP", "ZIP", Ends::OpenOrTooMuch,
         [] { return ZipShortRecords(kHostileBytes, false); }},
        {"ZIP, folders of their own", "OpenZIP", "ZIP", Ends::TooMuchHeld,
         [] { return ZipShortRecords(kHostileBytes, true); }},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes();
        const auto path = dir / "hostile.bin";
        cvc::testkit::WriteFileBytes(path, bytes);
        ExpectWithinCap(c.what, c.proc, c.format, path, c.ends);
    }
}

// Names of many levels, each stored once. A node holds its own part of the
// path only, so these trees cost a small multiple of their names: whichever
// way the driver comes to the tree (sorted by the last steps of the open,
// case-blind for ZIP, unsorted, or sorted by the driver itself), the open
// stays within 8 x the file + 16 MiB, opened or refused by the budget.
TEST(HeldBudget, DeepNamesStayWithinEightTimesTheFile) {
    struct Case {
        const char* what;
        const char* proc;
        const char* format;
        const char* file;
        std::function<void(const std::filesystem::path&)> write;
    };
    const std::vector<Case> cases = {
        {"PBO", "OpenPBO", "PBO", "deep.pbo", PboDeepName},
        {"ZIP", "OpenZIP", "ZIP", "deep.zip", ZipDeepNames},
        {"FAR", "OpenFAR", "FAR!", "deep.far", FarDeepNames},
        {"RFFL, unsorted", "OpenRFFL", "RFFL", "deep.ffl", RfflDeepName},
        {"BOX, its own tree", "OpenBOX", "LEMBOX", "deep.box", BoxDeepName},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / c.file;
        c.write(path);
        ExpectWithinCap(std::string("deep ") + c.what, c.proc, c.format, path, Ends::OpenOrTooMuch);
    }
}

// A deep tree of a real archive's kind, fifty levels of long folder names,
// opens as it always did: a node per level, each under the one before.
TEST(HeldBudget, ADeepButReasonableTreeOpens) {
    constexpr std::size_t kLevels = 50;
    std::vector<std::string> paths(1);
    for (std::size_t k = 1; k <= kLevels; ++k) {
        std::string part = "level" + std::to_string(k);
        part.resize(40, '_');
        paths.push_back(k == 1 ? part : paths.back() + "\\" + part);
    }
    ByteWriter w;
    for (const std::string& name : {paths[kLevels] + "\\deep.txt", paths[25] + "\\mid.txt", std::string("top.txt")})
        w.ZText(name).Fill(16).I32(1);
    w.ZText("").Fill(20).Fill(3, 'd');
    TempFolder dir;
    w.Save(dir / "deep.pbo");
    auto out = OpenMetered("OpenPBO", dir / "deep.pbo", 8u << 20).outcome;
    ASSERT_TRUE(out) << "the open asked for more than 8 MiB at once";
    ASSERT_TRUE(out->ok()) << out->refusal().message.key;
    const auto& folders = out->archive().folders;
    ASSERT_EQ(folders.size(), kLevels);
    for (std::size_t k = 1; k <= kLevels; ++k) {
        const FolderNode& node = folders[k - 1];
        EXPECT_EQ(FolderKey(out->archive(), k - 1), paths[k]);
        EXPECT_EQ(node.Text, paths[k].substr(paths[k].rfind('\\') + 1));
        EXPECT_EQ(FolderKey(out->archive(), node.Parent), paths[k - 1]);
        EXPECT_EQ(node.Tag, 0u);
    }
}

// A large directory whose names are each stored once stays inside: a
// hundred thousand entries with names of 55 characters and a byte of data
// each. The names take more than the rest of the file, and what is read of
// them and what is kept count both, so that a budget of the file's length
// alone would refuse it.
TEST(HeldBudget, ManyLongNamesStoredOnceOpen) {
    constexpr std::size_t kCount = 100000;
    auto nameOf = [](std::size_t i) {
        std::string n = "Sounds\\" + std::to_string(i);
        n.resize(55, 'n');
        return n;
    };
    ByteWriter w = DwfbHead(kCount);
    const std::size_t namesAt = 88 + 40 * kCount;
    const std::size_t dataAt = namesAt + 55 * kCount;
    for (std::size_t i = 0; i < kCount; ++i) {
        w.I32(0).I32(static_cast<std::int32_t>(namesAt + 55 * i)).I32(55);
        w.I32(static_cast<std::int32_t>(dataAt + i)).I32(1).Fill(20);
    }
    for (std::size_t i = 0; i < kCount; ++i) w.Text(nameOf(i));
    w.Fill(kCount, 'd');
    TempFolder dir;
    w.Save(dir / "large.wad");
    cvc::testkit::RecordingProgress progress;
    auto out = FindDriver("OpenDWFB")(OpenRequest{dir / "large.wad", &progress, nullptr});
    ASSERT_TRUE(out.ok()) << out.refusal().message.key;
    EXPECT_EQ(out.archive().entries.size(), kCount);
    for (const auto& e : out.archive().entries) ASSERT_EQ(e.Name.size(), 55u) << e.Name;
}

namespace {

// Writes the archive `path` with python3's zipfile: `body` runs with `z`
// the open archive and `sys` imported.
void PythonZip(const std::filesystem::path& path, const std::string& body, bool deflated = true) {
    ASSERT_TRUE(cvc::testkit::hostile::WritePythonZip(path, body, deflated)) << path;
}

}  // namespace

// Archives as real writers make them open whole, however many small files
// they hold: a dataset of 100,000 tiny files each in two folders of its
// own (Python's zipfile, with and without folder records), a source tree of
// the node_modules kind, empty files each in a folder of its own, a PAK of
// empty files two folders of their own deep, and one file 1,450 folders
// deep. Each stays within 8 x its size + 16 MiB. One test per archive: each
// writes and opens a hundred thousand entries, which under the sanitizers
// on a busy machine takes a good part of a test's time.
namespace {

struct RealWriterArchive {
    const char* what;
    const char* proc;
    const char* file;
    std::function<void(const std::filesystem::path&)> write;
    std::size_t entries;
};

const std::vector<RealWriterArchive>& RealWriterArchives() {
    static const std::vector<RealWriterArchive> cases = {
        {"dataset, no folder records", "OpenZIP", "dataset.zip",
         [](const auto& p) {
             PythonZip(p,
                       "    for i in range(100000):\n"
                       "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n");
         },
         100000},
        {"dataset, folder records", "OpenZIP", "folders.zip",
         [](const auto& p) {
             PythonZip(p,
                       "    for i in range(100000):\n"
                       "        z.writestr('sample_%06d/' % i, '')\n"
                       "        z.writestr('sample_%06d/annotations/' % i, '')\n"
                       "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n");
         },
         100000},
        {"node_modules tree", "OpenZIP", "modules.zip",
         [](const auto& p) {
             PythonZip(p,
                       "    for k in range(2000):\n"
                       "        base = 'project/node_modules/package-%04d-with-a-longer-name/' % k\n"
                       "        for d in ['', 'lib/', 'lib/util/', 'dist/', 'dist/esm/', 'src/', 'test/',\n"
                       "                  'node_modules/dependency-%04d/' % k]:\n"
                       "            z.writestr(base + d, '')\n"
                       "            for f in range(6): z.writestr(base + d + 'module-file-%d.js' % f, 'x' * 40)\n");
         },
         96000},
        {"empty files in folders of their own", "OpenZIP", "own.zip",
         [](const auto& p) { PythonZip(p, "    for i in range(100000): z.writestr('d%06d/f' % i, '')\n", false); },
         100000},
        {"one file 1,450 folders deep", "OpenZIP", "deep.zip",
         [](const auto& p) { PythonZip(p, "    z.writestr('/'.join(['a'] * 1450) + '/file.txt', 'deep')\n"); }, 1},
        {"PAK, two folders of their own", "OpenQPACK", "own.pak", [](const auto& p) { PakTwoOwnFolders(p, 100000); },
         100000},
    };
    return cases;
}

}  // namespace

class RealWriterArchiveOpens : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealWriterArchiveOpens, Whole) {
    const RealWriterArchive& c = RealWriterArchives()[GetParam()];
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const auto path = dir / c.file;
    c.write(path);
    Metered got = OpenMetered(c.proc, path, PeakCap(path));
    RecordPeak(c.what, path, got.peak);
    ASSERT_TRUE(got.outcome) << "the open asked for more than " << PeakCap(path) << " bytes at once";
    OpenOutcome out = std::move(*got.outcome);
    ASSERT_TRUE(out.ok()) << out.refusal().message.key;
    EXPECT_EQ(out.archive().entries.size(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(HeldBudget, RealWriterArchiveOpens,
                         ::testing::Range<std::size_t>(0, RealWriterArchives().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = RealWriterArchives()[info.param].file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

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
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/rez_builder.h"
#include "testkit/zip_fixture.h"

using namespace cvc::drivers;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

constexpr std::size_t kHostileBytes = 4u << 20;
constexpr std::int16_t kLongName = 32767;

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
std::size_t PeakCap(const std::filesystem::path& path) {
    return 8 * std::filesystem::file_size(path) + (16u << 20);
}

// The peak as a multiple of the file, kept with the test's result.
void RecordPeak(const std::string& what, const std::filesystem::path& path, std::size_t peak) {
    char text[64];
    const auto length = static_cast<double>(std::filesystem::file_size(path));
    std::snprintf(text, sizeof text, "%.2f (%.1f MiB of %.1f MiB)", static_cast<double>(peak) / length,
                  static_cast<double>(peak) / 1048576.0, length / 1048576.0);
    ::testing::Test::RecordProperty("peak x file: " + what, text);
}

// Every record names 32 KB of the name block: the same bytes, or (overlapping)
// bytes that start one further than the record before.
std::string ResSharedName(bool overlapping) {
    const std::size_t block = overlapping ? 2 * kLongName : kLongName;
    const std::size_t count = (kHostileBytes - 16 - block) / 22;
    ByteWriter w;
    w.U32(0x019CE23C).I32(static_cast<std::int32_t>(count)).I32(16).I32(static_cast<std::int32_t>(block));
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = overlapping ? static_cast<std::int32_t>(i % kLongName) : 0;
        w.I32(0).I32(0).I32(0).I32(0).I16(kLongName).I32(at);
    }
    return w.Fill(block, 'n').Bytes();
}

ByteWriter DwfbHead(std::size_t count) {
    ByteWriter w;
    w.Text("DWFB").I32(2).Fill(64).I32(static_cast<std::int32_t>(count)).Fill(12);
    return w;
}

// Every record reads the same 32 KB name.
std::string DwfbSharedName() {
    const std::size_t count = (kHostileBytes - 88 - kLongName) / 40;
    ByteWriter w = DwfbHead(count);
    const auto nameAt = static_cast<std::int32_t>(88 + 40 * count);
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(nameAt).I32(kLongName).I32(0).I32(0).Fill(20);
    return w.Fill(kLongName, 'n').Bytes();
}

// The first name has a 32 KB folder, which every later name of one byte
// takes on.
std::string DwfbCarriedFolder() {
    const std::size_t count = (kHostileBytes - 88 - kLongName - 1) / 40;
    ByteWriter w = DwfbHead(count);
    const auto nameAt = static_cast<std::int32_t>(88 + 40 * count);
    w.I32(0).I32(nameAt).I32(kLongName + 1).I32(0).I32(0).Fill(20);
    for (std::size_t i = 1; i < count; ++i) w.I32(0).I32(nameAt + kLongName).I32(1).I32(0).I32(0).Fill(20);
    return w.Fill(kLongName - 1, 'f').Text("\\x").Bytes();
}

// A thousand folders deep, then one-byte files that each carry the whole path.
std::string VpDeepFolders() {
    const std::size_t count = (kHostileBytes - 16) / 44;
    ByteWriter w;
    w.Text("VPVP").I32(2).I32(16).I32(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const bool folder = i < 1000;
        w.I32(0).I32(folder ? 0 : 1).Fixed(folder ? std::string(31, 'f') : std::string("x"), 32).I32(0);
    }
    return w.Bytes();
}

// A folder with a name of 1 MiB holding file items of one byte.
std::string RezLongFolder() {
    const std::size_t folderName = 1u << 20;
    ByteWriter w;
    w.Text(cvc::testkit::kRezSignature).Fill(63).I32(0).I32(0).Text("d");
    const auto inner = static_cast<std::int32_t>(w.Size());
    const std::size_t items = (kHostileBytes - folderName) / 29;
    for (std::size_t i = 0; i < items; ++i) w.I32(0).I32(135).I32(1).I32(0).I32(0).ZText("t").I32(0).ZText("x").U8(0);
    const auto root = static_cast<std::uint32_t>(w.Size());
    w.I32(1).I32(inner).I32(INT32_MAX).I32(0).Fill(folderName, 'f').U8(0);
    w.PatchU32(131, root);
    return w.Bytes();
}

// A root node whose pointers all lead to one file record with a 32 KB name.
std::string DniSharedRecord() {
    const std::size_t pointers = (kHostileBytes - kLongName) / 4;
    const auto record = static_cast<std::int32_t>(28 + 8 + 4 * pointers);
    ByteWriter w;
    w.Text("Dirt").Fill(8).I32(record).Fill(12);
    w.I32(record + 20).I32(static_cast<std::int32_t>(pointers));
    for (std::size_t i = 0; i < pointers; ++i) w.I32(record);
    w.I32(record + 21).I32(0).I32(1).I32(0).I32(0);
    return w.U8(0).Fill(kLongName, 'n').U8(0).Bytes();
}

// Every entry takes the one folder text of 32 KB (the count is 16 bits).
std::string VolnSharedFolder() {
    const std::int16_t count = INT16_MAX;
    ByteWriter w;
    w.Text("VOLN").Fill(6).I16(kLongName).Fill(kLongName, 'f').I16(count).Fill(4);
    for (std::int16_t i = 0; i < count; ++i) w.Fixed("x", 12).U8(0).U8(0).I32(0);
    return w.Bytes();
}

// Every record names the same 80 bytes of the name table.
std::string TribesSharedName() {
    const std::size_t count = (kHostileBytes - 104) / 17;
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(80).Fill(80, 'n');
    w.Text("voli").I32(static_cast<std::int32_t>(17 * count));
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).U8(0);
    return w.Bytes();
}

// Every record names the same 1-byte name: short entries, each stored in
// its record's place.
std::string ResShortSharedName() {
    const std::size_t count = (kHostileBytes - 17) / 22;
    ByteWriter w;
    w.U32(0x019CE23C).I32(static_cast<std::int32_t>(count)).I32(16).I32(1);
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).I16(1).I32(0);
    return w.Text("n").Bytes();
}

// File items of 29 bytes each in the root directory, all naming one byte of data.
std::string RezSmallItems() {
    ByteWriter w;
    w.Text(cvc::testkit::kRezSignature).Fill(63).I32(0).I32(0).Text("d");
    const auto root = static_cast<std::uint32_t>(w.Size());
    const std::size_t items = (kHostileBytes - root) / 29;
    for (std::size_t i = 0; i < items; ++i) w.I32(0).I32(135).I32(1).I32(0).I32(0).ZText("t").I32(0).ZText("x").U8(0);
    w.PatchU32(131, root);
    return w.Bytes();
}

// A root node whose 4-byte pointers all lead to one file record named "x".
std::string DniSharedShortRecord() {
    const std::size_t pointers = (kHostileBytes - 64) / 4;
    const auto record = static_cast<std::int32_t>(28 + 8 + 4 * pointers);
    ByteWriter w;
    w.Text("Dirt").Fill(8).I32(record).Fill(12);
    w.I32(record + 20).I32(static_cast<std::int32_t>(pointers));
    for (std::size_t i = 0; i < pointers; ++i) w.I32(record);
    w.I32(record + 21).I32(0).I32(1).I32(0).I32(0);
    return w.U8(0).Text("x").U8(0).Bytes();
}

// Every slot of the table leads to the one sound head at its end.
std::string SdtSharedHead() {
    const std::size_t slots = (kHostileBytes - 4 - 41) / 4;
    const auto head = static_cast<std::int32_t>(4 + 4 * slots);
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(slots));
    for (std::size_t i = 0; i < slots; ++i) w.I32(head);
    w.I32(40).I32(1).Fixed("a.wav", 16).Fill(16);
    return w.U8(0).Bytes();
}

// As many entries as the header allows, every name empty.
std::string BoxEmptyNames() {
    const std::size_t count = (kHostileBytes - 14 - 4) / 8;
    ByteWriter w;
    w.Text("LEMBOX").I32(static_cast<std::int32_t>(count)).I32(0);
    for (std::size_t i = 0; i < count; ++i) w.I32(0);
    w.I32(0);
    const auto data = static_cast<std::int32_t>(w.Size() + 4 * count);
    for (std::size_t i = 0; i < count; ++i) w.I32(data);
    return w.U8(0).Bytes();
}

// Every record names the same 1-byte name of the name table.
std::string TribesShortSharedName() {
    const std::size_t count = (kHostileBytes - 32) / 17;
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(1).Text("n");
    w.Text("voli").I32(static_cast<std::int32_t>(17 * count));
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).U8(0);
    return w.Bytes();
}

// Records of 10 bytes: no data, a 1-byte name.
std::string RfflShortRecords() {
    const std::size_t count = (kHostileBytes - 20) / 10;
    ByteWriter dir;
    for (std::size_t i = 0; i < count; ++i) dir.I32(0).I32(0).ZText("x");
    ByteWriter w;
    w.Text("RFFL").I32(0).I32(static_cast<std::int32_t>(count)).I32(static_cast<std::int32_t>(dir.Size())).I32(0);
    return w.Text(dir.Bytes()).Bytes();
}

// Empty files, each 27 folders deep in folders of its own.
std::string PakOwnFolders() {
    const std::size_t count = (kHostileBytes - 12) / 64;
    ByteWriter w;
    w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * count));
    for (std::size_t i = 0; i < count; ++i) {
        char top[8];
        std::snprintf(top, sizeof top, "%05zu", i);
        std::string name = top;
        while (name.size() + 4 <= 55) name += "/f";
        w.Fixed(name + "/x", 56).I32(0).I32(0);
    }
    return w.Bytes();
}

// A central directory of short records (no local headers but the first):
// one-byte names, or names 30 folders deep, each top folder its own.
std::string ZipShortRecords(bool ownFolders) {
    const std::size_t nameBytes = ownFolders ? 65 : 1;
    const std::size_t count = (kHostileBytes - 31 - 22) / (46 + nameBytes);
    ByteWriter w;
    w.U32(0x04034B50).U16(10).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U16(1).U16(0).Text("x");
    const auto start = static_cast<std::uint32_t>(w.Size());
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "x";
        if (ownFolders) {
            char top[8];
            std::snprintf(top, sizeof top, "%05zu", i);
            name = top;
            while (name.size() + 4 <= nameBytes) name += "/f";
            name = (name + "/x").substr(0, nameBytes);
        }
        w.U32(0x02014B50).U16(20).U16(10).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0);
        w.U16(static_cast<std::uint16_t>(name.size())).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).Text(name);
    }
    const auto size = static_cast<std::uint32_t>(w.Size() - start);
    w.U32(0x06054B50).U16(0).U16(0).U16(static_cast<std::uint16_t>(count)).U16(static_cast<std::uint16_t>(count));
    return w.U32(size).U32(start).U16(0).Bytes();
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
        {"RES, one shared name", "OpenEIRES", "EIRES", Ends::TooMuchHeld, [] { return ResSharedName(false); }},
        {"RES, overlapping names", "OpenEIRES", "EIRES", Ends::TooMuchHeld, [] { return ResSharedName(true); }},
        {"RES, one short shared name", "OpenEIRES", "EIRES", Ends::OpenOrTooMuch, ResShortSharedName},
        // The format's own bound on what its names read comes first.
        {"DWFB, one shared name", "OpenDWFB", "DWFB", Ends::Damaged, DwfbSharedName},
        {"DWFB, a carried folder", "OpenDWFB", "DWFB", Ends::TooMuchHeld, DwfbCarriedFolder},
        {"VP, deep folders", "OpenVP", "VPVP", Ends::TooMuchHeld, VpDeepFolders},
        {"REZ, a long folder name", "OpenREZ", "REZ", Ends::TooMuchHeld, RezLongFolder},
        {"REZ, many small items", "OpenREZ", "REZ", Ends::OpenOrTooMuch, RezSmallItems},
        {"DNI, one shared record", "OpenDNI", "DNI", Ends::TooMuchHeld, DniSharedRecord},
        {"DNI, pointers to one short record", "OpenDNI", "DNI", Ends::TooMuchHeld, DniSharedShortRecord},
        {"SDT, one shared head", "OpenSDT", "SDT", Ends::TooMuchHeld, SdtSharedHead},
        {"BOX, empty names", "OpenBOX", "LEMBOX", Ends::TooMuchHeld, BoxEmptyNames},
        {"VOLN, one shared folder", "ZCR_EarthSiege2.OpenVOL", "VOLN", Ends::TooMuchHeld, VolnSharedFolder},
        {"Tribes VOL, one shared name", "ZCR_Tribes.OpenVOL", "PVOL", Ends::TooMuchHeld, TribesSharedName},
        {"Tribes VOL, one short shared name", "ZCR_Tribes.OpenVOL", "PVOL", Ends::OpenOrTooMuch,
         TribesShortSharedName},
        {"FFL, short records", "OpenRFFL", "RFFL", Ends::OpenOrTooMuch, RfflShortRecords},
        {"PAK, folders of their own", "OpenQPACK", "PACK", Ends::TooMuchHeld, PakOwnFolders},
        {"ZIP, short records", "OpenZIP", "ZIP", Ends::OpenOrTooMuch, [] { return ZipShortRecords(false); }},
        {"ZIP, folders of their own", "OpenZIP", "ZIP", Ends::TooMuchHeld, [] { return ZipShortRecords(true); }},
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
    const std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                               std::string(deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ") as z:\n" + body;
    cvc::testkit::WriteFileBytes(path.string() + ".py", script);
    const std::string command = "python3 '" + path.string() + ".py' '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// 100,000 empty files, each two folders deep in folders of its own.
void PakTwoOwnFolders(const std::filesystem::path& path) {
    constexpr std::size_t kCount = 100000;
    ByteWriter w;
    w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * kCount));
    for (std::size_t i = 0; i < kCount; ++i) {
        char name[56];
        std::snprintf(name, sizeof name, "maps%06zu/textures%06zu/wall.wal", i, i);
        w.Fixed(name, 56).I32(12).I32(0);
    }
    w.Save(path);
}

}  // namespace

// Archives as real writers make them open whole, however many small files
// they hold: a dataset of 100,000 tiny files each in two folders of its
// own (Python's zipfile, with and without folder records), a source tree of
// the node_modules kind, empty files each in a folder of its own, a PAK of
// empty files two folders of their own deep, and one file 1,450 folders
// deep. Each stays within 8 x its size + 16 MiB.
TEST(HeldBudget, ArchivesOfRealWritersOpenWhole) {
    struct Case {
        const char* what;
        const char* proc;
        const char* file;
        std::function<void(const std::filesystem::path&)> write;
        std::size_t entries;
    };
    const std::vector<Case> cases = {
        {"dataset, no folder records", "OpenZIP", "dataset.zip",
         [](const auto& p) {
             PythonZip(p, "    for i in range(100000):\n"
                          "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n");
         },
         100000},
        {"dataset, folder records", "OpenZIP", "folders.zip",
         [](const auto& p) {
             PythonZip(p, "    for i in range(100000):\n"
                          "        z.writestr('sample_%06d/' % i, '')\n"
                          "        z.writestr('sample_%06d/annotations/' % i, '')\n"
                          "        z.writestr('sample_%06d/annotations/label.txt' % i, 'label %013d\\n' % i)\n");
         },
         100000},
        {"node_modules tree", "OpenZIP", "modules.zip",
         [](const auto& p) {
             PythonZip(p, "    for k in range(2000):\n"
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
        {"PAK, two folders of their own", "OpenQPACK", "own.pak", PakTwoOwnFolders, 100000},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / c.file;
        c.write(path);
        Metered got = OpenMetered(c.proc, path, PeakCap(path));
        RecordPeak(c.what, path, got.peak);
        ASSERT_TRUE(got.outcome) << "the open asked for more than " << PeakCap(path) << " bytes at once";
        OpenOutcome out = std::move(*got.outcome);
        ASSERT_TRUE(out.ok()) << out.refusal().message.key;
        EXPECT_EQ(out.archive().entries.size(), c.entries);
        std::filesystem::remove(path);
    }
}

#include <gtest/gtest.h>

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

// Opens `path` with `proc` while a meter watches: the outcome, or nothing
// when the open asked for more than `cap` bytes held at once.
std::optional<OpenOutcome> OpenMetered(const char* proc, const std::filesystem::path& path, std::size_t cap) {
    cvc::testkit::RecordingProgress progress;
    const OpenProc open = FindDriver(proc);
    AllocationMeter meter(cap);
    try {
        return open(OpenRequest{path, &progress, nullptr});
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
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

// Opens `path` under a cap of a small multiple of its length: the open must
// end in the format's damaged refusal without ever holding more.
void ExpectDamagedWithinCap(const char* proc, const char* format, const std::filesystem::path& path) {
    // Twice the file for the names, a few times more for the directory
    // and its entries.
    const std::size_t cap = 8 * std::filesystem::file_size(path) + (8u << 20);
    auto out = OpenMetered(proc, path, cap);
    if (!out) {
        ADD_FAILURE() << "the open asked for more than " << cap << " bytes at once";
        return;
    }
    if (out->ok()) {
        ADD_FAILURE() << "opened with " << out->archive().entries.size() << " entries";
        return;
    }
    const Refusal damaged = FormatOf(format).Damaged(path);
    EXPECT_EQ(out->refusal().message.key, damaged.message.key);
    EXPECT_EQ(out->refusal().message.icon, damaged.message.icon);
}

}  // namespace

// Directories whose names come from a shared table, from an offset or from a
// folder named once: records that all name the same bytes, overlapping
// names, folders taken on by every later name. Each file of a few MiB would
// make gigabytes of names; each is refused as damaged while what the open
// holds stays a small multiple of the file.
TEST(NameBudget, RepeatedNamesAreRefusedWithinASmallMultipleOfTheFile) {
    struct Case {
        const char* what;
        const char* proc;
        const char* format;
        std::function<std::string()> bytes;
    };
    const std::vector<Case> cases = {
        {"RES, one shared name", "OpenEIRES", "EIRES", [] { return ResSharedName(false); }},
        {"RES, overlapping names", "OpenEIRES", "EIRES", [] { return ResSharedName(true); }},
        {"DWFB, one shared name", "OpenDWFB", "DWFB", DwfbSharedName},
        {"DWFB, a carried folder", "OpenDWFB", "DWFB", DwfbCarriedFolder},
        {"VP, deep folders", "OpenVP", "VPVP", VpDeepFolders},
        {"REZ, a long folder name", "OpenREZ", "REZ", RezLongFolder},
        {"DNI, one shared record", "OpenDNI", "DNI", DniSharedRecord},
        {"VOLN, one shared folder", "ZCR_EarthSiege2.OpenVOL", "VOLN", VolnSharedFolder},
        {"Tribes VOL, one shared name", "ZCR_Tribes.OpenVOL", "PVOL", TribesSharedName},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes();
        const auto path = dir / "hostile.bin";
        cvc::testkit::WriteFileBytes(path, bytes);
        ExpectDamagedWithinCap(c.proc, c.format, path);
    }
}

// Names of many levels, each stored once: every folder keeps its whole path
// and its parent's, so a name of n bytes would make a tree of about n * n / 2
// bytes, gigabytes for these files of a few hundred KB. Each is refused as
// damaged within a small multiple of the file, whichever way its driver
// comes to the tree: sorted by the last steps of the open (case-blind for
// ZIP), unsorted, or sorted by the driver itself.
TEST(NameBudget, DeepNamesAreRefusedWithinASmallMultipleOfTheFile) {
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
        ExpectDamagedWithinCap(c.proc, c.format, path);
    }
}

// A deep tree of a real archive's kind, fifty levels of long folder names,
// opens as it always did: a node per level, each under the one before.
TEST(NameBudget, ADeepButReasonableTreeOpens) {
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
    auto out = OpenMetered("OpenPBO", dir / "deep.pbo", 8u << 20);
    ASSERT_TRUE(out) << "the open asked for more than 8 MiB at once";
    ASSERT_TRUE(out->ok()) << out->refusal().message.key;
    const auto& folders = out->archive().folders;
    ASSERT_EQ(folders.size(), kLevels);
    for (std::size_t k = 1; k <= kLevels; ++k) {
        const FolderNode& node = folders[k - 1];
        EXPECT_EQ(node.Key, paths[k]);
        EXPECT_EQ(node.Text, paths[k].substr(paths[k].rfind('\\') + 1));
        EXPECT_EQ(node.ParentKey, paths[k - 1]);
        EXPECT_EQ(node.Tag, 0u);
    }
}

// A large directory whose names are each stored once stays inside: a
// hundred thousand entries with names of 55 characters and a byte of data
// each. The names take more than the rest of the file, and what is read of
// them and what is kept count both, so that a budget of the file's length
// alone would refuse it.
TEST(NameBudget, ManyLongNamesStoredOnceOpen) {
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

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
        // Twice the file for the names, a few times more for the directory
        // and its entries.
        const std::size_t cap = 8 * bytes.size() + (8u << 20);
        auto out = OpenMetered(c.proc, path, cap);
        if (!out) {
            ADD_FAILURE() << "the open asked for more than " << cap << " bytes at once";
            continue;
        }
        if (out->ok()) {
            ADD_FAILURE() << "opened with " << out->archive().entries.size() << " entries";
            continue;
        }
        const Refusal damaged = FormatOf(c.format).Damaged(path);
        EXPECT_EQ(out->refusal().message.key, damaged.message.key);
        EXPECT_EQ(out->refusal().message.icon, damaged.message.icon);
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

#include "hostile_tables.h"

#include <cstdio>
#include <cstdlib>

#include "testkit/rez_builder.h"

namespace cvc::testkit::hostile {

// Every record names 32 KB of the name block: the same bytes, or (overlapping)
// bytes that start one further than the record before.
std::string ResSharedName(std::size_t bytes, bool overlapping) {
    const std::size_t block = overlapping ? 2 * kLongName : kLongName;
    const std::size_t count = (bytes - 16 - block) / 22;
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
std::string DwfbSharedName(std::size_t bytes) {
    const std::size_t count = (bytes - 88 - kLongName) / 40;
    ByteWriter w = DwfbHead(count);
    const auto nameAt = static_cast<std::int32_t>(88 + 40 * count);
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(nameAt).I32(kLongName).I32(0).I32(0).Fill(20);
    return w.Fill(kLongName, 'n').Bytes();
}

// The first name has a 32 KB folder, which every later name of one byte
// takes on.
std::string DwfbCarriedFolder(std::size_t bytes) {
    const std::size_t count = (bytes - 88 - kLongName - 1) / 40;
    ByteWriter w = DwfbHead(count);
    const auto nameAt = static_cast<std::int32_t>(88 + 40 * count);
    w.I32(0).I32(nameAt).I32(kLongName + 1).I32(0).I32(0).Fill(20);
    for (std::size_t i = 1; i < count; ++i) w.I32(0).I32(nameAt + kLongName).I32(1).I32(0).I32(0).Fill(20);
    return w.Fill(kLongName - 1, 'f').Text("\\x").Bytes();
}

// A thousand folders deep, then one-byte files that each carry the whole path.
std::string VpDeepFolders(std::size_t bytes) {
    const std::size_t count = (bytes - 16) / 44;
    ByteWriter w;
    w.Text("VPVP").I32(2).I32(16).I32(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const bool folder = i < 1000;
        w.I32(0).I32(folder ? 0 : 1).Fixed(folder ? std::string(31, 'f') : std::string("x"), 32).I32(0);
    }
    return w.Bytes();
}

// A folder with a name of 1 MiB holding file items of one byte.
std::string RezLongFolder(std::size_t bytes) {
    const std::size_t folderName = 1u << 20;
    ByteWriter w;
    w.Text(cvc::testkit::kRezSignature).Fill(63).I32(0).I32(0).Text("d");
    const auto inner = static_cast<std::int32_t>(w.Size());
    const std::size_t items = (bytes - folderName) / 29;
    for (std::size_t i = 0; i < items; ++i) w.I32(0).I32(135).I32(1).I32(0).I32(0).ZText("t").I32(0).ZText("x").U8(0);
    const auto root = static_cast<std::uint32_t>(w.Size());
    w.I32(1).I32(inner).I32(INT32_MAX).I32(0).Fill(folderName, 'f').U8(0);
    w.PatchU32(131, root);
    return w.Bytes();
}

// A root node whose pointers all lead to one file record with a 32 KB name.
std::string DniSharedRecord(std::size_t bytes) {
    const std::size_t pointers = (bytes - kLongName) / 4;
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

// Every record names the same name of `nameLength` bytes of the name table.
std::string TribesSharedName(std::size_t bytes, std::int32_t nameLength) {
    const std::size_t count = (bytes - 24 - static_cast<std::size_t>(nameLength)) / 17;
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(nameLength).Fill(static_cast<std::size_t>(nameLength), 'n');
    w.Text("voli").I32(static_cast<std::int32_t>(17 * count));
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).U8(0);
    return w.Bytes();
}

// Every record names the same 1-byte name: short entries, each stored in
// its record's place.
std::string ResShortSharedName(std::size_t bytes) {
    const std::size_t count = (bytes - 17) / 22;
    ByteWriter w;
    w.U32(0x019CE23C).I32(static_cast<std::int32_t>(count)).I32(16).I32(1);
    for (std::size_t i = 0; i < count; ++i) w.I32(0).I32(0).I32(0).I32(0).I16(1).I32(0);
    return w.Text("n").Bytes();
}

// File items of 29 bytes each in the root directory, all naming one byte of data.
std::string RezSmallItems(std::size_t bytes) {
    ByteWriter w;
    w.Text(cvc::testkit::kRezSignature).Fill(63).I32(0).I32(0).Text("d");
    const auto root = static_cast<std::uint32_t>(w.Size());
    const std::size_t items = (bytes - root) / 29;
    for (std::size_t i = 0; i < items; ++i) w.I32(0).I32(135).I32(1).I32(0).I32(0).ZText("t").I32(0).ZText("x").U8(0);
    w.PatchU32(131, root);
    return w.Bytes();
}

// A root node whose 4-byte pointers all lead to one file record named "x".
std::string DniSharedShortRecord(std::size_t bytes) {
    const std::size_t pointers = (bytes - 64) / 4;
    const auto record = static_cast<std::int32_t>(28 + 8 + 4 * pointers);
    ByteWriter w;
    w.Text("Dirt").Fill(8).I32(record).Fill(12);
    w.I32(record + 20).I32(static_cast<std::int32_t>(pointers));
    for (std::size_t i = 0; i < pointers; ++i) w.I32(record);
    w.I32(record + 21).I32(0).I32(1).I32(0).I32(0);
    return w.U8(0).Text("x").U8(0).Bytes();
}

// Every slot of the table leads to the one sound head at its end.
std::string SdtSharedHead(std::size_t bytes) {
    const std::size_t slots = (bytes - 4 - 41) / 4;
    const auto head = static_cast<std::int32_t>(4 + 4 * slots);
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(slots));
    for (std::size_t i = 0; i < slots; ++i) w.I32(head);
    w.I32(40).I32(1).Fixed("a.wav", 16).Fill(16);
    return w.U8(0).Bytes();
}

// As many entries as the header allows, every name empty.
std::string BoxEmptyNames(std::size_t bytes) {
    const std::size_t count = (bytes - 14 - 4) / 8;
    ByteWriter w;
    w.Text("LEMBOX").I32(static_cast<std::int32_t>(count)).I32(0);
    for (std::size_t i = 0; i < count; ++i) w.I32(0);
    w.I32(0);
    const auto data = static_cast<std::int32_t>(w.Size() + 4 * count);
    for (std::size_t i = 0; i < count; ++i) w.I32(data);
    return w.U8(0).Bytes();
}

// Records of 10 bytes: no data, a 1-byte name.
std::string RfflShortRecords(std::size_t bytes) {
    const std::size_t count = (bytes - 20) / 10;
    ByteWriter dir;
    for (std::size_t i = 0; i < count; ++i) dir.I32(0).I32(0).ZText("x");
    ByteWriter w;
    w.Text("RFFL").I32(0).I32(static_cast<std::int32_t>(count)).I32(static_cast<std::int32_t>(dir.Size())).I32(0);
    return w.Text(dir.Bytes()).Bytes();
}

// Empty files, each 27 folders deep in folders of its own.
std::string PakOwnFolders(std::size_t bytes) {
    const std::size_t count = (bytes - 12) / 64;
    ByteWriter w;
    w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * count));
    for (std::size_t i = 0; i < count; ++i) {
        char top[24];
        std::snprintf(top, sizeof top, "%05zu", i);
        std::string name = top;
        while (name.size() + 4 <= 55) name += "/f";
        w.Fixed(name + "/x", 56).I32(0).I32(0);
    }
    return w.Bytes();
}

// A central directory of short records (no local headers but the first):
// one-byte names, or names 30 folders deep, each top folder its own.
std::string ZipShortRecords(std::size_t bytes, bool ownFolders) {
    const std::size_t nameBytes = ownFolders ? 65 : 1;
    const std::size_t count = (bytes - 31 - 22) / (46 + nameBytes);
    ByteWriter w;
    w.U32(0x04034B50).U16(10).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U16(1).U16(0).Text("x");
    const auto start = static_cast<std::uint32_t>(w.Size());
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "x";
        if (ownFolders) {
            char top[24];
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

bool WritePythonZip(const std::filesystem::path& path, const std::string& body, bool deflated) {
    const std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                               std::string(deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ") as z:\n" + body;
    ByteWriter().Text(script).Save(path.string() + ".py");
    const std::string command = "python3 '" + path.string() + ".py' '" + path.string() + "'";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return ok;
}

void PakTwoOwnFolders(const std::filesystem::path& path, std::size_t count) {
    ByteWriter w;
    w.Text("PACK").I32(12).I32(static_cast<std::int32_t>(64 * count));
    for (std::size_t i = 0; i < count; ++i) {
        char name[72];
        std::snprintf(name, sizeof name, "maps%07zu/textures%07zu/wall.wal", i, i);
        w.Fixed(name, 56).I32(12).I32(0);
    }
    w.Save(path);
}

}  // namespace cvc::testkit::hostile

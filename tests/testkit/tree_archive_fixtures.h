// Byte-built archives of the WAD, VP and GOB readers, shared by their tests,
// the window test, the benchmark and the fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

// A lump, file or entry: its name and its bytes. Empty bytes make a WAD
// marker or a VP folder (".." goes back up).
struct NamedBytes {
    std::string name;
    std::string data;
};

// A WAD: header, the lumps' bytes, then the directory, which ends the file.
inline ByteWriter DoomWad(const std::vector<NamedBytes>& lumps, std::string_view magic = "IWAD") {
    std::int64_t dataBytes = 0;
    for (const auto& l : lumps) dataBytes += static_cast<std::int64_t>(l.data.size());
    ByteWriter w;
    w.Text(magic).I32(static_cast<std::int32_t>(lumps.size())).I32(static_cast<std::int32_t>(12 + dataBytes));
    for (const auto& l : lumps) w.Text(l.data);
    std::int32_t offset = 12;
    for (const auto& l : lumps) {
        w.I32(offset).I32(static_cast<std::int32_t>(l.data.size())).Fixed(l.name, 8);
        offset += static_cast<std::int32_t>(l.data.size());
    }
    return w;
}

// The lumps of a Doom map: its marker and the ten lumps up to BLOCKMAP.
inline std::vector<NamedBytes> DoomMap(const std::string& marker) {
    std::vector<NamedBytes> lumps{{marker, ""}};
    for (const char* name :
         {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"})
        lumps.push_back({name, std::string(name).substr(0, 2)});
    return lumps;
}

// A VP archive, version `version`: header, the files' bytes, the directory.
inline ByteWriter FreespaceVp(const std::vector<NamedBytes>& records, std::int32_t version = 2) {
    std::int64_t dataBytes = 0;
    for (const auto& r : records) dataBytes += static_cast<std::int64_t>(r.data.size());
    ByteWriter w;
    w.Text("VPVP").I32(version).I32(static_cast<std::int32_t>(16 + dataBytes)).I32(static_cast<std::int32_t>(records.size()));
    for (const auto& r : records) w.Text(r.data);
    std::int32_t offset = 16;
    for (const auto& r : records) {
        w.I32(r.data.empty() ? 0 : offset).I32(static_cast<std::int32_t>(r.data.size())).Fixed(r.name, 32).I32(0x3A2B1C0D);
        offset += static_cast<std::int32_t>(r.data.size());
    }
    return w;
}

// A GOB 2.0 archive: header, the 136-byte records, then the entries' bytes.
inline ByteWriter JonesGob(const std::vector<NamedBytes>& entries, std::int32_t version = 20) {
    ByteWriter w;
    const auto count = static_cast<std::int32_t>(entries.size());
    w.Text("GOB ").I32(version).I32(0x7FFFFFF0).I32(count);  // the third Long is never read
    std::int32_t offset = 16 + 136 * count;
    for (const auto& e : entries) {
        w.I32(offset).I32(static_cast<std::int32_t>(e.data.size())).Fixed(e.name, 128);
        offset += static_cast<std::int32_t>(e.data.size());
    }
    for (const auto& e : entries) w.Text(e.data);
    return w;
}

// A GOB 1.0 archive: header, the entries' bytes, then the count and the
// 21-byte records.
inline ByteWriter DarkGob(const std::vector<NamedBytes>& entries) {
    std::int64_t dataBytes = 0;
    for (const auto& e : entries) dataBytes += static_cast<std::int64_t>(e.data.size());
    ByteWriter w;
    w.Text("GOB\n").I32(static_cast<std::int32_t>(8 + dataBytes));
    for (const auto& e : entries) w.Text(e.data);
    w.I32(static_cast<std::int32_t>(entries.size()));
    std::int32_t offset = 8;
    for (const auto& e : entries) {
        w.I32(offset).I32(static_cast<std::int32_t>(e.data.size())).Fixed(e.name, 13);
        offset += static_cast<std::int32_t>(e.data.size());
    }
    return w;
}

}  // namespace cvc::testkit

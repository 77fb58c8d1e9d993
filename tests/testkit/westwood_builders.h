#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

// A PAK/TLK directory: offsets and names in turn, then the end marker.
struct ChainLink {
    std::int32_t offset;
    std::string name;
};
inline ByteWriter WestwoodChain(const std::vector<ChainLink>& links, std::int32_t endMarker) {
    ByteWriter w;
    for (const auto& l : links) w.I32(l.offset).ZText(l.name);
    w.I32(endMarker);
    return w;
}

// An RFH index; `ended` adds the record with an empty name that ends it.
struct RfhRecord {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};
inline ByteWriter RfhIndex(const std::vector<RfhRecord>& records, bool ended = true) {
    ByteWriter w;
    for (const auto& r : records) w.Fill(12, 0xAA).I32(r.size).Fill(4, 0xBB).I32(r.offset).ZText(r.name);
    if (ended) w.Fill(24).U8(0);
    return w;
}

struct BagRecord {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
    std::int32_t rate;
    std::int32_t flags;
};
inline ByteWriter Bag(const std::vector<BagRecord>& records, std::optional<std::int32_t> count = std::nullopt,
                      const char* magic = "GABA") {
    ByteWriter w;
    w.Text(magic).I32(4).I32(count.value_or(static_cast<std::int32_t>(records.size()))).I32(64);
    for (const auto& r : records) w.Fixed(r.name, 32).I32(r.offset).I32(r.size).I32(r.rate).I32(r.flags).Fill(16);
    return w;
}

}  // namespace cvc::testkit

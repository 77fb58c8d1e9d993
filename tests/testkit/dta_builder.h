/*
 * Builds the bytes of a DTA index: a 24-byte header that ends in the record count, then records of
 * offset, size, 16-bit name length and unterminated name.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct DtaRecord {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};

// The ".cnt" index of a DTA data file of `dataLength` bytes.
inline ByteWriter DtaIndex(std::int32_t dataLength, const std::vector<DtaRecord>& records,
                           std::optional<std::int32_t> count = std::nullopt) {
    ByteWriter w;
    w.Fill(8, 0x11).I32(dataLength).Fill(8, 0x22);
    // A `count` from the caller replaces the real number of records, so an index can claim more or
    // fewer than it holds.
    w.I32(count.value_or(static_cast<std::int32_t>(records.size())));
    for (const auto& r : records)
        w.I32(r.offset).I32(r.size).I16(static_cast<std::int16_t>(r.name.size())).Text(r.name);
    return w;
}

}  // namespace cvc::testkit

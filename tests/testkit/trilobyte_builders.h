/*
 * Builds two index layouts, with records of 20 bytes (RlIndex) and 32 bytes (DirRl), and a data
 * file to match the first.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct RlRecord {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
};
inline ByteWriter RlIndex(const std::vector<RlRecord>& records) {
    ByteWriter w;
    for (const auto& r : records) w.Fixed(r.name, 12).I32(r.offset).I32(r.size);
    return w;
}

// The GJD file an RL index expects: one byte past its last record's data.
inline std::string GjdFor(const std::vector<RlRecord>& records, std::int64_t lengthChange = 0) {
    // Needs at least one record, and only the last one counts: offset 100 and size 50 give 151
    // bytes, or 150 with a lengthChange of -1.
    const auto length = static_cast<std::int64_t>(records.back().offset) + records.back().size + 1 + lengthChange;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // The content follows from the position, so a test can work out what a record holds: byte 28
    // is 'c'.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

struct DirRlRecord {
    std::string name;
    std::int32_t offset;
    std::int32_t size;
    std::int16_t gjd;
};
inline ByteWriter DirRl(const std::vector<DirRlRecord>& records) {
    ByteWriter w;
    for (const auto& r : records) w.I32(0x7777).I32(r.offset).I32(r.size).I16(r.gjd).Fixed(r.name, 18);
    return w;
}

}  // namespace cvc::testkit

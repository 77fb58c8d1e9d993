/*
 * Turns a plain description of an SKF file into its bytes. A test starts from Skf, changes fields
 * and adds entries, then passes the result to BuildSkf, which writes everything in file order
 * without checking that the values agree.
 */
#pragma once
// SKF result files byte by byte: header, the version-2 info block and the
// entries of each version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct SkfEntrySpec {
    SkfEntrySpec(std::string name, std::uint8_t type, std::int32_t offset, std::int32_t size, std::string check = {})
        : name(std::move(name)), type(type), offset(offset), size(size), check(std::move(check)) {}
    std::string name;  // versions 1 and 2
    std::uint8_t type;
    std::int32_t offset;  // 1-based, as stored
    std::int32_t size;
    std::string check;  // version 2: the check field's bytes (16 zero bytes when empty)
};

struct SkfSpec {
    int version = 1;
    std::string sourceName;
    std::int32_t sourceSize = 0;
    std::uint8_t major = 4;
    std::uint8_t minor = 2;
    // Set apart from the entries so that a header can claim more or fewer than really follow.
    std::optional<std::int32_t> count;  // none: the number of entries
    bool info = false;        // version 2
    std::string author, url, title;
    std::uint8_t checkLength = 0;
    std::vector<SkfEntrySpec> entries;
};

inline SkfSpec Skf(int version, std::string sourceName, std::int32_t sourceSize) {
    SkfSpec s;
    s.version = version;
    s.sourceName = std::move(sourceName);
    s.sourceSize = sourceSize;
    return s;
}

// Cuts text longer than the field and fills a shorter one with spaces, so what follows keeps its
// position: "ab" at width 4 becomes "ab" and two spaces.
inline ByteWriter& SpacePadded(ByteWriter& w, std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return w.Text(field);
}

inline std::string BuildSkf(const SkfSpec& s) {
    ByteWriter w;
    w.Text("SKFi").U8(0x1A).U8(static_cast<std::uint8_t>(s.version));
    SpacePadded(w, s.sourceName, 98);
    w.I32(s.sourceSize).U8(s.major).U8(s.minor);
    w.I32(s.count ? *s.count : static_cast<std::int32_t>(s.entries.size()));
    // Both bytes are written for version 2 even without the info block; the 256 bytes of author,
    // url and title follow only when info is set.
    if (s.version == 2) {
        w.U8(s.info ? 1 : 0).U8(s.checkLength);
        if (s.info) {
            SpacePadded(w, s.author, 64);
            SpacePadded(w, s.url, 128);
            SpacePadded(w, s.title, 64);
        }
    }
    // An entry takes 32 + 9 = 41 bytes in version 1 and 64 + 9 + 16 = 89 in version 2; any other
    // version gets the 9 bytes without a name.
    for (const SkfEntrySpec& e : s.entries) {
        if (s.version == 1) SpacePadded(w, e.name, 32);
        if (s.version == 2) SpacePadded(w, e.name, 64);
        w.U8(e.type).I32(e.offset).I32(e.size);
        if (s.version == 2) {
            if (e.check.empty()) w.Fill(16);
            else SpacePadded(w, e.check, 16);
        }
    }
    return w.Bytes();
}

}  // namespace cvc::testkit

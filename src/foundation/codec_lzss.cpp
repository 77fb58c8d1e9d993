/*
 * Unpacks a block made of two big-endian counts, the flag bytes, four leading bytes and then the
 * items. The counts are checked against the block's size before the loop, which lets flags be read
 * without further tests. Items vary in length, so each one is still checked as it is read.
 */
#include <cstdint>

#include "foundation/codecs.h"

namespace cvc::foundation {

namespace {

constexpr std::size_t kLeadingBytes = 4;

std::uint32_t ReadBigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

Error Corrupt(const char* why) { return Error{"", std::string("LZSSDecode: ") + why}; }

}  // namespace

Result<std::string> LZSSDecode(std::string_view block) {
    // Blocks under 5 bytes carry no header and are their own content; 5 to 7 bytes are an error.
    if (block.size() < 5) return std::string(block);
    if (block.size() < 8) return Corrupt("header cut short");
    const std::uint64_t itemCount = ReadBigEndian32(block, 0);
    const std::uint64_t flagCount = ReadBigEndian32(block, 4);
    if (flagCount > block.size() - 8) return Corrupt("flag bytes reach past the block");
    if (itemCount > flagCount * 8) return Corrupt("fewer flag bits than items");
    const std::string_view flags = block.substr(8, static_cast<std::size_t>(flagCount));
    std::size_t p = 8 + static_cast<std::size_t>(flagCount);
    if (block.size() - p < kLeadingBytes) return Corrupt("leading bytes cut short");
    // Every item takes at least one byte, which bounds the loop by the block.
    if (itemCount > block.size() - p - kLeadingBytes) return Corrupt("more items than bytes");

    // The leading bytes have no flags and give the first match something to refer to.
    std::string out(block.substr(p, kLeadingBytes));
    p += kLeadingBytes;
    for (std::size_t i = 0; i < itemCount; ++i) {
        // Flags are taken from the lowest bit up: item 10 uses bit 2 of the second flag byte.
        const bool isMatch = (static_cast<std::uint8_t>(flags[i / 8]) >> (i % 8)) & 1;
        if (!isMatch) {
            if (p >= block.size()) return Corrupt("literal cut short");
            out.push_back(block[p++]);
            continue;
        }
        if (block.size() - p < 3) return Corrupt("match cut short");
        const std::size_t distance = (static_cast<std::size_t>(static_cast<std::uint8_t>(block[p])) << 8) |
                                     static_cast<std::uint8_t>(block[p + 1]);
        const std::size_t length = static_cast<std::uint8_t>(block[p + 2]);
        p += 3;
        if (distance == 0 || distance > out.size()) return Corrupt("match reaches before the output");
        // Only bytes that were there before this item are copied.
        const std::size_t count = length < distance ? length : distance;
        // The distance counts back from the end of the output. With "abcd", distance 2 and length
        // 5, the count is cut to 2 and "cd" is appended.
        const std::size_t from = out.size() - distance;
        out.reserve(out.size() + count);
        out.append(out, from, count);
    }
    // Bytes left over after the last item are ignored.
    return out;
}

}  // namespace cvc::foundation

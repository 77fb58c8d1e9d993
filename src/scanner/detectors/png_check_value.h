#pragma once
// The check value of PNG chunks (CRC-32, reflected, polynomial 0xEDB88320,
// as zlib's crc32 computes it), eight bytes a step. A walk checks a few
// short pieces for each head, and in a source with a head every few dozen
// bytes each call into zlib costs more than the bytes it checks.
#include <array>
#include <cstddef>
#include <cstdint>

namespace cvc::scanner {

namespace png_check_detail {
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table k: the value of a byte followed by k zero bytes.
constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

inline constexpr Tables kTables = MakeTables();

inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
}  // namespace png_check_detail

// The check value of the n bytes at `data`, going on from `before`, that of
// the bytes before them (0 for none).
inline std::uint32_t PngCheckValue(std::uint32_t before, const std::uint8_t* data, std::size_t n) {
    const auto& t = png_check_detail::kTables;
    std::uint32_t c = ~before;
    for (; n >= 8; n -= 8, data += 8) {
        const std::uint32_t lo = png_check_detail::Le32(data) ^ c;
        const std::uint32_t hi = png_check_detail::Le32(data + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
            t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++data) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFF];
    return ~c;
}

}  // namespace cvc::scanner

#pragma once
// The check value of PNG chunks (CRC-32, reflected, polynomial 0xEDB88320,
// as zlib's crc32 computes it), eight bytes a step. A walk checks a few
// short pieces for each head, and in a source with a head every few dozen
// bytes each call into zlib costs more than the bytes it checks.
#include <array>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>
#include <zlib.h>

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

// A check value taken on over n more bytes, all zero: multiplied by x^(8n)
// modulo the check's polynomial, which is linear in the check value. The
// check value of a range [a, b) is that of [o, b) plus that of [o, a) taken
// on over b - a zero bytes, for any origin o; each head takes a value on
// over a distance of its own.
class PngCheckShifts {
public:
    PngCheckShifts() {
        for (std::size_t bit = 0; bit < bits_.size(); ++bit) {
            const uLong power = crc32_combine_gen(static_cast<z_off_t>(std::int64_t{1} << bit));
            for (std::size_t k = 0; k < 8; ++k)
                for (std::uint32_t v = 0; v < 16; ++v)
                    bits_[bit][k][v] = static_cast<std::uint32_t>(crc32_combine_op(uLong{v} << (4 * k), 0, power));
        }
        products_ = __builtin_cpu_supports("pclmul");
        if (!products_) return;
        // x^(8 v 256^j) for each byte v of n at place j.
        for (std::size_t j = 0; j < powers_.size(); ++j) {
            powers_[j][0] = kOne;
            const std::uint32_t step = ByBits(kOne, std::int64_t{1} << (8 * j));
            for (std::size_t v = 1; v < 256; ++v) powers_[j][v] = Product(powers_[j][v - 1], step);
        }
    }

    // For ranges below 2^33 bytes.
    std::uint32_t Over(std::uint32_t check, std::int64_t n) const {
        return products_ ? ByProducts(check, n) : ByBits(check, n);
    }

    // One table per bit of n gives the product of each of its eight 4-bit
    // pieces by x^(8 * 2^bit): small enough to stay in the nearest cache.
    std::uint32_t ByBits(std::uint32_t check, std::int64_t n) const {
        for (std::size_t bit = 0; n != 0; ++bit, n >>= 1) {
            if ((n & 1) == 0) continue;
            const auto& t = bits_[bit];
            std::uint32_t next = 0;
            for (std::size_t k = 0; k < 8; ++k) next ^= t[k][(check >> (4 * k)) & 0xF];
            check = next;
        }
        return check;
    }

    // With carry-less products: x^(8n) from a power for each byte of n,
    // then times the check value. No branch on the bits of n, which a
    // source's heads make as good as random.
    bool HasProducts() const { return products_; }
    std::uint32_t ByProducts(std::uint32_t check, std::int64_t n) const {
        const auto u = static_cast<std::uint64_t>(n);
        std::uint32_t power = powers_[0][u & 0xFF];
        for (std::size_t j = 1; j < powers_.size(); ++j) power = Product(power, powers_[j][(u >> (8 * j)) & 0xFF]);
        return Product(check, power);
    }

private:
    static constexpr std::uint32_t kOne = 0x80000000u;  // x^0, bits reflected as the check value's

    // a times b modulo the polynomial. The 63-bit product of the reflected
    // values, moved up a bit, holds x^63 in bit 0: its low half is taken on
    // over 4 zero bytes, to be reduced, and its high half added.
    __attribute__((target("pclmul"))) static std::uint32_t Product(std::uint32_t a, std::uint32_t b) {
        const __m128i p = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)),
                                               _mm_cvtsi32_si128(static_cast<int>(b)), 0);
        const std::uint64_t wide = static_cast<std::uint64_t>(_mm_cvtsi128_si64(p)) << 1;
        std::uint32_t low = static_cast<std::uint32_t>(wide);
        const auto& t = png_check_detail::kTables[0];
        for (int k = 0; k < 4; ++k) low = (low >> 8) ^ t[low & 0xFF];
        return low ^ static_cast<std::uint32_t>(wide >> 32);
    }

    std::array<std::array<std::array<std::uint32_t, 16>, 8>, 33> bits_{};
    std::array<std::array<std::uint32_t, 256>, 5> powers_{};
    bool products_ = false;
};

inline const PngCheckShifts& PngShifts() {
    static const PngCheckShifts shifts;
    return shifts;
}

}  // namespace cvc::scanner

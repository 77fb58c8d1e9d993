#pragma once
// The check value of PNG chunks (CRC-32, reflected, polynomial 0xEDB88320,
// as zlib's crc32 computes it), eight bytes a step. A walk checks a few
// short pieces for each head, and in a source with a head every few dozen
// bytes each call into zlib costs more than the bytes it checks.
#include <array>
#include <cstddef>
#include <cstdint>

#include <zlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// By the top byte of an entry of the first table, its index: the top bytes
// of its 256 entries all differ, so a step of the register can be undone.
constexpr std::array<std::uint8_t, 256> MakeTops() {
    std::array<std::uint8_t, 256> tops{};
    for (std::size_t i = 0; i < 256; ++i) tops[kTables[0][i] >> 24] = static_cast<std::uint8_t>(i);
    return tops;
}

inline constexpr std::array<std::uint8_t, 256> kTops = MakeTops();

// The step of the register over four bytes is linear and one to one: the
// register after four zero bytes, from each bit alone, inverted (by
// elimination), gives the register before them by a byte at a time, as the
// step itself goes.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeUndoTables() {
    std::array<std::uint64_t, 32> rows{};  // the step of a bit in the high half, the bit in the low
    for (std::size_t i = 0; i < 32; ++i) {
        std::uint32_t c = std::uint32_t{1} << i;
        for (int k = 0; k < 4; ++k) c = (c >> 8) ^ kTables[0][c & 0xFF];
        rows[i] = std::uint64_t{c} << 32 | std::uint64_t{1} << i;
    }
    for (std::size_t bit = 0; bit < 32; ++bit) {
        std::size_t pivot = bit;
        while ((rows[pivot] >> (32 + bit) & 1) == 0) ++pivot;
        const std::uint64_t row = rows[pivot];
        rows[pivot] = rows[bit];
        rows[bit] = row;
        for (std::size_t r = 0; r < 32; ++r)
            if (r != bit && (rows[r] >> (32 + bit) & 1) != 0) rows[r] ^= row;
    }
    std::array<std::array<std::uint32_t, 256>, 4> undo{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            for (std::size_t j = 0; j < 8; ++j)
                if ((b >> j & 1) != 0) undo[k][b] ^= static_cast<std::uint32_t>(rows[8 * k + j]);
    return undo;
}

inline constexpr std::array<std::array<std::uint32_t, 256>, 4> kUndo = MakeUndoTables();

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

// The check value of the bytes before the n bytes at `data`, from `after`,
// that of the bytes up to their end: each step of the register undone, the
// last byte first.
inline std::uint32_t PngCheckValueBefore(std::uint32_t after, const std::uint8_t* data, std::size_t n) {
    const auto& t = png_check_detail::kTables[0];
    const auto& u = png_check_detail::kUndo;
    std::uint32_t c = ~after;
    for (; n >= 4; n -= 4)
        c = (u[0][c & 0xFF] ^ u[1][(c >> 8) & 0xFF] ^ u[2][(c >> 16) & 0xFF] ^ u[3][c >> 24]) ^
            png_check_detail::Le32(data + n - 4);
    while (n > 0) {
        const std::uint8_t i = png_check_detail::kTops[c >> 24];
        c = (c ^ t[i]) << 8 | static_cast<std::uint8_t>(i ^ data[--n]);
    }
    return ~c;
}

namespace png_check_detail {
inline bool HasProducts() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("pclmul");
    return has;
#else
    return false;
#endif
}

#if defined(__x86_64__)

// The check register after the n bytes at p (16 at least, a multiple of
// 16), by folding four 16-byte lanes forward with carry-less products by
// the powers of x (modulo the polynomial) that carry a lane 64 bytes on,
// then the lanes into one, and that down to 32 bits (Barrett reduction).
// Under 64 bytes, one lane is folded 16 bytes on at a time: the pieces of
// a few dozen bytes that each head checks cost less so than by the tables.
inline __m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

__attribute__((target("pclmul"))) inline __m128i FoldLane(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next);
}

// The check register of a lane: 128 bits to 64, then to 32.
__attribute__((target("pclmul"))) inline std::uint32_t Reduce(__m128i x1) {
    const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by16, 0x10));
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
    q = _mm_clmulepi64_si128(q, poly, 0x00);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, q), 4)));
}

__attribute__((target("pclmul"))) inline std::uint32_t Fold(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
    const auto load = Load;
    const auto fold = FoldLane;
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    if (n >= 64) {
        __m128i x2 = load(p + 16);
        __m128i x3 = load(p + 32);
        __m128i x4 = load(p + 48);
        p += 64;
        n -= 64;
        const __m128i by64 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
        for (; n >= 64; n -= 64, p += 64) {
            x1 = fold(x1, by64, load(p));
            x2 = fold(x2, by64, load(p + 16));
            x3 = fold(x3, by64, load(p + 32));
            x4 = fold(x4, by64, load(p + 48));
        }
        x1 = fold(x1, by16, x2);
        x1 = fold(x1, by16, x3);
        x1 = fold(x1, by16, x4);
    } else {
        p += 16;
        n -= 16;
    }
    for (; n >= 16; n -= 16, p += 16) x1 = fold(x1, by16, load(p));
    return Reduce(x1);
}
#endif
}  // namespace png_check_detail

// The same check value by folding, for processors with carry-less products
// (HasProducts) and runs of 16 bytes or more; the bytes after the last
// whole 16 go by the tables.
inline std::uint32_t PngCheckValueFolded(std::uint32_t before, const std::uint8_t* data, std::size_t n) {
#if !defined(__x86_64__)
    return PngCheckValue(before, data, n);
#else
    const std::size_t folded = n & ~std::size_t{15};
    const std::uint32_t c = png_check_detail::Fold(~before, data, folded);
    return PngCheckValue(~c, data + folded, n - folded);
#endif
}

// The check values after each of the `steps` runs of 64 bytes at `data`,
// going on from `before`, into `out`: the values that long ranges are
// checked from, over all the bytes they span. One lane is folded on 16
// bytes at a time, each value reduced from it aside: no step waits for the
// reduction of the one before.
#if defined(__x86_64__)
__attribute__((target("pclmul"))) inline void PngCheckValuesFolded64(std::uint32_t before, const std::uint8_t* data,
                                                                    std::size_t steps, std::uint32_t* out) {
    using png_check_detail::FoldLane;
    using png_check_detail::Load;
    if (steps == 0) return;
    const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i lane = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(~before)));
    for (std::size_t k = 0;; data += 64) {
        lane = FoldLane(lane, by16, Load(data + 16));
        lane = FoldLane(lane, by16, Load(data + 32));
        lane = FoldLane(lane, by16, Load(data + 48));
        out[k] = ~png_check_detail::Reduce(lane);
        if (++k == steps) return;
        lane = FoldLane(lane, by16, Load(data + 64));
    }
}
#endif

inline void PngCheckValuesEvery64(std::uint32_t before, const std::uint8_t* data, std::size_t steps,
                                  std::uint32_t* out) {
#if defined(__x86_64__)
    if (png_check_detail::HasProducts()) {
        PngCheckValuesFolded64(before, data, steps, out);
        return;
    }
#endif
    for (std::size_t k = 0; k < steps; ++k, data += 64) out[k] = before = PngCheckValue(before, data, 64);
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
        products_ = png_check_detail::HasProducts();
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

    // With carry-less products: x^(8n) from a power for each byte of n up
    // to its highest nonzero one (the power of a zero byte is 1), then
    // times the check value. No branch on the bits of n, which a source's
    // heads make as good as random; its highest byte is most often the
    // same for all.
    bool HasProducts() const { return products_; }
    std::uint32_t ByProducts(std::uint32_t check, std::int64_t n) const {
#if !defined(__x86_64__)
        return ByBits(check, n);
#else
        const auto u = static_cast<std::uint64_t>(n);
        std::uint32_t power = powers_[0][u & 0xFF];
        for (std::size_t j = 1; j < powers_.size() && (u >> (8 * j)) != 0; ++j)
            power = Product(power, powers_[j][(u >> (8 * j)) & 0xFF]);
        return Product(check, power);
#endif
    }

private:
    static constexpr std::uint32_t kOne = 0x80000000u;  // x^0, bits reflected as the check value's

    // a times b modulo the polynomial. The 63-bit product of the reflected
    // values, moved up a bit, holds x^63 in bit 0: its low half is taken on
    // over 4 zero bytes, to be reduced, and its high half added, as the
    // folding's last step does it (Barrett reduction).
#if defined(__x86_64__)
    __attribute__((target("pclmul"))) static std::uint32_t Product(std::uint32_t a, std::uint32_t b) {
        const __m128i p = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)),
                                               _mm_cvtsi32_si128(static_cast<int>(b)), 0);
        const __m128i wide = _mm_slli_epi64(p, 1);
        const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
        const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
        __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(wide, low32), poly, 0x10), low32);
        q = _mm_clmulepi64_si128(q, poly, 0x00);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(wide, q), 4)));
    }
#else
    static std::uint32_t Product(std::uint32_t, std::uint32_t) { return 0; }
#endif

    std::array<std::array<std::array<std::uint32_t, 16>, 8>, 33> bits_{};
    std::array<std::array<std::uint32_t, 256>, 5> powers_{};
    bool products_ = false;
};

inline const PngCheckShifts& PngShifts() {
    static const PngCheckShifts shifts;
    return shifts;
}

}  // namespace cvc::scanner

#include "scanner/detectors/jpeg_markers.h"

#include <bit>
#include <cstring>

#include "scanner/wide_vectors.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cvc::scanner {
namespace {

const std::uint8_t* UnstuffedFFNarrow(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i hits = _mm_andnot_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(here, ff));
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (!p || p[1] != 0x00) return p;
    }
    return nullptr;
}

#if defined(__x86_64__)
// The FF bytes among the 32 at p that a zero does not follow, one bit each.
__attribute__((target("avx2"))) inline std::uint32_t UnstuffedFFIn32(const std::uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i hits = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_setzero_si256()),
                                             _mm256_cmpeq_epi8(here, _mm256_set1_epi8(static_cast<char>(0xFF))));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) inline std::uint64_t UnstuffedFFIn64(const std::uint8_t* p) {
    return UnstuffedFFIn32(p) | static_cast<std::uint64_t>(UnstuffedFFIn32(p + 32)) << 32;
}

// The FF bytes among the 32 at p that a zero does not follow, as the bytes
// of a vector (all ones for each).
__attribute__((target("avx2"))) inline __m256i UnstuffedFFBytes(const std::uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_setzero_si256()),
                               _mm256_cmpeq_epi8(here, _mm256_set1_epi8(static_cast<char>(0xFF))));
}

// 64 bytes at a time, with one branch for them, taken only where such an FF
// stands: one in about four steps holds a stuffed FF, which a branch on any
// FF could not foresee. The last bytes of a search of 64 or more are looked
// at as its last 64, whose first ones were searched already and hold none.
__attribute__((target("avx2"))) const std::uint8_t* UnstuffedFFWide(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 64) return UnstuffedFFNarrow(p, end);
    for (; end - p >= 64; p += 64) {
        const __m256i any = _mm256_or_si256(UnstuffedFFBytes(p), UnstuffedFFBytes(p + 32));
        if (_mm256_testz_si256(any, any)) continue;
        return p + std::countr_zero(UnstuffedFFIn64(p));
    }
    if (p == end) return nullptr;
    p = end - 64;
    const std::uint64_t mask = UnstuffedFFIn64(p);
    return mask ? p + std::countr_zero(mask) : nullptr;
}
#endif

}  // namespace

const std::uint8_t* FirstUnstuffedFF(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__x86_64__)
    if (WideVectors()) return UnstuffedFFWide(p, end);
#endif
    return UnstuffedFFNarrow(p, end);
}

std::vector<int> UnstuffedFFWidths() {
    std::vector<int> widths{16};
#if defined(__x86_64__)
    if (WideVectors()) widths.push_back(64);
#endif
    return widths;
}

const std::uint8_t* FirstUnstuffedFFAt(int width, const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__x86_64__)
    if (width == 64 && WideVectors()) return UnstuffedFFWide(p, end);
#endif
    return UnstuffedFFNarrow(p, end);
}

const std::uint8_t* FirstUnstuffedFFByteByByte(const std::uint8_t* p, const std::uint8_t* end) {
    for (; p < end; ++p)
        if (p[0] == 0xFF && p[1] != 0x00) return p;
    return nullptr;
}

}  // namespace cvc::scanner

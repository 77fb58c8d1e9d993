#pragma once
#include <cmath>
#include <cstdint>

namespace cvc::foundation {

// Rounds to the nearest whole number, halves to the even one.
inline std::int64_t RoundHalfEven(double value) {
    double floorValue = std::floor(value);
    double diff = value - floorValue;
    std::int64_t base = static_cast<std::int64_t>(floorValue);
    if (diff > 0.5) return base + 1;
    if (diff < 0.5) return base;
    return (base % 2 == 0) ? base : base + 1;
}

// Exact form for a ratio of whole numbers: round(num / den), halves to even.
inline std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    std::int64_t twice = 2 * r;
    if (twice > den) return q + 1;
    if (twice < den) return q;
    return (q % 2 == 0) ? q : q + 1;
}

}  // namespace cvc::foundation

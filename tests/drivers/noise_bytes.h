#pragma once
#include <cstdint>

#include "testkit/byte_writer.h"

// Repeatable noise: the bytes of a small linear congruential generator.
inline cvc::testkit::ByteWriter NoiseBytes(std::uint32_t seed, std::size_t count) {
    cvc::testkit::ByteWriter w;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        w.U8(static_cast<std::uint8_t>(state >> 24));
    }
    return w;
}

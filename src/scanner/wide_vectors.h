#pragma once
// Whether this processor has the 32-byte vectors (AVX2) that the scanner's
// wide searches use: asked once, when first needed.
namespace cvc::scanner {

inline bool WideVectors() {
#if defined(__x86_64__)
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
#else
    return false;
#endif
}

}  // namespace cvc::scanner

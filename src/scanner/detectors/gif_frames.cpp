// The data of a GIF's frames: its sub-blocks walked and its codes
// followed, up to where they show the frame ends.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scanner/detectors/gif_blocks.h"
#include "scanner/detectors/gif_codes.h"

namespace cvc::scanner {

FrameEnd WalkFrame(SourceReader& src, std::int64_t q, std::int64_t descriptor, int minCodeSize, std::int64_t pixels) {
    LzwCheck codes(minCodeSize, pixels);
    const std::int64_t length = src.Length();
    std::int64_t confirmed = descriptor;
    int first = -1;        // the first sub-block's size
    bool unbroken = true;  // every sub-block so far confirmed by the next
    constexpr std::size_t kRead = 256 + kGifHeader;  // a sub-block, the next size and a header across it
    // Each read holds its sub-block, the next one's size and a header's
    // bytes across it: more than the slack that Feed reads on.
    static_assert(kGifHeader >= LzwCheck::kSlack);
    std::uint8_t data[kRead];
    // Most frames of the sources that lead many walks into frames hold a
    // few bytes each: a read of this many bytes holds such a sub-block, the
    // next one's size and a header's bytes across it, and its size too.
    constexpr std::size_t kSmall = 32;
    int size = -1;  // the size of the sub-block at q, once a read held it
    for (;;) {
        if (q >= length) return {-1, length, confirmed, false};
        bool read = false;  // data holds kSmall bytes from q on
        if (size < 0) {
            src.Read(q, data, kSmall);
            size = data[0];
            read = true;
        }
        if (size == 0) {
            if (codes.Full()) return {q + 1, -1, q + 1, true};
            return {q + 1, -1, confirmed, false};
        }
        // Only what this sub-block needs.
        const std::size_t want = 1 + static_cast<std::size_t>(size) + kGifHeader;
        if (want > kSmall) src.Read(q, data, want);
        else if (!read) src.Read(q, data, kSmall);
        const std::uint8_t n = data[0];
        if (first < 0) first = n;
        else if (unbroken && n == first) confirmed = q;
        else unbroken = false;
        if (q + 1 + n > length) return {-1, length, confirmed, false};
        // Data after the end code's sub-block is no writer's.
        if (codes.Ended()) return {-1, q, confirmed, false};
        std::size_t fed = n;
        std::int64_t header = -1;
        if (!unbroken || q + 1 + n >= length || (data[1 + n] != first && data[1 + n] != 0)) {
            const std::uint8_t* end = data + 1 + n;
            const std::uint8_t* found = nullptr;
#if defined(__SSE2__)
            // A small sub-block lies in the first 16 bytes read, tested at once.
            if (1 + n <= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
                auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('G')))) & ((1u << (1 + n)) - 1);
                for (; marks && !found; marks &= marks - 1)
                    if (const std::uint8_t* g = data + std::countr_zero(marks); GifHeader(g)) found = g;
            } else
#endif
                for (const std::uint8_t* g = data; !found && (g = static_cast<const std::uint8_t*>(std::memchr(g, 'G', static_cast<std::size_t>(end - g)))); ++g)
                    if (GifHeader(g)) found = g;
            if (found) {
                header = q + (found - data);
                fed = static_cast<std::size_t>(std::max<std::int64_t>(0, header - q - 1));
            }
        }
        if (!codes.Feed(data + 1, fed)) return {-1, q + 1 + codes.Bad(), confirmed, false};
        if (header >= 0) return {-1, header, confirmed, false};
        q += 1 + n;
        size = data[1 + n];
    }
}

}  // namespace cvc::scanner

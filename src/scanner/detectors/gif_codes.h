#pragma once
// The check of a GIF frame's compressed data: its codes followed as a
// decoder follows them, without the pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cvc::scanner {

// Codes are at most 12 bits wide, and a table holds as many strings.
constexpr int kLzwMaxWidth = 12;
constexpr int kLzwCodes = 1 << kLzwMaxWidth;

// Follows the codes of a frame's compressed data as a decoder would, without
// its pixels: every code must be the clear or end code, a colour, or a string
// of the table built so far (a first code after a clear a colour), and the
// strings must not add up to more pixels than the frame holds. The table
// keeps each string's length only.
class LzwCheck {
public:
    // Bytes that Feed may read past the data it is given.
    static constexpr std::size_t kSlack = 8;

    LzwCheck(int minCodeSize, std::int64_t pixels) : clear_(1 << minCodeSize), firstWidth_(minCodeSize + 1), limit_(pixels) {
        std::fill(length_, length_ + clear_, std::uint16_t{1});
        width_ = firstWidth_;
        next_ = clear_ + 2;
    }

    // False at the first code that cannot be in the frame's data; Bad() is
    // then the index of the byte that holds its last bit. Bytes after the
    // end code are the padding of its last sub-block. The kSlack bytes after
    // the n given must be readable (their values do not matter).
    bool Feed(const std::uint8_t* p, std::size_t n) {
        // This loop is the cost of every whole GIF the scan meets: the state
        // in locals, and while 8 bytes are left, the bits topped up to 56 or
        // more, enough for four codes, then four codes.
        std::uint64_t bits = bits_;
        int held = held_;
        int width = width_;
        int next = next_;
        int previous = previous_;  // the previous string's length, -1 after a clear
        std::int64_t pixels = pixels_;
        const int clear = clear_;
        const std::int64_t limit = limit_;
        unsigned mask = (1u << width) - 1;
        int growAt = 1 << width;
        std::size_t i = 0;
        bool ok = true;
        // One code; false at the end code or at a code that cannot be.
        const auto code = [&] {
            const int c = static_cast<int>(bits & mask);
            bits >>= width;
            held -= width;
            // Most codes: a colour or a string of the table (or the next one).
            if (previous >= 0 && static_cast<unsigned>(c - clear) > 1u && c <= next) {
                const int length = c == next ? previous + 1 : static_cast<int>(length_[c]);
                if (next < kLzwCodes) {
                    length_[next] = static_cast<std::uint16_t>(previous + 1);
                    if (++next == growAt && width < kLzwMaxWidth) {
                        ++width;
                        mask = (1u << width) - 1;
                        growAt = 1 << width;
                    }
                }
                previous = length;
                pixels += length;
                return ok = pixels <= limit;
            }
            if (c == clear) {
                width = firstWidth_;
                mask = (1u << width) - 1;
                growAt = 1 << width;
                next = clear + 2;
                previous = -1;
                return true;
            }
            if (c == clear + 1) {
                ended_ = true;
                return false;
            }
            // The first code after a clear is a colour; any other is beyond the table.
            if (previous >= 0 || c > clear) return ok = false;
            previous = 1;
            pixels += 1;
            return ok = pixels <= limit;
        };
        bool going = true;
        while (going && n - i >= sizeof(std::uint64_t)) {
            // The bytes above those counted come again at the same places.
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            bits |= word << held;
            const std::size_t take = static_cast<std::size_t>(63 - held) >> 3;
            i += take;
            held += static_cast<int>(8 * take);
            going = code() && code() && code() && code();
        }
        while (going) {
            if (held < width) {
                if (i >= n) break;
                const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(63 - held) >> 3, n - i);
                std::uint64_t word;
                std::memcpy(&word, p + i, sizeof word);
                bits |= (word & ((std::uint64_t{1} << (8 * take)) - 1)) << held;
                held += static_cast<int>(8 * take);
                i += take;
                continue;
            }
            going = code();
        }
        if (!ok) bad_ = static_cast<std::int64_t>((8 * i - static_cast<std::size_t>(held) - 1) / 8);
        bits_ = bits;
        held_ = held;
        width_ = width;
        next_ = next;
        previous_ = previous;
        pixels_ = pixels;
        return ok;
    }
    bool Ended() const { return ended_; }
    bool Full() const { return pixels_ == limit_; }
    std::int64_t Bad() const { return bad_; }

private:
    const int clear_;
    const int firstWidth_;
    const std::int64_t limit_;
    // Read only below clear_ (set here) or between the end code and next_
    // (each set as next_ passes it).
    std::uint16_t length_[kLzwCodes];
    std::uint64_t bits_ = 0;
    int held_ = 0;
    int width_ = 0;
    int next_ = 0;
    int previous_ = -1;
    std::int64_t pixels_ = 0;
    std::int64_t bad_ = -1;
    bool ended_ = false;
};

}  // namespace cvc::scanner

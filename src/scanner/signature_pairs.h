#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scanner/scan_kinds.h"

namespace cvc::scanner {

// Whether the detector of a one-byte signature may accept the candidate
// whose bytes start at `bytes`, `available` of them in the source (3 are
// read at most, none past the source).
bool MayStartAfterSignature(DetectorId detector, const std::uint8_t* bytes, std::int64_t available);

// The signatures of a set of kinds, and where in a run of bytes they may
// start. A place is a candidate when its byte and the next are a
// signature's first two; a one-byte signature counts only before a byte
// that its detector may accept after it (MayStartAfterSignature), as the
// detector rejects any other at once. Every bit of a place's mask is one
// signature of the list.
class SignatureTable {
public:
    struct Pattern {
        std::uint8_t bytes[4] = {};
        int length = 0;
        DetectorId detector = DetectorId::Bink;
    };

    explicit SignatureTable(const KindSet& kinds);

    // The table of a thread's last set of kinds is kept for its next scan:
    // building it costs more than scanning a small source.
    static std::shared_ptr<const SignatureTable> For(const KindSet& kinds);

    const std::vector<Pattern>& Patterns() const { return patterns_; }
    // MayStartAfterSignature for the candidate of the one-byte signature
    // `pattern` (its place in Patterns) at p, `available` bytes before the
    // end of the source.
    bool MayStartAfterOneByte(std::size_t pattern, const std::uint8_t* p, std::int64_t available) const {
        if (pattern != oneBytePattern_ || available < 4)
            return MayStartAfterSignature(patterns_[pattern].detector, p, available);
        const unsigned next = p[1] | (p[2] << 8);
        return (oneByteStarts_[next >> 3] >> (next & 7)) & 1;
    }
    std::uint32_t MaskAt(const std::uint8_t* p) const { return mask_[p[0] | (p[1] << 8)]; }

    // Searches [p, end) for places whose mask is not 0 and stops soon after
    // the first it finds: returns where it stopped (end when it found none),
    // every such place before that in `places` and their number in `count`
    // (at most `room`; 0 only at end). The byte at end is read (a place's
    // second byte), not taken as a place.
    const std::uint8_t* Places(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t** places,
                               std::size_t room, std::size_t& count) const;
    // The same, one place at a time: what Places must find.
    const std::uint8_t* PlacesOneByOne(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t** places,
                                       std::size_t room, std::size_t& count) const;

private:
    const std::uint8_t* PlacesWide(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t** places,
                                   std::size_t room, std::size_t& count) const;

    std::vector<Pattern> patterns_;
    std::vector<std::uint32_t> mask_;
    // MayStartAfterSignature of the first one-byte signature by the two
    // bytes after it, where 3 or more follow it: one bit each.
    std::size_t oneBytePattern_ = SIZE_MAX;
    const std::uint8_t* oneByteStarts_ = nullptr;
    // A coarse test of 32 places at once: each first byte of a pair falls
    // in one of 8 groups; a place passes when its two bytes' nibbles are all
    // among its group's. Every pair of the table passes, and few others.
    // Each table is given twice, once for each half of the vector.
    alignas(32) std::array<std::uint8_t, 32> firstLow_{};
    alignas(32) std::array<std::uint8_t, 32> firstHigh_{};
    alignas(32) std::array<std::uint8_t, 32> secondLow_{};
    alignas(32) std::array<std::uint8_t, 32> secondHigh_{};
    bool wide_ = false;
};

}  // namespace cvc::scanner

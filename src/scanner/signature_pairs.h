#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scanner/scan_kinds.h"

namespace cvc::scanner {

// The signatures of a set of kinds, and where in a run of bytes they may
// start. A place is a candidate when its byte and the next are a
// signature's first two; a one-byte signature counts only before a byte
// that its detector may accept after it, as the detector rejects any other
// at once. Every bit of a place's mask is one signature of the list.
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
    std::uint32_t MaskAt(const std::uint8_t* p) const { return mask_[p[0] | (p[1] << 8)]; }

    // The first place in [p, end) whose mask is not 0, or end. The byte at
    // end is read (a place's second byte), not taken as a place.
    const std::uint8_t* Next(const std::uint8_t* p, const std::uint8_t* end) const;
    // The same, one place at a time: what Next must equal.
    const std::uint8_t* NextOneByOne(const std::uint8_t* p, const std::uint8_t* end) const;

private:
    const std::uint8_t* NextWide(const std::uint8_t* p, const std::uint8_t* end) const;

    std::vector<Pattern> patterns_;
    std::vector<std::uint32_t> mask_;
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

// Whether the detector of a one-byte signature may accept a candidate whose
// next byte is `next`.
bool MayFollowSignature(DetectorId detector, std::uint8_t next);

}  // namespace cvc::scanner

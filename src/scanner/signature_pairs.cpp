/*
 * Builds a table of the byte pairs at which the signatures of the enabled kinds may start, and
 * searches runs of bytes with it. The constructor first fills mask_, with one bit per pattern for
 * each of the 65536 pairs, then folds those pairs into eight groups of nibble sets. The wide
 * search uses the groups to pass over 32 places at a time and asks mask_ about each one left, so
 * mask_ has the last word in both searches. A finished table no longer changes, which lets For
 * hand the same one to several scans.
 */
#include "scanner/signature_pairs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "scanner/walk_cache.h"
#include "scanner/wide_vectors.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cvc::scanner {
namespace {

// Each group is one bit of a byte in the nibble tables, so 8 is the most they can hold.
constexpr int kGroups = 8;

// Nibble sets, one bit per value, of a group's first and second bytes.
struct Nibbles {
    // Bit v is set when nibble value v occurs: a first byte 0x47 sets bit 7 of firstLow and bit 4
    // of firstHigh.
    std::uint16_t firstLow = 0, firstHigh = 0, secondLow = 0, secondHigh = 0;

    // The union can admit pairs that neither side had: joining first bytes 0x12 and 0x34 gives low
    // nibbles 2 and 4 and high nibbles 1 and 3, which also let 0x14 and 0x32 through.
    Nibbles With(const Nibbles& o) const {
        return {static_cast<std::uint16_t>(firstLow | o.firstLow), static_cast<std::uint16_t>(firstHigh | o.firstHigh),
                static_cast<std::uint16_t>(secondLow | o.secondLow),
                static_cast<std::uint16_t>(secondHigh | o.secondHigh)};
    }
    // How many pairs pass the group's test.
    int Pairs() const {
        // The four nibbles are tested independently, so their counts multiply. An empty group
        // gives 0 and a full one 65536.
        return std::popcount(firstLow) * std::popcount(firstHigh) * std::popcount(secondLow) *
               std::popcount(secondHigh);
    }
};

// MayStartAfterSignature of each detector's one-byte signature by the two
// bytes after it, where 3 or more follow it: one bit each. It depends on
// the detector alone, so it is worked out once.
const std::array<std::vector<std::uint8_t>, kDetectorCount>& OneByteStarts() {
    // Built on the first call and never changed after it, so tables may keep plain pointers into
    // these vectors.
    static const auto tables = [] {
        std::array<std::vector<std::uint8_t>, kDetectorCount> t;
        for (const Signature& sig : Signatures()) {
            if (sig.bytes.size() != 1) continue;
            std::vector<std::uint8_t>& bits = t[static_cast<std::size_t>(sig.detector)];
            bits.assign(65536 / 8, 0);
            for (unsigned next = 0; next < 65536; ++next) {
                // The low half of next is the second byte and the high half the third, the order
                // in which MayStartAfterOneByte looks them up. The fourth byte is filler, as the
                // detector reads 3 at most.
                const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(sig.bytes[0]),
                                               static_cast<std::uint8_t>(next & 0xFF),
                                               static_cast<std::uint8_t>(next >> 8), 0};
                if (MayStartAfterSignature(sig.detector, bytes, 4))
                    bits[next >> 3] |= static_cast<std::uint8_t>(1u << (next & 7));
            }
        }
        return t;
    }();
    return tables;
}

}  // namespace

SignatureTable::SignatureTable(const KindSet& kinds) : mask_(65536, 0) {
    for (const Signature& sig : Signatures()) {
        if (!DetectorEnabled(sig.detector, kinds)) continue;
        Pattern p;
        p.length = static_cast<int>(sig.bytes.size());
        // Pattern::bytes has room for 4, so no signature in the list may be longer.
        std::memcpy(p.bytes, sig.bytes.data(), sig.bytes.size());
        p.detector = sig.detector;
        // The bit number is the pattern's place in patterns_. A mask has 32 bits, so at most 32
        // patterns fit.
        const std::uint32_t bit = 1u << patterns_.size();
        patterns_.push_back(p);
        if (p.length == 1) {
            const std::vector<std::uint8_t>& starts = OneByteStarts()[static_cast<std::size_t>(p.detector)];
            // Only the first one-byte pattern gets the quick lookup; MayStartAfterOneByte asks the
            // detector itself for any other.
            if (!oneByteStarts_) {
                oneBytePattern_ = patterns_.size() - 1;
                oneByteStarts_ = starts.data();
            }
            // The mask knows only one byte after the signature, so a pair is marked when at least
            // one third byte would do. For signature byte 0xFF, an accepted next of 0x12FB marks
            // mask_[0xFBFF]; the 0x12 is left to MayStartAfterOneByte.
            for (unsigned next = 0; next < 65536; ++next)
                if ((starts[next >> 3] >> (next & 7)) & 1) mask_[p.bytes[0] | ((next & 0xFF) << 8)] |= bit;
        } else {
            // Bytes beyond the second are not tested here, so a marked place is still only a
            // candidate.
            mask_[p.bytes[0] | (p.bytes[1] << 8)] |= bit;
        }
    }

    // Each first byte goes whole to the group that its pairs widen least.
    std::array<Nibbles, 256> byFirst{};
    for (int pair = 0; pair < 65536; ++pair) {
        if (!mask_[static_cast<std::size_t>(pair)]) continue;
        Nibbles& n = byFirst[static_cast<std::size_t>(pair & 0xFF)];
        // Every pair that reaches this entry has the same first byte, so its nibbles are simply
        // assigned, while those of the second bytes add up.
        n.firstLow = static_cast<std::uint16_t>(1u << (pair & 15));
        n.firstHigh = static_cast<std::uint16_t>(1u << ((pair >> 4) & 15));
        n.secondLow |= static_cast<std::uint16_t>(1u << ((pair >> 8) & 15));
        n.secondHigh |= static_cast<std::uint16_t>(1u << (pair >> 12));
    }
    std::array<int, 256> order{};
    for (int i = 0; i < 256; ++i) order[static_cast<std::size_t>(i)] = i;
    // The widest sets are placed first, while there are still empty groups to take them. The
    // stable sort keeps equal ones in byte order, so the same kinds give the same groups.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return byFirst[static_cast<std::size_t>(a)].Pairs() > byFirst[static_cast<std::size_t>(b)].Pairs();
    });
    std::array<Nibbles, kGroups> groups{};
    for (int first : order) {
        const Nibbles& n = byFirst[static_cast<std::size_t>(first)];
        // A first byte that starts no pair has no nibbles and needs no group.
        if (!n.firstLow) continue;
        int best = 0;
        int bestGrowth = -1;
        for (int g = 0; g < kGroups; ++g) {
            const Nibbles& group = groups[static_cast<std::size_t>(g)];
            // Counts the pairs the group would newly let through. If a group holds only first byte
            // 0x12, adding 0x34 with the same second byte makes 2 * 2 = 4 pairs, a growth of 3; an
            // empty group would grow by 1 and wins. On a tie the lowest group stays.
            const int growth = group.With(n).Pairs() - group.Pairs();
            if (bestGrowth < 0 || growth < bestGrowth) {
                best = g;
                bestGrowth = growth;
            }
        }
        groups[static_cast<std::size_t>(best)] = groups[static_cast<std::size_t>(best)].With(n);
    }
    for (int g = 0; g < kGroups; ++g) {
        const Nibbles& group = groups[static_cast<std::size_t>(g)];
        for (int nibble = 0; nibble < 16; ++nibble) {
            const auto bit = static_cast<std::uint8_t>(1u << g);
            const auto put = [&](std::array<std::uint8_t, 32>& table, std::uint16_t set) {
                if (!(set >> nibble & 1)) return;
                table[static_cast<std::size_t>(nibble)] |= bit;
                // The byte shuffle looks up within each 16-byte half of the vector on its own, so
                // the upper half needs its own copy.
                table[static_cast<std::size_t>(nibble + 16)] |= bit;
            };
            put(firstLow_, group.firstLow);
            put(firstHigh_, group.firstHigh);
            put(secondLow_, group.secondLow);
            put(secondHigh_, group.secondHigh);
        }
    }
    wide_ = WideVectors();
}

// The kept table belongs to the thread, so no lock is needed. Replacing it does not disturb a scan
// that still holds the old one through its shared_ptr.
std::shared_ptr<const SignatureTable> SignatureTable::For(const KindSet& kinds) {
    thread_local KindSet lastKinds{};
    thread_local std::shared_ptr<const SignatureTable> last;
    if (!CacheLimits().keepSignatureTable) {
        // Made for the one scan that asks, and given up after it.
        last.reset();
        CacheCounts().Evicted(WalkCacheName::SignatureTable);
        return std::make_shared<const SignatureTable>(kinds);
    }
    // The test for no table is needed because lastKinds starts as a default set, which the first
    // call may well ask for.
    if (!last || lastKinds != kinds) {
        if (last) CacheCounts().Evicted(WalkCacheName::SignatureTable);
        last = std::make_shared<const SignatureTable>(kinds);
        lastKinds = kinds;
    }
    CacheCounts().Held(WalkCacheName::SignatureTable, 1);
    return last;
}

const std::uint8_t* SignatureTable::Places(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t** places,
                                           std::size_t room, std::size_t& count) const {
    return wide_ ? PlacesWide(p, end, places, room, count) : PlacesOneByOne(p, end, places, room, count);
}

// Stops at its first place and so needs room for one only. The place itself is behind the returned
// pointer, and the caller can go on from there.
const std::uint8_t* SignatureTable::PlacesOneByOne(const std::uint8_t* p, const std::uint8_t* end,
                                                   const std::uint8_t** places, std::size_t /*room*/,
                                                   std::size_t& count) const {
    const std::uint32_t* mask = mask_.data();
    count = 0;
    for (; p < end; ++p)
        if (mask[p[0] | (p[1] << 8)]) {
            places[count++] = p;
            return p + 1;
        }
    return end;
}

#if defined(__x86_64__)
namespace {

// The groups of 32 bytes whose nibbles are among theirs.
__attribute__((target("avx2"))) inline __m256i Groups(__m256i bytes, __m256i low, __m256i high) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The shuffle gives 0 for an index byte with its top bit set, so a byte like 0x87 has to be
    // cut to 7 first.
    const __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
    // The shift works on 16-bit units and pulls in bits of the neighbouring byte, which the nibble
    // mask removes.
    const __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    return _mm256_and_si256(l, h);
}

__attribute__((target("avx2"))) inline __m256i Load(const std::array<std::uint8_t, 32>& table) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.data()));
}

}  // namespace

// Built for AVX2 whatever the rest is built for, so it may run only where wide_ is set. room must
// be at least 1.
__attribute__((target("avx2"))) const std::uint8_t* SignatureTable::PlacesWide(const std::uint8_t* p,
                                                                               const std::uint8_t* end,
                                                                               const std::uint8_t** places,
                                                                               std::size_t room,
                                                                               std::size_t& count) const {
    const __m256i firstLow = Load(firstLow_);
    const __m256i firstHigh = Load(firstHigh_);
    const __m256i secondLow = Load(secondLow_);
    const __m256i secondHigh = Load(secondHigh_);
    const __m256i zero = _mm256_setzero_si256();
    const std::uint32_t* mask = mask_.data();
    std::size_t found = 0;
    // The 32 places' second bytes run to p[32], at most the byte at end.
    for (; end - p >= 32; p += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Loaded one byte further on, so that byte i of first and byte i of second are the pair of
        // place p + i.
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        // The same group bit must survive for both bytes, so a first byte of one group does not
        // combine with a second byte of another.
        const __m256i both =
            _mm256_and_si256(Groups(first, firstLow, firstHigh), Groups(second, secondLow, secondHigh));
        // The comparison marks the places left without a group; inverted, each set bit is a place
        // that passed.
        auto passed = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, zero)));
        // Takes the places from the lowest up: for 0b10100 it looks at p + 2, clears that bit and
        // then looks at p + 4.
        for (; passed; passed &= passed - 1) {
            const std::uint8_t* q = p + std::countr_zero(passed);
            // Drops the pairs that only the joined nibble sets let through.
            if (!mask[q[0] | (q[1] << 8)]) continue;
            places[found++] = q;
            if (found == room) {
                count = found;
                // Returns just behind the last place stored, so those not yet looked at in these
                // 32 bytes come up in the next call.
                return q + 1;
            }
        }
        // The search stops with the 32 bytes of its first place: a file
        // found there moves the scan past it, and what lay beyond would be
        // searched again.
        if (found) {
            count = found;
            return p + 32;
        }
    }
    // Nothing has been found so far and fewer than 32 places remain; the plain search takes them
    // and sets count.
    return PlacesOneByOne(p, end, places, room, count);
}
#else
const std::uint8_t* SignatureTable::PlacesWide(const std::uint8_t* p, const std::uint8_t* end,
                                               const std::uint8_t** places, std::size_t room,
                                               std::size_t& count) const {
    // Without the x86 vectors both ways lead to the plain search, whatever wide_ says.
    return PlacesOneByOne(p, end, places, room, count);
}
#endif

}  // namespace cvc::scanner

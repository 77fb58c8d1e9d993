#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvc::scanner {

// Outcomes of walks from positions that later walks may reach again, by
// position, in a table of fixed size that stays in the cache: a source with
// a head every few dozen bytes asks it several times a head. Each entry
// holds on its own, so one that is pushed out only costs the walk it
// spared. Four entries share a set; a new one takes the place of one that
// lies before the candidate (no walk starts before it, so none reaches it
// again), else of the oldest that no walk found yet, else of the oldest: the
// positions that many walks lead to stay, those that none does give way.
// The first value kept for a position stays.
template <class Value>
class FlatPositionMemo {
public:
    FlatPositionMemo() : sets_(kSets), values_(kSets * kWays) {}

    const Value* Find(std::int64_t position) {
        Set& set = sets_[SetOf(position)];
        for (std::size_t i = 0; i < kWays; ++i) {
            if (set.positions[i] != position) continue;
            set.found |= static_cast<std::uint8_t>(1u << i);
            return &values_[Index(set, i)].value;
        }
        return nullptr;
    }

    void Keep(std::int64_t position, const Value& value, std::int64_t candidate) {
        Set& set = sets_[SetOf(position)];
        std::size_t out = kWays;  // the slot given up
        for (std::size_t i = 0; i < kWays; ++i) {
            if (set.positions[i] == position) return;
            if (out == kWays && set.positions[i] < candidate) out = i;
        }
        if (out == kWays) {
            out = kWays - 1;
            for (std::size_t i = kWays; i-- > 0;) {
                if ((set.found >> i & 1u) == 0) {
                    out = i;
                    break;
                }
            }
        }
        // The newest first.
        Stored* values = &values_[Index(set, 0)];
        for (std::size_t i = out; i > 0; --i) {
            set.positions[i] = set.positions[i - 1];
            values[i] = values[i - 1];
        }
        const auto below = static_cast<std::uint8_t>((1u << out) - 1);
        const auto above = static_cast<std::uint8_t>(0xFFu << (out + 1));
        set.found = static_cast<std::uint8_t>((set.found & above) | (set.found & below) << 1);
        set.positions[0] = position;
        values[0].value = value;
    }

private:
    static constexpr std::size_t kWays = 4;
    static constexpr int kSetBits = 8;
    static constexpr std::size_t kSets = std::size_t{1} << kSetBits;

    // The positions apart from their values, so that a miss reads one line.
    struct alignas(64) Set {
        std::int64_t positions[kWays] = {-1, -1, -1, -1};  // -1 for none: before any candidate
        std::uint8_t found = 0;                             // a bit for each slot a walk found
    };

    static std::size_t SetOf(std::int64_t position) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(position) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - kSetBits));
    }
    std::size_t Index(const Set& set, std::size_t way) const {
        return static_cast<std::size_t>(&set - sets_.data()) * kWays + way;
    }

    std::vector<Set> sets_;
    struct Stored {
        Value value{};
    };
    std::vector<Stored> values_;
};

}  // namespace cvc::scanner

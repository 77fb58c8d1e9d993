#pragma once
// What the scan keeps from one walk to the next, and how much of it.
//
// Every piece of it only saves work: a walk finds what it finds with all of
// it empty, full or at its smallest, whatever the process scanned before.
// The scan's own state lives in its DetectorMemo (detectors.h): the chains
// of records (ChainMemo), the outcomes of walks by position (PositionMap,
// PositionTable, FlatPositionMemo below), the PNG check values (the table
// of values along the source, and the chunks checked last) and the runs of
// blocks of the last long GIF checks. A thread keeps, across scans, the
// Huffman tables its JPEG walks built (jpeg_huffman.h) and the last
// signature table (signature_pairs.h); a source keeps its recent reads
// (scan_source.h). Each of them is a WalkCacheName, and counts in
// CacheCounts what it holds and gives up.
// A few pieces hold one entry, their smallest already, and are not counted:
// the last rejected MPEG run, the last file type atom before a movie, the
// last run of stray bytes before a GIF's image, the end of the last PNG
// range checked and of the last one read whole. The lists of blocks and
// chunks one walk reached are emptied as each walk starts: they are kept
// only so as not to allocate for each walk, and hold nothing a walk reads.
// Nor are the engine's window, the bytes the scan searches, and the tables
// computed once that hold nothing of any source (PngShifts).
// What a walk holds stays its own until the walk ends: a cache gives up an
// entry, never what a walk was handed.
//
// The sizes, and when each drops what it holds, are in WalkCacheLimits.
// UseSmallestWalkCaches, or CVC_SMALLEST_CACHES set in the environment
// when the program starts, makes every one of them its smallest, so that
// tests and fuzzing meet every eviction on small inputs.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cvc::scanner {

struct WalkCacheLimits {
    // ChainMemo: what lies before the candidate is dropped once the kept
    // records have doubled since the last drop, and are this many at least.
    std::size_t chainPruneFloor;
    // PositionMap and PositionTable: the same rule, by entries.
    std::size_t mapPruneFloor;
    std::size_t tablePruneFloor;
    // FlatPositionMemo: sets of ways; a new entry takes a slot of its set.
    int flatSetBits;
    std::size_t flatWays;
    // The Huffman tables a thread keeps built; the one built longest ago
    // gives way.
    std::size_t huffmanTables;
    // The PNG check values: long chunks and short chunks remembered.
    std::size_t pngHeldChunks;
    std::size_t pngRecalledChunks;
    // The blocks of the last long GIF check that its run keeps, the first
    // ones; a later walk reaching one of the others checks on from it.
    std::size_t gifRunBlocks;
    // The reads a source keeps, each of the scan's read length; the one used
    // longest ago gives way.
    std::size_t sourceCaches;
    // Whether a thread keeps its last signature table.
    bool keepSignatureTable;
    // Drops come at every chance: a chain memo drops what lies before the
    // candidate at every walk, the table of PNG check values all it holds,
    // a map or a table keeps its newest entry only.
    bool dropAtOnce;
};

inline constexpr WalkCacheLimits kNormalWalkCaches{
    .chainPruneFloor = std::size_t{1} << 16,
    .mapPruneFloor = 1024,
    .tablePruneFloor = 16384,
    .flatSetBits = 8,
    .flatWays = 4,
    .huffmanTables = 16,
    .pngHeldChunks = 2,
    .pngRecalledChunks = 4,
    .gifRunBlocks = std::numeric_limits<std::size_t>::max(),
    .sourceCaches = 4,
    .keepSignatureTable = true,
    .dropAtOnce = false,
};

inline constexpr WalkCacheLimits kSmallestWalkCaches{
    .chainPruneFloor = 1,
    .mapPruneFloor = 1,
    .tablePruneFloor = 1,
    .flatSetBits = 0,
    .flatWays = 1,
    .huffmanTables = 1,
    .pngHeldChunks = 1,
    .pngRecalledChunks = 1,
    .gifRunBlocks = 1,
    .sourceCaches = 1,
    .keepSignatureTable = false,
    .dropAtOnce = true,
};

namespace detail {
extern std::atomic<const WalkCacheLimits*> walkCacheLimits;
}  // namespace detail

inline const WalkCacheLimits& CacheLimits() { return *detail::walkCacheLimits.load(std::memory_order_relaxed); }

// The caches by name, each counted as one whatever the number of its
// instances: the limits act on each the same.
enum class WalkCacheName : std::uint8_t {
    RecordChains,       // ChainMemo
    PositionMaps,       // PositionMap
    PositionTables,     // PositionTable
    FlatPositionMemos,  // FlatPositionMemo
    PngCheckValues,     // CheckPrefixes::values
    PngHeldChunks,      // CheckPrefixes::held
    PngRecalledChunks,  // CheckPrefixes::recalled
    GifRuns,            // GifWalkMemo::run and strayRun
    HuffmanTables,
    SignatureTable,
    SourceReads,
};
inline constexpr std::size_t kWalkCacheNames = 11;
std::string_view WalkCacheLabel(WalkCacheName name);

// What the caches held and gave up, over all threads, since the last Reset:
// how the tests see that the limits reach each of them. `evictions` counts
// the entries given up. `held` is the most entries one instance held: a map
// or a table, which grows up to a drop, as many as it held when it dropped;
// a chain memo or the table of PNG check values, which drop at each walk
// what no later walk asks for, as many as they carried into a walk that
// found no drop due (none when they drop at every chance); a cache of fixed
// size, its slots; a GIF run, its blocks. Both are counted where a cache
// drops or checks whether to drop, once a walk at most when no drop is due,
// never at a lookup.
struct WalkCacheCount {
    std::uint64_t held = 0;
    std::uint64_t evictions = 0;
};

class WalkCacheCounts {
public:
    void Held(WalkCacheName name, std::size_t entries) {
        std::atomic<std::uint64_t>& held = At(name).held;
        std::uint64_t most = held.load(std::memory_order_relaxed);
        while (entries > most && !held.compare_exchange_weak(most, entries, std::memory_order_relaxed)) {
        }
    }
    void Evicted(WalkCacheName name, std::size_t entries = 1) {
        At(name).evictions.fetch_add(entries, std::memory_order_relaxed);
    }
    WalkCacheCount Of(WalkCacheName name) const {
        const Counter& c = counters_[static_cast<std::size_t>(name)];
        return {c.held.load(std::memory_order_relaxed), c.evictions.load(std::memory_order_relaxed)};
    }
    void Reset() {
        for (Counter& c : counters_) {
            c.held.store(0, std::memory_order_relaxed);
            c.evictions.store(0, std::memory_order_relaxed);
        }
    }

private:
    // A line each: counting one cache leaves the lines of the others alone.
    struct alignas(64) Counter {
        std::atomic<std::uint64_t> held{0};
        std::atomic<std::uint64_t> evictions{0};
    };
    Counter& At(WalkCacheName name) { return counters_[static_cast<std::size_t>(name)]; }
    std::array<Counter, kWalkCacheNames> counters_;
};

namespace detail {
extern WalkCacheCounts walkCacheCounts;
}  // namespace detail

inline WalkCacheCounts& CacheCounts() { return detail::walkCacheCounts; }

// Every cache at its smallest, or at its normal size again. Caches made
// before keep the sizes they were made with; those a thread keeps across
// scans take the new ones at their next use.
void UseSmallestWalkCaches(bool smallest);

// Whether a cache holding `size` entries, `kept` of them after its last
// drop, drops now what no later walk asks for.
inline bool DropDue(std::size_t size, std::size_t kept, std::size_t floor) {
    return CacheLimits().dropAtOnce ? size > 0 : size >= std::max(2 * kept, floor);
}

// Outcomes of walks from positions that later walks reach again, by a key
// of 0 or more (a position, or one with a kind in its low digits). No walk
// starts before the latest candidate: what lies before the floor a walk
// gives is dropped once the entries have doubled.
template <class Value>
class PositionMap {
public:
    const Value* Find(std::int64_t key) const {
        const auto it = at_.find(key);
        return it == at_.end() ? nullptr : &it->second;
    }
    // `floor`: the smallest key a later walk may ask for.
    void Keep(std::int64_t key, const Value& value, std::int64_t floor) {
        if (DropDue(at_.size(), keptAfterDrop_, CacheLimits().mapPruneFloor)) {
            const std::size_t before = at_.size();
            if (CacheLimits().dropAtOnce) at_.clear();
            else std::erase_if(at_, [&](const auto& kept) { return kept.first < floor; });
            keptAfterDrop_ = at_.size();
            CacheCounts().Held(WalkCacheName::PositionMaps, before);
            CacheCounts().Evicted(WalkCacheName::PositionMaps, before - at_.size());
        }
        at_.insert_or_assign(key, value);
    }

private:
    std::unordered_map<std::int64_t, Value> at_;
    std::size_t keptAfterDrop_ = 0;
};

// Outcomes of walks from positions that later walks reach again, by a key
// of 0 or more (a position, or one with a flag in its low bit). Walks that
// come one every few dozen bytes each ask it a few times, so it is kept in
// one array, probed in turn from a key's hash, with no allocation for each
// entry. No walk starts before the latest candidate, so what lies before it
// is dropped once the entries have doubled. The first value kept for a key
// stays.
template <class Value>
class PositionTable {
public:
    const Value* Find(std::int64_t key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.key == key) return &slot.value;
            if (slot.key < 0) return nullptr;
        }
    }
    // `floor`: the smallest key a later walk may ask for.
    void Keep(std::int64_t key, const Value& value, std::int64_t floor) {
        if (DropDue(size_, keptAfterPrune_, CacheLimits().tablePruneFloor)) {
            if (CacheLimits().dropAtOnce && Find(key)) return;
            if (CacheLimits().dropAtOnce) floor = std::numeric_limits<std::int64_t>::max();
            const auto kept = static_cast<std::size_t>(
                std::count_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.key >= floor; }));
            const std::size_t before = size_;
            Rebuild(floor, std::bit_ceil(std::max<std::size_t>(4 * kept, 64)));
            keptAfterPrune_ = size_;
            CacheCounts().Held(WalkCacheName::PositionTables, before);
            CacheCounts().Evicted(WalkCacheName::PositionTables, before - size_);
        }
        if (2 * (size_ + 1) > slots_.size()) Rebuild(-1, std::max<std::size_t>(2 * slots_.size(), 64));
        Put(key, value);
    }
    std::size_t Size() const { return size_; }

private:
    struct Slot {
        std::int64_t key = -1;
        Value value{};
    };

    std::size_t Home(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void Put(std::int64_t key, const Value& value) {
        for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.key == key) return;
            if (slot.key < 0) {
                slot = {key, value};
                ++size_;
                return;
            }
        }
    }
    // Keeps the entries of keys at or above `floor` in `capacity` slots (a power of two).
    void Rebuild(std::int64_t floor, std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.key >= 0 && slot.key >= floor) Put(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
    std::size_t keptAfterPrune_ = 0;
};

// Outcomes of walks from positions that later walks may reach again, by
// position, in a table of fixed size that stays in the cache: a source with
// a head every few dozen bytes asks it several times a head. Each entry
// holds on its own, so one that is pushed out only costs the walk it
// spared. The ways of a set share its line; a new entry takes the place of
// one that lies before the candidate (no walk starts before it, so none
// reaches it again), else of the oldest that no walk found yet, else of the
// oldest: the positions that many walks lead to stay, those that none does
// give way. The first value kept for a position stays.
template <class Value>
class FlatPositionMemo {
public:
    FlatPositionMemo()
        : setBits_(CacheLimits().flatSetBits),
          ways_(std::clamp<std::size_t>(CacheLimits().flatWays, 1, kMaxWays)),
          sets_(std::size_t{1} << setBits_),
          values_(sets_.size() * kMaxWays) {
        CacheCounts().Held(WalkCacheName::FlatPositionMemos, sets_.size() * ways_);
    }

    const Value* Find(std::int64_t position) {
        Set& set = sets_[SetOf(position)];
        for (std::size_t i = 0; i < ways_; ++i) {
            if (set.positions[i] != position) continue;
            set.found |= static_cast<std::uint8_t>(1u << i);
            return &values_[Index(set, i)].value;
        }
        return nullptr;
    }

    void Keep(std::int64_t position, const Value& value, std::int64_t candidate) {
        Set& set = sets_[SetOf(position)];
        std::size_t out = ways_;  // the slot given up
        for (std::size_t i = 0; i < ways_; ++i) {
            if (set.positions[i] == position) return;
            if (out == ways_ && set.positions[i] < candidate) out = i;
        }
        if (out == ways_) {
            out = ways_ - 1;
            for (std::size_t i = ways_; i-- > 0;) {
                if ((set.found >> i & 1u) == 0) {
                    out = i;
                    break;
                }
            }
        }
        if (set.positions[out] >= 0) CacheCounts().Evicted(WalkCacheName::FlatPositionMemos);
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
    static constexpr std::size_t kMaxWays = 4;

    // The positions apart from their values, so that a miss reads one line.
    struct alignas(64) Set {
        std::int64_t positions[kMaxWays] = {-1, -1, -1, -1};  // -1 for none: before any candidate
        std::uint8_t found = 0;                                // a bit for each slot a walk found
    };

    std::size_t SetOf(std::int64_t position) const {
        if (setBits_ == 0) return 0;
        return static_cast<std::size_t>((static_cast<std::uint64_t>(position) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - setBits_));
    }
    std::size_t Index(const Set& set, std::size_t way) const {
        return static_cast<std::size_t>(&set - sets_.data()) * kMaxWays + way;
    }

    int setBits_;
    std::size_t ways_;
    std::vector<Set> sets_;
    struct Stored {
        Value value{};
    };
    std::vector<Stored> values_;
};

}  // namespace cvc::scanner

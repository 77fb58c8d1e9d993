#include "scanner/detectors/jpeg_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scanner/walk_cache.h"

namespace cvc::scanner {
namespace {

// The step a code of `l` bits and value `symbol` makes, read as a DC code
// and as an AC code (see kStepAdvanceShift).
constexpr std::uint16_t DcStep(int l, int symbol) { return static_cast<std::uint16_t>(symbol <= 11 ? l + symbol : 0); }

constexpr std::uint16_t AcStep(int l, int symbol) {
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size == 0) return static_cast<std::uint16_t>(run == 15 ? l | 16 << kStepAdvanceShift : l | kStepEnds);
    if (size <= 10) return static_cast<std::uint16_t>((l + size) | (run + 1) << kStepAdvanceShift);
    return 0;
}

constexpr std::uint32_t FastEntry(int l, int symbol) {
    return AcStep(l, symbol) | static_cast<std::uint32_t>(DcStep(l, symbol)) << kFastDcShift |
           static_cast<std::uint32_t>(l) << kFastLengthShift | static_cast<std::uint32_t>(symbol) << kFastValueShift;
}

// For codes of up to 8 bits, a fast entry grows with the code's length by
// the same amount for each bit (no field carries into the next): by value,
// the entry of a code of no bits and what each bit adds. A table's codes
// take their values in no order that a branch could learn; the build looks
// them up here instead. Worked out when the program is built: a value
// whose entry did not grow so would stop the build at the throw.
struct EntryParts {
    std::uint32_t base = 0;
    std::uint32_t perBit = 0;
};
constexpr std::array<EntryParts, 256> kEntryParts = [] {
    std::array<EntryParts, 256> parts{};
    for (int symbol = 0; symbol < 256; ++symbol) {
        EntryParts& e = parts[static_cast<std::size_t>(symbol)];
        e.base = FastEntry(0, symbol);
        e.perBit = FastEntry(1, symbol) - e.base;
        for (int l = 1; l <= 8; ++l)
            if (FastEntry(l, symbol) != e.base + static_cast<std::uint32_t>(l) * e.perBit) throw "not linear";
    }
    return parts;
}();

// Calls `code(l, symbol, from, count)` for each code of table `t` of at most
// `bits` bits, with the entries it takes of a table by the next `bits`
// bits, and returns the end of those entries. The codes of a length follow
// those of the one before, from 0 on: together they take the entries from
// the first on, up to where the codes end or run past the bits (a table
// that overflows); the entries past them are those of longer codes.
template <class Code>
std::size_t ForCodes(const HuffmanTable& t, int bits, Code code) {
    std::size_t filled = 0;
    for (int l = 1; l <= bits; ++l) {
        const int last = std::min(t.maxCode[l], (1 << l) - 1);
        for (int c = t.minCode[l]; c <= last; ++c) {
            const int symbol = t.values[static_cast<std::size_t>(t.firstValue[l] + c - t.minCode[l])];
            const auto from = static_cast<std::size_t>(c) << (bits - l);
            const std::size_t count = std::size_t{1} << (bits - l);
            code(l, symbol, from, count);
            filled = from + count;
        }
    }
    return filled;
}

// The table whose counts and values are `raw` (its class and identifier
// byte first), built as decoders build it, with its fast codes.
void BuildTable(const std::uint8_t* raw, HuffmanTable& t) {
    const std::uint8_t* counts = raw;
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += counts[l];
    std::copy_n(raw + 17, total, t.values.begin());
    int code = 0;
    int value = 0;
    for (int l = 1; l <= 16; ++l) {
        t.minCode[l] = code;
        t.firstValue[l] = value;
        code += counts[l];
        value += counts[l];
        t.maxCode[l] = counts[l] ? code - 1 : -1;
        code <<= 1;
    }
    // Each code's entries are written 8 at a time, a code of 6 to 8 bits
    // writing past its own: the codes after it, written later, take theirs
    // back, and what lies past the last is cleared. A code of 5 to 8 bits,
    // most of a table's, then takes one pass, where a loop over its own
    // entries ran a number of times that changed from code to code.
    constexpr std::size_t kRun = HuffmanTable::kFastRoom;
    std::uint32_t* fast = t.fast.data();
    const std::size_t filled = ForCodes(t, 8, [&](int l, int symbol, std::size_t from, std::size_t count) {
        const EntryParts& parts = kEntryParts[static_cast<std::size_t>(symbol)];
        const std::uint32_t entry = parts.base + static_cast<std::uint32_t>(l) * parts.perBit;
        std::size_t i = from;
        do {
            for (std::size_t j = 0; j < kRun; ++j) fast[i + j] = entry;
            i += kRun;
        } while (i < from + count);
    });
    std::fill(fast + filled, fast + 256, 0);
}

// Fills the steps of table `t` (whose codes are built).
void BuildSteps(HuffmanTable& t) {
    const std::size_t filled = ForCodes(t, kStepBits, [&](int l, int symbol, std::size_t from, std::size_t count) {
        const std::uint16_t dc = DcStep(l, symbol);
        const std::uint16_t ac = AcStep(l, symbol);
        for (std::size_t i = from; i < from + count; ++i) {
            t.dcSteps[i] = dc;
            t.acSteps[i] = ac;
        }
    });
    std::fill(t.dcSteps.begin() + static_cast<std::ptrdiff_t>(filled), t.dcSteps.end(), 0);
    std::fill(t.acSteps.begin() + static_cast<std::ptrdiff_t>(filled), t.acSteps.end(), 0);
}

// The group of AC codes of table `t` that the kGroupBits bits `bits` hold
// from their bit `used` on, in a block `advance` coefficients past where
// the group starts to count: the codes whole within the bits, each with its
// value, the last value possibly running past them (its bits are not looked
// at). `used` and `advance` get the group's end; whether an end-of-block
// code ended it in `ended`.
void WalkGroup(const HuffmanTable& t, int bits, int& used, int& advance, bool& ended) {
    ended = false;
    while (!ended && used < kGroupBits) {
        // Bits past the group read as zeros and must not count.
        const int ahead = (bits << 16 >> (kGroupBits - used)) & 0xFFFF;
        int l = 0;
        const int symbol = CodeAhead(t, ahead, l);
        if (symbol < 0 || used + l > kGroupBits) break;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        const bool ends = size == 0 && run != 15;
        const int step = ends ? 0 : size == 0 ? 16 : run + 1;
        if (!ends && (size > 10 || advance + step > 62)) break;
        ended = ends;
        used += l + size;
        advance += step;
    }
}

std::uint16_t GroupEntry(int used, int advance, bool ended) {
    return static_cast<std::uint16_t>(used | advance << kGroupAdvanceShift | (ended ? kGroupEnds : 0));
}

// Fills the groups of table `t` (whose codes are built).
void BuildGroups(HuffmanTable& t) {
    for (int bits = 0; bits < (1 << kGroupBits); ++bits) {
        int used = 0;
        int advance = 0;
        bool ended = false;
        WalkGroup(t, bits, used, advance, ended);
        t.groups[static_cast<std::size_t>(bits)] = used ? GroupEntry(used, advance, ended) : kNoGroup;
    }
    t.grouped = true;
}

// Building the steps costs as much as checking a scan or two, the groups
// as much as a few dozen: most pictures share the same few tables, while a
// table that one picture alone carries is met by its walks only, most
// often by one, and one that a few pictures of one writer share is given
// up again soon among pictures of other tables. The fast codes step over
// most codes of those: the steps, for codes of up to 11 bits, are worth
// their cost only to a table met as often as one worth its groups.
constexpr int kGroupedAfter = 8;

// Tables built lately, by their counts and values: most pictures carry the
// same few tables, and each walk that reaches a scan decodes with them.
// Their number is CacheLimits'; the one built longest ago gives way to a
// new one. A walk that still holds it keeps it, and the cache builds the
// new one apart.
class BuiltTables {
public:
    std::shared_ptr<HuffmanTable> Load(const std::uint8_t* raw, std::size_t size) {
        if (entries_.size() != CacheLimits().huffmanTables) {
            entries_.assign(std::max<std::size_t>(CacheLimits().huffmanTables, 1), Entry{});
            next_ = 0;
            lastFor_.fill(0);
            CacheCounts().Held(WalkCacheName::HuffmanTables, entries_.size());
        }
        // The class and identifier byte plays no part in the table, but a
        // picture's walks load the same tables by the same ones in turn: the
        // table met last by them is looked at first.
        const auto same = [&](const Entry& e) {
            return e.size == size && std::memcmp(e.raw.data() + 1, raw + 1, size - 1) == 0;
        };
        std::size_t& last = lastFor_[static_cast<std::size_t>((raw[0] >> 2 & 4) | (raw[0] & 3))];
        std::size_t hit = last;
        if (hit >= entries_.size() || !same(entries_[hit]))
            hit = static_cast<std::size_t>(std::find_if(entries_.begin(), entries_.end(), same) - entries_.begin());
        if (hit < entries_.size()) {
            last = hit;
            Entry& e = entries_[hit];
            HuffmanTable& t = *e.table;
            if (!t.grouped) {
                if (++e.met >= kGroupedAfter) {
                    BuildSteps(t);
                    BuildGroups(t);
                }
            }
            return e.table;
        }
        last = next_;
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        if (e.size != 0) {
            CacheCounts().Evicted(WalkCacheName::HuffmanTables);
            CacheCounts().Held(WalkCacheName::HuffmanTables, entries_.size());
        }
        // A table given up while a walk holds it stays that walk's.
        if (!e.table || e.table.use_count() > 1) e.table = std::make_shared<HuffmanTable>();
        std::copy_n(raw, size, e.raw.begin());
        e.size = size;
        HuffmanTable& t = *e.table;
        BuildTable(raw, t);
        t.grouped = false;
        t.serial = ++serials_;
        t.startsFor = 0;
        e.met = 1;
        return e.table;
    }

private:
    struct Entry {
        std::array<std::uint8_t, 17 + 256> raw{};
        std::size_t size = 0;
        std::shared_ptr<HuffmanTable> table;
        int met = 0;
    };
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    std::uint64_t serials_ = 0;
    // By class (DC, AC) and identifier.
    std::array<std::size_t, 8> lastFor_{};
};

}  // namespace

void BuildStarts(HuffmanTable& ac, const HuffmanTable& dc) {
    for (int bits = 0; bits < (1 << kGroupBits); ++bits) {
        int l = 0;
        const int symbol = CodeAhead(dc, bits << 16 >> kGroupBits, l);
        std::uint16_t entry = 0;
        // A DC category of at most 11 bits, as the DC steps take.
        if (symbol >= 0 && symbol <= 11 && l <= kGroupBits) {
            int used = l + symbol;
            int advance = 0;
            bool ended = false;
            if (used < kGroupBits) WalkGroup(ac, bits, used, advance, ended);
            entry = GroupEntry(used, advance + 1, ended);
        }
        ac.starts[static_cast<std::size_t>(bits)] = entry;
    }
    ac.startsFor = dc.serial;
}

std::shared_ptr<HuffmanTable> LoadTable(SourceReader& src, std::int64_t at) {
    thread_local BuiltTables built;
    // Read in pieces of a fixed size (bytes past the source read as zeros):
    // the compiler copies those with a few moves, where a copy of any size
    // has a start-up cost that outweighs the bytes it spares.
    constexpr std::size_t kPiece = 64;
    alignas(16) std::uint8_t raw[5 * kPiece];
    static_assert(sizeof raw >= 17 + 256);
    if (!src.Within(at, 17)) return nullptr;
    src.Read(at, raw, kPiece);
    // Summed from raw[0] so that the loads line up with the stores of the read.
    int total = raw[16] - raw[0];
    for (int l = 0; l < 16; ++l) total += raw[l];
    if (total == 0 || total > 256 || !src.Within(at + 17, total)) return nullptr;
    const auto size = static_cast<std::size_t>(17 + total);
    for (std::size_t read = kPiece; read < size; read += kPiece) src.Read(at + static_cast<std::int64_t>(read), raw + read, kPiece);
    return built.Load(raw, size);
}

}  // namespace cvc::scanner

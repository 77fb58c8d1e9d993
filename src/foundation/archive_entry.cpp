#include "foundation/archive_entry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/scratch_memory.h"

namespace cvc::foundation {

std::string StoredEntryName(std::string_view raw) {
    std::string name = CutAtNul(raw);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

int CompareEntryNames(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? UpperByte(a[i]) : ' ');
        auto cb = static_cast<unsigned char>(i < b.size() ? UpperByte(b[i]) : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

namespace {

// Names sorted upper-cased as blank-padded texts by an in-place
// most-significant-byte radix sort: each pass spreads a group over 256
// buckets by its byte at one depth (a blank past a name's end), swapping items
// into their buckets, so no name is compared as a whole, nothing is allocated
// per comparison and no second array of items is needed. Each item carries
// the eight upper-cased bytes of its word (the depth rounded down to a
// multiple of 8), so a pass reads the items in order and the names only once
// per word; bytes that a whole group shares are passed in one step. Small
// groups finish by insertion from the depth their names share. Swapping does
// not keep the table's order, so equal names are put back in it by their
// place in the table. The items live in scratch memory, which afterwards
// holds the order that the entries are moved by.
class NameSort {
public:
    // Tables too large for 32-bit item numbers are left to a comparison sort.
    static bool Fits(std::size_t count) { return count <= UINT32_MAX; }
    static const std::size_t kItemBytes;

    NameSort(const std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last)
        : count_(last - first), memory_(count_ * sizeof(Item)), items_(static_cast<Item*>(memory_.Data())) {
        for (int c = 0; c < 256; ++c) upper_[c] = static_cast<unsigned char>(UpperByte(static_cast<char>(c)));
        for (std::size_t i = first; i < last; ++i) {
            const std::string& name = entries[i].Name;
            Item item;
            item.data = reinterpret_cast<const unsigned char*>(name.data());
            item.length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX));
            item.index = static_cast<std::uint32_t>(i - first);
            item.word = Word(item, 0);
            items_[i - first] = item;
        }
    }

    // Moves the entries [first, first + n) into name order; equal names keep
    // their order.
    void Apply(std::vector<ArchiveEntry>& entries, std::size_t first) {
        Sort();
        // The order alone is small enough to stay in the cache while its
        // cycles are followed. It takes the items' place: the k-th number is
        // written below the k-th item, which has been read by then.
        const std::size_t n = count_;
        auto* order = static_cast<std::uint32_t*>(memory_.Data());
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t index = items_[k].index;
            order[k] = index;
        }
        // Each cycle of the permutation is followed once; a place done is
        // marked by pointing at itself. Entries a few places further along
        // the cycle are asked for early, as each move would otherwise wait
        // for its entry to come from memory.
        auto prefetch = [&](std::size_t at) {
            const char* p = reinterpret_cast<const char*>(&entries[first + at]);
            __builtin_prefetch(p, 1);
            __builtin_prefetch(p + sizeof(ArchiveEntry) - 1, 1);
        };
        for (std::size_t k = 0; k < n; ++k) {
            if (order[k] == k) continue;
            ArchiveEntry held = std::move(entries[first + k]);
            std::size_t ahead = k;
            for (std::size_t step = 0; step < kAhead; ++step) {
                ahead = order[ahead];
                if (ahead == k) break;
                prefetch(ahead);
            }
            std::size_t at = k;
            for (;;) {
                const std::size_t from = order[at];
                order[at] = static_cast<std::uint32_t>(at);
                if (from == k) {
                    entries[first + at] = std::move(held);
                    break;
                }
                if (ahead != k) {
                    ahead = order[ahead];
                    if (ahead != k) prefetch(ahead);
                }
                entries[first + at] = std::move(entries[first + from]);
                at = from;
            }
        }
    }

private:
    static constexpr unsigned char kPad = ' ';
    static constexpr std::size_t kInsertionGroup = 32;
    static constexpr std::size_t kAhead = 8;
    struct Item {
        std::uint64_t word = 0;  // upper-cased bytes of the current word, the first one highest
        const unsigned char* data = nullptr;  // the name's bytes as stored
        std::uint32_t length = 0;
        std::uint32_t index = 0;  // the entry's place in the table
    };
    struct Group {
        std::size_t begin, end, depth;
    };

    void Sort() {
        Item* items = items_;
        std::vector<Group> pending{{0, count_, 0}};
        while (!pending.empty()) {
            const Group g = pending.back();
            pending.pop_back();
            // A group that reaches a new word loads it, asking for the names
            // a few items ahead of their use.
            if (g.depth % 8 == 0 && g.depth > 0) {
                for (std::size_t i = g.begin; i < g.end; ++i) {
                    if (i + kAhead < g.end) __builtin_prefetch(items[i + kAhead].data + g.depth);
                    items[i].word = Word(items[i], g.depth);
                }
            }
            if (g.end - g.begin <= kInsertionGroup) {
                Insertion(g.begin, g.end, g.depth);
                continue;
            }
            const unsigned shift = 8 * (7 - static_cast<unsigned>(g.depth % 8));
            std::array<std::size_t, 256> count{};
            bool anyLonger = false;
            std::uint64_t differ = 0;
            const std::uint64_t firstWord = items[g.begin].word;
            for (std::size_t i = g.begin; i < g.end; ++i) {
                const Item& it = items[i];
                anyLonger = anyLonger || it.length > g.depth;
                differ |= it.word ^ firstWord;
                ++count[(it.word >> shift) & 0xFF];
            }
            if (!anyLonger) {
                // Every name has ended: all are equal.
                InTableOrder(g.begin, g.end);
                continue;
            }
            if (count[(firstWord >> shift) & 0xFF] == g.end - g.begin) {
                // One byte for all: go on at the first byte of the word where
                // they differ, or at the next word.
                const std::size_t base = g.depth - g.depth % 8;
                const std::size_t same = differ ? static_cast<std::size_t>(__builtin_clzll(differ)) / 8 : 8;
                pending.push_back({g.begin, g.end, base + same});
                continue;
            }
            std::array<std::size_t, 256> next{};
            std::array<std::size_t, 256> end{};
            std::size_t at = g.begin;
            for (int b = 0; b < 256; ++b) {
                next[b] = at;
                at += count[b];
                end[b] = at;
            }
            for (int b = 0; b < 256; ++b) {
                while (next[b] < end[b]) {
                    Item item = items[next[b]];
                    std::size_t to = (item.word >> shift) & 0xFF;
                    while (static_cast<int>(to) != b) {
                        std::swap(item, items[next[to]++]);
                        to = (item.word >> shift) & 0xFF;
                    }
                    items[next[b]++] = item;
                }
            }
            at = g.begin;
            for (int b = 0; b < 256; ++b) {
                if (count[b] > 1) pending.push_back({at, at + count[b], g.depth + 1});
                at += count[b];
            }
        }
    }

    unsigned char At(const Item& k, std::size_t d) const { return d < k.length ? upper_[k.data[d]] : kPad; }

    std::uint64_t Word(const Item& k, std::size_t depth) const {
        const std::size_t base = depth - depth % 8;
        std::uint64_t word = 0;
        for (std::size_t d = base; d < base + 8; ++d) word = (word << 8) | At(k, d);
        return word;
    }

    // Names of one group agree before `depth`, and their words are loaded:
    // the words decide, then the rest of the names, then the table's order.
    bool Less(const Item& x, const Item& y, std::size_t depth) const {
        if (x.word != y.word) return x.word < y.word;
        const std::size_t longest = std::max(x.length, y.length);
        for (std::size_t d = depth - depth % 8 + 8; d < longest; ++d) {
            const unsigned char cx = At(x, d);
            const unsigned char cy = At(y, d);
            if (cx != cy) return cx < cy;
        }
        return x.index < y.index;
    }

    void Insertion(std::size_t begin, std::size_t end, std::size_t depth) {
        for (std::size_t i = begin + 1; i < end; ++i) {
            const Item item = items_[i];
            std::size_t j = i;
            for (; j > begin && Less(item, items_[j - 1], depth); --j) items_[j] = items_[j - 1];
            items_[j] = item;
        }
    }

    void InTableOrder(std::size_t begin, std::size_t end) {
        std::sort(items_ + begin, items_ + end,
                  [](const Item& x, const Item& y) { return x.index < y.index; });
    }

    std::array<unsigned char, 256> upper_{};
    std::size_t count_;
    ScratchMemory memory_;
    Item* items_;
};

const std::size_t NameSort::kItemBytes = sizeof(NameSort::Item);

}  // namespace

std::size_t NameSortBytes(std::size_t count) { return NameSort::Fits(count) ? count * NameSort::kItemBytes : 0; }

void SortEntriesByName(std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last) {
    if (last > entries.size()) last = entries.size();
    if (first + 1 >= last) return;
    if (!NameSort::Fits(last - first)) {
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(first),
                         entries.begin() + static_cast<std::ptrdiff_t>(last),
                         [](const ArchiveEntry& a, const ArchiveEntry& b) {
                             return CompareEntryNames(a.Name, b.Name) < 0;
                         });
        return;
    }
    NameSort(entries, first, last).Apply(entries, first);
}

void QuickSortIndex(std::vector<std::size_t>& indexes, const std::vector<ArchiveEntry>& entries, bool bySize) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
        const auto& ea = entries[a];
        const auto& eb = entries[b];
        return bySize ? ea.Size < eb.Size : ea.Offset < eb.Offset;
    });
}

}  // namespace cvc::foundation

#include "foundation/archive_entry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/binary_file.h"
#include "foundation/common.h"

namespace cvc::foundation {

std::string StoredEntryName(std::string_view raw) {
    std::string name = CutAtNul(raw);
    if (name.size() > kMaxEntryName) name.resize(kMaxEntryName);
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

// The names' upper-cased keys in one buffer, sorted as blank-padded texts by
// a stable most-significant-byte radix sort: each pass spreads a group over
// 256 buckets by its byte at one depth (a blank past a key's end), so no key
// is compared as a whole and nothing is allocated per comparison. Small
// groups finish by insertion from the depth their keys share.
class NameKeys {
public:
    explicit NameKeys(const std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last) {
        std::array<unsigned char, 256> upper{};
        for (int c = 0; c < 256; ++c) upper[c] = static_cast<unsigned char>(UpperByte(static_cast<char>(c)));
        std::size_t total = 0;
        for (std::size_t i = first; i < last; ++i) total += entries[i].Name.size();
        arena_.resize(total);
        keys_.resize(last - first);
        std::size_t at = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::string& name = entries[i].Name;
            for (std::size_t k = 0; k < name.size(); ++k) arena_[at + k] = upper[static_cast<unsigned char>(name[k])];
            keys_[i - first] = Key{at, name.size()};
            at += name.size();
        }
    }

    // The positions 0 .. n-1 in name order; equal names keep their order.
    std::vector<std::size_t> Order() {
        const std::size_t n = keys_.size();
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::vector<std::size_t> spare(n);
        std::vector<unsigned char> bytes(n);
        struct Group {
            std::size_t begin, end, depth;
        };
        std::vector<Group> pending{{0, n, 0}};
        while (!pending.empty()) {
            const Group g = pending.back();
            pending.pop_back();
            if (g.end - g.begin <= kInsertionGroup) {
                Insertion(order, g.begin, g.end, g.depth);
                continue;
            }
            std::array<std::size_t, 256> count{};
            bool anyLonger = false;
            for (std::size_t i = g.begin; i < g.end; ++i) {
                const Key& k = keys_[order[i]];
                const bool inside = g.depth < k.length;
                anyLonger = anyLonger || inside;
                const unsigned char b = inside ? arena_[k.offset + g.depth] : kPad;
                bytes[i] = b;
                ++count[b];
            }
            if (!anyLonger) continue;  // every key has ended: all equal
            if (count[bytes[g.begin]] == g.end - g.begin) {  // one shared byte
                pending.push_back({g.begin, g.end, g.depth + 1});
                continue;
            }
            std::array<std::size_t, 256> next{};
            std::size_t at = g.begin;
            for (int b = 0; b < 256; ++b) {
                next[b] = at;
                at += count[b];
            }
            for (std::size_t i = g.begin; i < g.end; ++i) spare[next[bytes[i]]++] = order[i];
            std::copy(spare.begin() + static_cast<std::ptrdiff_t>(g.begin),
                      spare.begin() + static_cast<std::ptrdiff_t>(g.end),
                      order.begin() + static_cast<std::ptrdiff_t>(g.begin));
            at = g.begin;
            for (int b = 0; b < 256; ++b) {
                if (count[b] > 1) pending.push_back({at, at + count[b], g.depth + 1});
                at += count[b];
            }
        }
        return order;
    }

private:
    static constexpr unsigned char kPad = ' ';
    static constexpr std::size_t kInsertionGroup = 16;
    struct Key {
        std::size_t offset;
        std::size_t length;
    };

    // Keys of one group agree before `depth`.
    bool Less(std::size_t a, std::size_t b, std::size_t depth) const {
        const Key& x = keys_[a];
        const Key& y = keys_[b];
        const std::size_t longest = std::max(x.length, y.length);
        for (std::size_t d = depth; d < longest; ++d) {
            const unsigned char cx = d < x.length ? arena_[x.offset + d] : kPad;
            const unsigned char cy = d < y.length ? arena_[y.offset + d] : kPad;
            if (cx != cy) return cx < cy;
        }
        return false;
    }

    void Insertion(std::vector<std::size_t>& order, std::size_t begin, std::size_t end, std::size_t depth) const {
        for (std::size_t i = begin + 1; i < end; ++i) {
            const std::size_t item = order[i];
            std::size_t j = i;
            for (; j > begin && Less(item, order[j - 1], depth); --j) order[j] = order[j - 1];
            order[j] = item;
        }
    }

    std::vector<unsigned char> arena_;
    std::vector<Key> keys_;
};

}  // namespace

void SortEntriesByName(std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last) {
    if (last > entries.size()) last = entries.size();
    if (first + 1 >= last) return;
    const std::vector<std::size_t> order = NameKeys(entries, first, last).Order();
    std::vector<ArchiveEntry> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(std::move(entries[first + i]));
    std::move(sorted.begin(), sorted.end(), entries.begin() + static_cast<std::ptrdiff_t>(first));
}

void QuickSortIndex(std::vector<std::size_t>& indexes, const std::vector<ArchiveEntry>& entries, bool bySize) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
        const auto& ea = entries[a];
        const auto& eb = entries[b];
        return bySize ? ea.Size < eb.Size : ea.Offset < eb.Offset;
    });
}

}  // namespace cvc::foundation

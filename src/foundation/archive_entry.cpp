#include "foundation/archive_entry.h"

#include <algorithm>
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

namespace {

// Compares keys as blank-padded texts: a missing byte counts as a blank.
bool PaddedLess(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0;
    if (a.size() == b.size()) return false;
    std::string_view tail = a.size() > b.size() ? a.substr(n) : b.substr(n);
    for (char ch : tail) {
        auto c = static_cast<unsigned char>(ch);
        if (c != ' ') return a.size() > b.size() ? c < ' ' : c > ' ';
    }
    return false;
}

}  // namespace

int CompareEntryNames(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? UpperByte(a[i]) : ' ');
        auto cb = static_cast<unsigned char>(i < b.size() ? UpperByte(b[i]) : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

void SortEntriesByName(std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last) {
    if (last > entries.size()) last = entries.size();
    if (first + 1 >= last) return;
    // Sort upper-cased keys once, then move the entries into place. Keys live
    // in one buffer; the first eight bytes of each padded key, packed
    // big-endian, settle most comparisons without touching the buffer.
    const std::size_t n = last - first;
    std::size_t total = 0;
    for (std::size_t i = first; i < last; ++i) total += entries[i].Name.size();
    std::string arena;
    arena.reserve(total);
    struct Item {
        std::uint64_t prefix;
        std::size_t offset;
        std::uint32_t length;
        std::size_t index;
    };
    std::vector<Item> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = entries[first + i].Name;
        std::size_t offset = arena.size();
        for (char c : name) arena += UpperByte(c);
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | static_cast<unsigned char>(k < name.size() ? arena[offset + k] : ' ');
        order[i] = {prefix, offset, static_cast<std::uint32_t>(name.size()), i};
    }
    std::string_view all(arena);
    std::stable_sort(order.begin(), order.end(), [all](const Item& x, const Item& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        return PaddedLess(all.substr(x.offset, x.length), all.substr(y.offset, y.length));
    });
    std::vector<ArchiveEntry> sorted;
    sorted.reserve(n);
    for (const Item& item : order) sorted.push_back(std::move(entries[first + item.index]));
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

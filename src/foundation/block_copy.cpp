#include "foundation/block_copy.h"

#include <algorithm>
#include <numeric>

#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/settings_store.h"

namespace cvc::foundation {

std::string StoredEntryName(std::string_view raw) {
    std::string name = CutAtNul(raw);
    if (name.size() > kMaxEntryName) name.resize(kMaxEntryName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::size_t BufferLen() {
    long long n = ReadUserNumber(SettingsPath("\\Options"), "BufferLen", "4096");
    if (n < 1) n = 4096;
    if (n > (64LL << 20)) n = 64LL << 20;
    return static_cast<std::size_t>(n);
}

namespace {

Status CopyPieces(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                  std::int64_t targetPos, std::size_t n, int first, int last, Progress* progress) {
    if (length < 0 || sourcePos < 0) return Error{"ERR203", "negative range"};
    std::int64_t available = source.Size() - sourcePos;
    if (length > available) return Error{"ERR203", "the source ends before the range does"};
    source.Seek(sourcePos);
    target.Seek(targetPos);
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(n))));
    auto piece = [&](std::size_t size) -> Status {
        if (source.Read(buffer.data(), size) != size) return Error{"ERR203", "short read"};
        if (!target.Write(buffer.data(), size)) return Error{"", "write failed"};
        return Status::Ok();
    };
    auto ln = static_cast<std::int64_t>(n);
    if (length <= ln) {
        if (Status s = piece(static_cast<std::size_t>(length)); !s) return s;
        if (progress) progress->SetProgress(last);
        return Status::Ok();
    }
    std::int64_t k = length / ln;
    for (std::int64_t i = 1; i <= k; ++i) {
        if (Status s = piece(n); !s) return s;
        if (progress) {
            progress->ProgressNow = static_cast<int>(RoundHalfEven(static_cast<std::int64_t>(last - first) * i, k) + first);
            if (progress->ProgressNow >= progress->ProgressShown + 5) {
                progress->ProgressShown = progress->ProgressNow;
                progress->SetProgress(progress->ProgressNow);
            }
        }
    }
    if (auto rest = static_cast<std::size_t>(length % ln); rest > 0)
        if (Status s = piece(rest); !s) return s;
    return Status::Ok();
}

}  // namespace

Status CopyBlock(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                 std::int64_t targetPos, std::size_t bufferLen) {
    return CopyPieces(source, sourcePos, length, target, targetPos, bufferLen ? bufferLen : BufferLen(), 0, 0, nullptr);
}

Status CopyBlockProgress(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                         std::int64_t targetPos, int first, int last, Progress& progress, std::size_t bufferLen) {
    return CopyPieces(source, sourcePos, length, target, targetPos, bufferLen ? bufferLen : BufferLen(), first, last,
                      &progress);
}

namespace {

// Compares keys as blank-padded texts: a missing byte counts as a blank.
bool PaddedLess(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (ca != cb) return ca < cb;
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
    // Sort upper-cased keys once, then move the entries into place.
    struct Keyed {
        std::string key;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        std::string k = UpperBytes(entries[i].Name);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        keys.push_back({std::move(k), i});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyed& x, const Keyed& y) { return PaddedLess(x.key, y.key); });
    std::vector<ArchiveEntry> sorted;
    sorted.reserve(keys.size());
    for (auto& k : keys) sorted.push_back(std::move(entries[k.index]));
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

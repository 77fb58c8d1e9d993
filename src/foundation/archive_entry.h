#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::foundation {

// One entry of an open archive. `Name` holds the stored name's raw bytes (cut
// at its first NUL, trailing blanks removed), with "/" or "\" between folders.
// `Offset` is 0-based in the archive's data file (the ZIP family stores the
// entry's own index there instead).
struct ArchiveEntry {
    std::string Name;
    std::int64_t Size = 0;
    std::int64_t Offset = 0;
    std::int32_t DataX = 0;
    std::int32_t DataY = 0;
    // The archive marks the name as UTF-8 text (the ZIP family's flag): it is
    // shown and turned into file names as such, not through Windows-1252.
    bool Utf8 = false;
};

// The name as a driver stores it: cut at the first NUL, trailing blanks
// removed, otherwise whole however long.
std::string StoredEntryName(std::string_view raw);

// The name bytes that one directory may hold together, read from a file of
// `fileLength` bytes, for every driver whose names are not each read once
// from a place of their own: names at an offset into a shared table or the
// file, which any number of records may point at or overlap, and names
// joined to a folder named elsewhere. Every name is kept whole. A real
// archive's names are a small part of its file, which holds the data too,
// so twice the file's length (and a little room for small files) leaves
// them far inside; a directory that passes it repeats names over and over,
// and is refused as damaged before its names cost more than a small
// multiple of the file.
class NameBytes {
public:
    explicit NameBytes(std::int64_t fileLength) : left_(2 * fileLength + kSmallFileRoom) {}
    // False once the names taken so far pass what the file allows.
    bool Take(std::size_t bytes) {
        left_ -= static_cast<std::int64_t>(bytes);
        return left_ >= 0;
    }

private:
    static constexpr std::int64_t kSmallFileRoom = std::int64_t{1} << 20;
    std::int64_t left_;
};

// Orders entries [first, last) by upper-cased name, byte by byte; a name
// sorts as if padded with blanks, and equal names keep their order.
void SortEntriesByName(std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last);
inline void SortEntriesByName(std::vector<ArchiveEntry>& entries) { SortEntriesByName(entries, 0, entries.size()); }

// Orders entry numbers (indexes into `entries`) by Size (bySize) or Offset.
void QuickSortIndex(std::vector<std::size_t>& indexes, const std::vector<ArchiveEntry>& entries, bool bySize);

// Compares two names as the sorts do.
int CompareEntryNames(const std::string& a, const std::string& b);

}  // namespace cvc::foundation

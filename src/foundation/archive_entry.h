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

// The name bytes that one table may hold together, for a directory whose
// entries join folder names or share stored names, read from a file of
// `fileLength` bytes. Every name is kept whole; a directory that passes this
// repeats long names over and over (a real archive's names are a small part
// of it) and is refused as damaged before it fills the memory.
class NameBytes {
public:
    explicit NameBytes(std::int64_t fileLength) : left_(16 * fileLength + (std::int64_t{16} << 20)) {}
    // False once the names taken so far pass what the file allows.
    bool Take(std::size_t bytes) {
        left_ -= static_cast<std::int64_t>(bytes);
        return left_ >= 0;
    }

private:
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

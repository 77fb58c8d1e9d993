#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::foundation {

// One entry of an open archive. `Name` holds the stored name's raw bytes (cut
// at its first NUL, trailing blanks removed), with "/" or "\" between folders
// (only "/" where SlashOnly says so).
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
    // Only "/" separates folders: a "\" is a character of the name, as on the
    // Unix host that made a ZIP entry.
    bool SlashOnly = false;
};

// The characters that separate folders in a name.
inline std::string_view FolderSeparators(bool slashOnly) { return slashOnly ? "/" : "/\\"; }

// The last part of an entry's name, after its last separator.
inline std::string_view EntryFileName(std::string_view name, bool slashOnly) {
    const auto cut = name.find_last_of(FolderSeparators(slashOnly));
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// What an archive keeps of a file beside its bytes, where it keeps it.
struct FileStamp {
    std::optional<std::uint32_t> mode;   // the permission bits of a Unix host, as stored
    std::optional<std::int64_t> mtime;   // the last change, seconds since 1970 (UTC)
};

// The name as a driver stores it: cut at the first NUL, trailing blanks
// removed, otherwise whole however long.
std::string StoredEntryName(std::string_view raw);

// Orders entries [first, last) by upper-cased name, byte by byte; a name
// sorts as if padded with blanks, and equal names keep their order.
void SortEntriesByName(std::vector<ArchiveEntry>& entries, std::size_t first, std::size_t last);
// The working memory that sorting `count` entries by name takes.
std::size_t NameSortBytes(std::size_t count);
inline void SortEntriesByName(std::vector<ArchiveEntry>& entries) { SortEntriesByName(entries, 0, entries.size()); }

// Orders entry numbers (indexes into `entries`) by Size (bySize) or Offset.
void QuickSortIndex(std::vector<std::size_t>& indexes, const std::vector<ArchiveEntry>& entries, bool bySize);

// Compares two names as the sorts do.
int CompareEntryNames(const std::string& a, const std::string& b);

}  // namespace cvc::foundation

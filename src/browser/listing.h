#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "browser/open_archive.h"

namespace cvc::browser {

// One row of the entry list. The row carries its entry's index in the
// archive's table; commands read size and offset from the table, never back
// from the displayed text.
struct ListRow {
    std::size_t entryIndex = 0;
    std::string text;         // displayed name (UTF-8): the part after the folder
    std::string description;  // type description
    std::string iconKey;      // key of the type picture
};

// What the list shows: rows and the totals for the status panels.
struct Listing {
    std::vector<ListRow> rows;
    std::int64_t totalBytes = 0;
};

// The entries directly in `folderKey` (empty: the root folder).
Listing ShowDirectory(const OpenArchive& archive, const std::string& folderKey);

// The size and offset columns: decimal, right-aligned in 10 characters.
std::string PadNumber(std::int64_t value);

}  // namespace cvc::browser

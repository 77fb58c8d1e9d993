#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/open_archive.h"
#include "browser/type_descriptions.h"
#include "foundation/progress.h"

namespace cvc::browser {

// One row of the entry list: the entry it shows, by its index in the
// archive's table (commands read size and offset from the table, never back
// from the displayed text), and where its texts come from. The texts are made
// when the list asks for them (RowName, RowType), so that a listing holds no
// text of its own however many entries it lists.
struct ListRow {
    static constexpr std::uint32_t kNoDriverRow = UINT32_MAX;
    std::size_t entryIndex = 0;
    std::uint32_t nameStart = 0;             // the displayed name: the entry's name from here
    std::uint32_t driverRow = kNoDriverRow;  // the driver's own row that describes the entry
};

// What the list shows: rows and the totals for the status panels.
struct Listing {
    std::vector<ListRow> rows;
    std::int64_t totalBytes = 0;
};

// A row's displayed name (UTF-8): the part of its entry's name after the
// folder. Empty when the row's entry is not in `archive`.
std::string RowName(const OpenArchive& archive, const ListRow& row);
// A row's type picture key and description; `texts` keeps the description
// texts looked up for the rows of one listing.
EntryType RowType(const OpenArchive& archive, const ListRow& row, TypeTextCache& texts);

// The entries directly in `folderKey` (empty: the root folder), as a click on
// that folder's tree node lists them: from the node's first entry, with the
// separator the format's tree uses.
Listing ShowDirectory(const OpenArchive& archive, const std::string& folderKey);

// The list a driver filled while it read (its `driverRows`), in its order.
Listing DriverListing(const OpenArchive& archive);

// The size and offset columns: decimal, right-aligned in 10 characters.
std::string PadNumber(std::int64_t value);

// A listing in full: a folder, or the entries whose file part holds any of
// the search words.
struct ListRequest {
    std::string folder;                     // the folder node's key (name bytes); empty: the root
    std::optional<std::size_t> firstIndex;  // a folder node's Tag: start there, stop after the folder; none: whole table
    char separator = '\\';                  // what splits a name into folder part and file part
    std::string searchText;                 // as typed (UTF-8); not empty: search mode
    bool caseSensitive = false;             // search mode: compare the words exactly
};

Listing ShowDirectory(const OpenArchive& archive, const ListRequest& request,
                      foundation::Progress* progress = nullptr);

// The separator of a tree-node click and of the refresh button, as the
// format's row gives it.
char NodeSeparator(const OpenArchive& archive);
// The separator of a search, as the format's row gives it ("\" when unknown).
char SearchSeparator(const std::string& formatTag);

// Status texts after a listing: "12 objet(s)", "40960 octet(s)", and the
// search window's "3 objet(s) trouvé(s)!" / "Aucun objet(s) trouvé(s)!".
std::string CountPanelText(std::int64_t count);
std::string BytesPanelText(std::int64_t bytes);
std::string SearchResultText(std::int64_t count);

}  // namespace cvc::browser

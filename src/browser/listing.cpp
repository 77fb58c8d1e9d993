#include "browser/listing.h"

#include <algorithm>
#include <string_view>


#include "browser/type_descriptions.h"
#include "drivers/driver.h"
#include "drivers/format_table.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace {

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The folder order of the sorted table is case-blind, so deciding where a
// folder ends must be case-blind too, or a case variant would end it early.
bool BeginsCaseBlind(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (foundation::UpperByte(text[i]) != foundation::UpperByte(prefix[i])) return false;
    return true;
}

bool EqualCaseBlind(std::string_view a, std::string_view b) { return a.size() == b.size() && BeginsCaseBlind(a, b); }

// Blank-separated words, UTF-8 as typed; empty words (doubled or edge
// blanks) are dropped, as they would match every name.
std::vector<std::string> SearchWords(const std::string& text, bool caseSensitive) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto blank = text.find(' ', start);
        if (blank == std::string::npos) blank = text.size();
        if (blank > start) {
            std::string word = text.substr(start, blank - start);
            words.push_back(caseSensitive ? word : foundation::UpperUtf8(word));
        }
        start = blank + 1;
    }
    return words;
}

}  // namespace

std::string PadNumber(std::int64_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() >= 10) return digits;
    return std::string(10 - digits.size(), ' ') + digits;
}

char NodeSeparator(const OpenArchive& archive) {
    switch (drivers::FormatOf(archive.FormatTag).nodeListing) {
        case drivers::NodeListing::Slash: return '/';
        case drivers::NodeListing::ArchiveOwn: return archive.separator == '/' ? '/' : '\\';
        case drivers::NodeListing::Backslash: break;
    }
    return '\\';
}

char SearchSeparator(const std::string& formatTag) { return drivers::FormatOf(formatTag).searchSeparator; }

std::string CountPanelText(std::int64_t count) {
    return std::to_string(count) + " " + foundation::GetLanguageText("STAT10");
}

std::string BytesPanelText(std::int64_t bytes) {
    return std::to_string(bytes) + " " + foundation::GetLanguageText("STAT20");
}

std::string SearchResultText(std::int64_t count) {
    std::string number = count == 0 ? foundation::GetLanguageText("SCH200") : std::to_string(count);
    return number + " " + foundation::GetLanguageText("STAT10") + " " + foundation::GetLanguageText("SCH201");
}

std::string RowName(const OpenArchive& archive, const ListRow& row) {
    if (row.entryIndex >= archive.entries.size()) return {};
    const ArchiveEntry& entry = archive.entries[row.entryIndex];
    std::string_view name = TrimRight(entry.Name);
    // A driver's own rows show the whole name.
    if (row.driverRow != ListRow::kNoDriverRow) return foundation::Cp1252ToUtf8(name);
    return foundation::EntryNameText(name.substr(std::min<std::size_t>(row.nameStart, name.size())), entry.Utf8);
}

EntryType RowType(const OpenArchive& archive, const ListRow& row, TypeTextCache& texts) {
    if (row.entryIndex >= archive.entries.size()) return {};
    const ArchiveEntry& entry = archive.entries[row.entryIndex];
    if (row.driverRow != ListRow::kNoDriverRow) {
        if (!archive.driverRows || row.driverRow >= archive.driverRows->size()) return {};
        const drivers::DriverRow& driverRow = (*archive.driverRows)[row.driverRow];
        EntryType type;
        if (!driverRow.descriptionKey.empty()) type.description = texts.Text(driverRow.descriptionKey);
        type.description += driverRow.descriptionSuffix;
        type.iconKey = driverRow.iconKey;
        return type;
    }
    std::string_view name = TrimRight(entry.Name);
    return DescribeEntry(name.substr(std::min<std::size_t>(row.nameStart, name.size())), entry, archive.FormatTag,
                         texts);
}

Listing DriverListing(const OpenArchive& archive) {
    Listing listing;
    if (!archive.driverRows) return listing;
    const auto& driverRows = *archive.driverRows;
    listing.rows.reserve(driverRows.size());
    for (std::size_t k = 0; k < driverRows.size() && k < ListRow::kNoDriverRow; ++k) {
        const std::size_t index = driverRows[k].entryIndex;
        if (index >= archive.entries.size()) continue;
        listing.rows.push_back(ListRow{index, 0, static_cast<std::uint32_t>(k)});
        listing.totalBytes += archive.entries[index].Size;
    }
    return listing;
}

Listing ShowDirectory(const OpenArchive& archive, const std::string& folderKey) {
    ListRequest request;
    request.folder = folderKey;
    request.separator = NodeSeparator(archive);
    if (!folderKey.empty()) {
        if (const auto folder = drivers::FindFolder(archive, folderKey)) request.firstIndex = archive.folders[*folder].Tag;
    }
    return ShowDirectory(archive, request);
}

Listing ShowDirectory(const OpenArchive& archive, const ListRequest& request, foundation::Progress* progress) {
    foundation::NullProgress none;
    foundation::Progress& bar = progress ? *progress : none;
    Listing listing;

    const bool searching = !request.searchText.empty();
    const std::vector<std::string> words = searching ? SearchWords(request.searchText, request.caseSensitive)
                                                     : std::vector<std::string>{};
    const drivers::FormatRow& format = drivers::FormatOf(archive.FormatTag);
    const bool caseBlind = format.caseBlindFolders;
    // Only a table sorted by name keeps a folder's entries together; an
    // unsorted one is walked to its end.
    const bool wholeTable = !request.firstIndex.has_value() || !format.sortStep;
    // The root is the only node of an archive without folders: listed as its
    // node lists it, it shows every entry under its whole name, so that a
    // name holding the separator is not out of reach.
    const bool flat = archive.separator == 0 && archive.folders.empty() && !searching &&
                      request.separator == NodeSeparator(archive);
    const char sep = request.separator;
    const std::string& folder = request.folder;
    const std::size_t count = archive.entries.size();
    bool listed = false;
    drivers::ProgressSteps steps(&bar, static_cast<std::int64_t>(count), 25);

    // Room for the most rows this listing can have: pages it leaves unused
    // are never touched, and the rows are not copied as they grow.
    listing.rows.reserve(count - std::min(count, request.firstIndex.value_or(0)));
    bar.SetPhase('B');
    for (std::size_t i = request.firstIndex.value_or(0); i < count; ++i) {
        steps.Step(static_cast<std::int64_t>(i + 1));

        const ArchiveEntry& entry = archive.entries[i];
        std::string_view name = TrimRight(entry.Name);
        auto last = flat ? std::string_view::npos : name.rfind(sep);
        std::string_view folderPart = last == std::string_view::npos ? std::string_view() : name.substr(0, last);
        std::string_view filePart = last == std::string_view::npos ? name : name.substr(last + 1);

        bool match = false;
        if (searching) {
            // The words meet the name as the list shows it, so that a name
            // of any script is found by what the user sees.
            std::string shown = foundation::EntryNameText(filePart, entry.Utf8);
            const std::string haystack = request.caseSensitive ? std::move(shown) : foundation::UpperUtf8(shown);
            for (const auto& word : words)
                if (haystack.find(word) != std::string::npos) {
                    match = true;
                    break;
                }
        } else {
            match = caseBlind ? EqualCaseBlind(folderPart, folder) : folderPart == folder;
        }

        if (!match) {
            if (!wholeTable && listed && !BeginsCaseBlind(folderPart, folder)) break;
            continue;
        }

        listing.rows.push_back(ListRow{i, static_cast<std::uint32_t>(filePart.data() - name.data())});
        listing.totalBytes += entry.Size;
        listed = true;
    }
    bar.SetPhase('-');
    bar.SetProgress(100);
    return listing;
}

}  // namespace cvc::browser

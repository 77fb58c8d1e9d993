/*
 * Builds the open dialog's filters from the driver tables, anew on each call, and can flatten them
 * into one string. The fixed filters come first and the game filters follow in table order; the
 * string is made from that same list, so both forms agree.
 */
#include "browser/open_filters.h"

#include "drivers/format_table.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace {

std::string Pattern(std::string_view extension) {
    std::string p = "*.";
    for (char c : extension) p += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return p;
}

// Cuts at each ";" and keeps empty pieces: "a;b" gives two patterns, an empty text gives one empty
// pattern. The loop ends because the last piece moves start one past the size.
std::vector<std::string> SplitPatterns(std::string_view joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto semi = joined.find(';', start);
        if (semi == std::string::npos) semi = joined.size();
        out.push_back(std::string(joined.substr(start, semi - start)));
        start = semi + 1;
    }
    return out;
}

}  // namespace

std::vector<foundation::FileFilter> OpenDialogFilters() {
    const std::string compatible = foundation::GetLanguageText("ALLCMP");
    std::vector<foundation::FileFilter> filters;
    filters.push_back({foundation::GetLanguageText("ALLFIL"), {"*.*"}});
    // Every extension of the table, in two halves that part before "SNI".
    std::vector<std::string> halves[2];
    int half = 0;
    for (const auto& row : drivers::ExtensionTable()) {
        // Once set, the half stays at 1, so SNI itself opens the second list and the split follows
        // the table's row order.
        if (row.extension == "SNI") half = 1;
        halves[half].push_back(Pattern(row.extension));
    }
    filters.push_back({compatible + " (1/2) ART -> SNI", halves[0]});
    filters.push_back({compatible + " (2/2) SNI -> ZIP", halves[1]});
    for (const auto& game : drivers::GameFilters())
        filters.push_back({std::string(game.description), SplitPatterns(game.patterns)});
    return filters;
}

std::string OpenDialogFilterText() {
    std::string text;
    for (const auto& filter : OpenDialogFilters()) {
        if (!text.empty()) text += '|';
        text += filter.label + '|';
        for (std::size_t i = 0; i < filter.patterns.size(); ++i) text += (i ? ";" : "") + filter.patterns[i];
    }
    return text;
}

}  // namespace cvc::browser

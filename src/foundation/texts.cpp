/*
 * Finds the user text for a key, either in the installed language tables or in the built-in ones.
 * Installing replaces the tables and rebuilds the key lookup from them; an empty index switches
 * back to the built-in texts. Lookups then go from key to index entry to a slice of one long
 * string.
 */
#include "foundation/texts.h"

#include <string_view>
#include <unordered_map>

#include "foundation/builtin_texts.h"

namespace cvc::foundation {

namespace {

LanguageTables& Tables() {
    static LanguageTables tables;
    return tables;
}

// First-wins map from key to its index entry, rebuilt when tables change.
std::unordered_map<std::string, std::size_t>& LoadedLookup() {
    static std::unordered_map<std::string, std::size_t> lookup;
    return lookup;
}

// Built once, on first use. The views point at the keys of the built-in table, and the first of
// two equal keys wins.
const std::unordered_map<std::string_view, const char*>& BuiltinLookup() {
    static const auto lookup = [] {
        std::unordered_map<std::string_view, const char*> m;
        for (std::size_t i = 0; i < kBuiltinTextCount; ++i) m.emplace(kBuiltinTexts[i].key, kBuiltinTexts[i].text);
        return m;
    }();
    return lookup;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool AllBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::string GetBuiltinText(const std::string& key) {
    auto it = BuiltinLookup().find(key);
    return it == BuiltinLookup().end() ? std::string() : std::string(it->second);
}

// The lookup holds positions in the index, so it must be rebuilt whenever the tables change. Keys
// lose their trailing blanks here, so callers pass them without padding. References from
// CurrentLanguageTables show the new content afterwards.
void InstallLanguageTables(LanguageTables tables) {
    Tables() = std::move(tables);
    auto& lookup = LoadedLookup();
    lookup.clear();
    const auto& index = Tables().LanguageIndex;
    for (std::size_t i = 0; i < index.size(); ++i) lookup.emplace(TrimRight(index[i].Key), i);
}

void ClearLanguageTables() { InstallLanguageTables(LanguageTables{}); }

std::size_t LanguageCount() { return Tables().LanguageIndex.size(); }

const LanguageTables& CurrentLanguageTables() { return Tables(); }

std::string GetLanguageText(const std::string& key) {
    std::string text;
    const auto& tables = Tables();
    if (tables.LanguageIndex.empty()) {
        text = GetBuiltinText(key);
    } else {
        auto it = LoadedLookup().find(key);
        // A file made before a key was added lacks it: the built-in text is
        // still readable where "--Undefined--" is not. A key of the first
        // list that the file lacks stays undefined.
        if (it == LoadedLookup().end() && !InFirstKeyList(key)) {
            text = GetBuiltinText(key);
            return AllBlank(text) ? "--Undefined--" : text;
        }
        if (it != LoadedLookup().end()) {
            const auto& e = tables.LanguageIndex[it->second];
            const auto& block = tables.LNGString;
            // Pos counts from 1: Pos 3 and Len 4 take "cdef" from "abcdefgh". A length past the
            // end is cut there by substr; an entry that fails these checks leaves the text empty
            // and ends as "--Undefined--".
            if (e.Pos >= 1 && e.Len >= 0 && static_cast<std::size_t>(e.Pos) <= block.size())
                text = block.substr(static_cast<std::size_t>(e.Pos - 1), static_cast<std::size_t>(e.Len));
        }
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only texts from the loaded file get here. A "%" without a following "n" is copied as
            // it is.
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'n') {
                out += "\r\n";
                ++i;
            } else {
                out += text[i];
            }
        }
        text = std::move(out);
    }
    if (AllBlank(text)) return "--Undefined--";
    return text;
}

}  // namespace cvc::foundation

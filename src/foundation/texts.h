#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::foundation {

// One index entry of a loaded language file.
struct LanguageIndexEntry {
    std::string Key;        // up to 6 characters, trailing blanks removed on lookup
    std::int64_t Pos = 0;   // 1-based position in LNGString
    std::int64_t Len = 0;
};

// The tables of a loaded language. An empty index means the built-in texts apply.
struct LanguageTables {
    std::vector<LanguageIndexEntry> LanguageIndex;
    std::string LNGString;
};

// The user text of a key: from the loaded language (with "%n" turned into a
// line break) or the built-in French text; "--Undefined--" when there is none.
// A loaded language that lacks a key added after the first key list gives
// that key's built-in text.
std::string GetLanguageText(const std::string& key);
// The built-in French text of a key; empty for a key not in the table.
std::string GetBuiltinText(const std::string& key);

// Swaps in a whole new set of tables (the language loader builds them aside
// first), or returns to the built-in texts.
void InstallLanguageTables(LanguageTables tables);
void ClearLanguageTables();
std::size_t LanguageCount();
const LanguageTables& CurrentLanguageTables();


}  // namespace cvc::foundation

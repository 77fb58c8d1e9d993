#pragma once
// The language choice without the window: the usable language files of the
// data folders, the item of the stored language, and applying a choice.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace cvc::settings_ui {

// Item 0 of every language list: the built-in French texts, stored as "*".
inline constexpr const char* kBuiltinLanguageItem = "Français (French)";
inline constexpr const char* kBuiltinLanguageValue = "*";

struct LanguageChoice {
    std::string fileName;  // as the folder gives it, stored in StartUp\Language
    std::filesystem::path path;
    std::string name;  // what the list shows
    std::string author;
    std::string address;
};

// The usable "*.lng" files of `folders`, each folder in name order; a name
// met again in a later folder (without regard to case) is left out, so the
// user's copy hides the shipped one.
std::vector<LanguageChoice> ListLanguageFiles(const std::vector<std::filesystem::path>& folders);
// The user data folder (made when missing), then the shipped one.
std::vector<LanguageChoice> ListLanguageFiles();

// The list item of a stored language: k for the k-th file whose name equals
// it without regard to case, 0 (the built-in texts) when none does.
std::size_t LanguageItemOf(const std::vector<LanguageChoice>& files, const std::string& stored);

// What the author and address labels show for a choice.
struct LanguageCredit {
    std::string author;
    std::string address;
};
LanguageCredit BuiltinLanguageCredit();

// Makes list item `item` the language: stores it, unloads the texts and, for
// a file, loads it (a file that fails leaves the built-in texts in force).
// Returns the credit to show; the caller sets the windows' texts again.
LanguageCredit ApplyLanguage(const std::vector<LanguageChoice>& files, std::size_t item);

}  // namespace cvc::settings_ui

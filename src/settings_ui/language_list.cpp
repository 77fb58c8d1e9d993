/*
 * Finds the usable language files, maps the stored name to a list item and puts a chosen item in
 * force. Items count from 1 over the vector, since item 0 stands for the built-in texts.
 * LanguageItemOf and ApplyLanguage therefore need the same vector, in the same order, that filled
 * the list.
 */
#include "settings_ui/language_list.h"

#include <algorithm>
#include <set>

#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/web_addresses.h"

namespace cvc::settings_ui {

std::vector<LanguageChoice> ListLanguageFiles(const std::vector<std::filesystem::path>& folders) {
    std::vector<LanguageChoice> files;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        // The error code forms do not throw: a folder that is missing or cannot be read just adds
        // no files.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError) && foundation::UpperBytes(it->path().extension().string()) == ".LNG")
                found.push_back(it->path());
        }
        // A directory is walked in no set order, so the sort is what makes the list stable.
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            LanguageChoice choice;
            choice.fileName = path.filename().string();
            // The name is noted before the grade is checked, so an unusable file also hides its
            // namesake in a later folder.
            if (!seen.insert(foundation::UpperBytes(choice.fileName)).second) continue;
            if (!foundation::IsUsableLanguageGrade(foundation::CheckLanguageFile(path))) continue;
            choice.path = path;
            foundation::GetLanguageInfo(path, choice.name, choice.author, choice.address);
            files.push_back(std::move(choice));
        }
    }
    return files;
}

std::vector<LanguageChoice> ListLanguageFiles() {
    std::error_code ec;
    std::filesystem::create_directories(foundation::UserDataDir(), ec);
    return ListLanguageFiles({foundation::UserDataDir(), foundation::ShippedDataDir()});
}

std::size_t LanguageItemOf(const std::vector<LanguageChoice>& files, const std::string& stored) {
    const std::string wanted = foundation::UpperBytes(stored);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (foundation::UpperBytes(files[i].fileName) == wanted) return i + 1;
    return 0;
}

LanguageCredit BuiltinLanguageCredit() {
    return {"Corvid Software (Langue par defaut)", foundation::kProgramWebPage};
}

LanguageCredit ApplyLanguage(const std::vector<LanguageChoice>& files, std::size_t item) {
    namespace settings = foundation::settings;
    if (item == 0 || item > files.size()) {
        foundation::UnloadLanguage();
        settings::Language.Write(kBuiltinLanguageValue);
        return BuiltinLanguageCredit();
    }
    const LanguageChoice& choice = files[item - 1];
    // Stored before the loading, so the choice stays stored even when the file then fails to load.
    settings::Language.Write(choice.fileName);
    LanguageCredit credit;
    std::string name;
    foundation::GetLanguageInfo(choice.path, name, credit.author, credit.address);
    foundation::UnloadLanguage();
    foundation::LoadLanguageFile(choice.path);
    return credit;
}

}  // namespace cvc::settings_ui

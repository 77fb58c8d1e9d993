#include "console/commands.h"
#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/language_file.h"
#include "foundation/options.h"

namespace cvc::console {

// The window asks what to do with a language file made for another version;
// here nobody can answer, and the English file serves instead.
void UseChosenLanguage() {
    const std::string language = foundation::settings::Language.Text();
    if (language == "*") return;
    const auto keyBase = foundation::FindDataFile("common.lkb");
    if (!keyBase || !foundation::LoadLanguageKeyBase(*keyBase).ok() || foundation::KeyBaseCount() <= 0) return;
    if (!language.empty()) {
        if (const auto file = foundation::FindDataFile(language);
            file && foundation::IsUsableLanguageGrade(foundation::CheckLanguageFile(*file)) &&
            foundation::LoadLanguageFile(*file) == 0)
            return;
    }
    if (const auto english = foundation::FindDataFile("english.lng")) foundation::LoadLanguageFile(*english);
}

}  // namespace cvc::console

/*
 * Small, stateless checks on typed names: trimming, spotting the two folder names, and listing
 * what Windows-1252 lacks.
 */
#include "foundation/typed_name.h"

#include <cstdio>

#include "foundation/code_page.h"

namespace cvc::foundation {

std::string TrimTypedName(std::string_view typed) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const auto first = typed.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // A non-blank exists by now, so the second search succeeds. For " a b " the ends are 1 and 3,
    // giving three characters.
    return std::string(typed.substr(first, typed.find_last_not_of(kBlanks) - first + 1));
}

bool NamesNoFile(std::string_view part) { return part == "." || part == ".."; }

std::string UnstorableCharacters(std::string_view name) {
    std::string listed;
    for (char32_t code : Cp1252Missing(name)) {
        if (!listed.empty()) listed += ", ";
        AppendUtf8(listed, code);
        char hex[16];
        std::snprintf(hex, sizeof hex, " (U+%04X)", static_cast<unsigned>(code));
        listed += hex;
    }
    return listed;
}

}  // namespace cvc::foundation

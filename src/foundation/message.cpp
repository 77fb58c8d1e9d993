#include <string_view>

#include "foundation/common.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"

namespace cvc::foundation {

namespace {

// The core words a failure in English: an opening of ours ("cannot write"),
// then the path and what the system said. The opening is shown in the user's
// language; the system's own words stay as the system gave them.
struct OwnOpening {
    std::string_view english;
    const char* key;
};
// Longer openings first, so that "cannot write the include file " is not
// taken for "cannot write ".
constexpr OwnOpening kOwnOpenings[] = {
    {"cannot create a file in ", "WHY001"},       {"cannot write the include file ", "WHY002"},
    {"cannot read the template ", "WHY003"},      {"cannot follow the link ", "WHY004"},
    {"cannot set the permissions of ", "WHY005"}, {"cannot read the attributes of ", "WHY022"},
    {"cannot copy the access list of ", "WHY023"}, {"cannot copy the attributes of ", "WHY024"},
    {"cannot set the access list of ", "WHY025"}, {"cannot write ", "WHY006"},
    {"cannot read ", "WHY007"},                   {"cannot replace ", "WHY008"},
    {"cannot create ", "WHY009"},                 {"cannot lock ", "WHY010"},
    {"cannot open ", "WHY011"},                   {"cannot remove ", "WHY012"},
    // What stands in an extraction's way, after the path it names.
    {"a file written earlier in this run has that name", "WHY013"},
    {"a folder of that name is in the way", "WHY014"},
    {"a symbolic link is in the way", "WHY015"},
    {"a file is in the way", "WHY016"},
    {"not a plain folder name", "WHY017"},
    {"not a plain file name", "WHY018"},
    {"is a folder", "WHY019"},
    {"not a regular file", "WHY020"},
    {"the file is write-protected", "WHY021"},
};

}  // namespace

// An opening stands at the start of a line or after ": " (a location such as
// "Module:Command-: ", or an outer failure that names the inner one).
std::string InUserLanguage(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const bool opens = i == 0 || text[i - 1] == '\n' || (i >= 2 && text.substr(i - 2, 2) == ": ");
        const OwnOpening* found = nullptr;
        if (opens) {
            for (const auto& opening : kOwnOpenings) {
                if (text.substr(i).starts_with(opening.english)) {
                    found = &opening;
                    break;
                }
            }
        }
        if (found) {
            out += GetLanguageText(found->key);
            if (found->english.ends_with(' ')) out += ' ';
            i += found->english.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string MessageText(const Message& message) {
    std::string text = message.text.empty() ? GetLanguageText(message.key) : message.text;
    if (!message.detail.empty()) {
        // A text that ends in ":" introduces the detail, which completes it
        // ("...ceci:ART-10001"); any other detail that brings no line break of
        // its own starts a line, so that it is not glued to a sentence.
        const bool ownLine = message.detail.front() == '\r' || message.detail.front() == '\n';
        const auto last = text.find_last_not_of(' ');
        const bool introduced = last != std::string::npos && text[last] == ':';
        if (!ownLine && !introduced) text += "\r\n";
        text += InUserLanguage(message.detail);
    }
    if (!message.path.empty()) text += "\r\n\r\n" + message.path;
    if (!message.reason.empty())
        text += "\r\n\r\n" + GetLanguageText("ERRWHY") + "\r\n" + InUserLanguage(message.reason);
    return text;
}

std::string MessageItems(const Message& message) {
    std::string text;
    for (const auto& item : message.items) {
        if (!text.empty()) text += "\r\n";
        text += InUserLanguage(item);
    }
    return text;
}

std::string MessageTitle(const Message& message) {
    if (!message.title.empty()) return message.title;
    return "Corvid Cratemax v" + GetVersion() + " - " + GetLanguageText("ERR000");
}

}  // namespace cvc::foundation

#include "foundation/common.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"

namespace cvc::foundation {

std::string MessageText(const Message& message) {
    std::string text = message.text.empty() ? GetLanguageText(message.key) : message.text;
    if (!message.detail.empty()) text += message.detail;
    if (!message.path.empty()) text += "\r\n\r\n" + message.path;
    if (!message.reason.empty()) text += "\r\n\r\n" + GetLanguageText("ERRWHY") + "\r\n" + message.reason;
    return text;
}

std::string MessageItems(const Message& message) {
    std::string text;
    for (const auto& item : message.items) {
        if (!text.empty()) text += "\r\n";
        text += item;
    }
    return text;
}

std::string MessageTitle(const Message& message) {
    if (!message.title.empty()) return message.title;
    return "Corvid Cratemax v" + GetVersion() + " - " + GetLanguageText("ERR000");
}

}  // namespace cvc::foundation

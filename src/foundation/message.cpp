#include "foundation/common.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"

namespace cvc::foundation {

std::string MessageText(const Message& message) {
    std::string text = message.text.empty() ? GetLanguageText(message.key) : message.text;
    if (!message.detail.empty()) text += message.detail;
    if (!message.path.empty()) text += "\r\n\r\n" + message.path;
    return text;
}

std::string MessageTitle(const Message& message) {
    if (!message.title.empty()) return message.title;
    return "Corvid Cratemax v" + GetVersion() + " - " + GetLanguageText("ERR000");
}

}  // namespace cvc::foundation

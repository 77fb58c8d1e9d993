#include "export/entry_choice.h"

#include <algorithm>

#include "foundation/code_page.h"
#include "foundation/common.h"

namespace cvc::exporting {

NameParts SplitEntryName(const std::string& name) {
    char separator = 0;
    if (name.find('\\') != std::string::npos) separator = '\\';
    else if (name.find('/') != std::string::npos) separator = '/';
    if (!separator) return {"", "", name};
    const auto last = name.rfind(separator);
    return {name.substr(0, last), name.substr(0, last + 1), name.substr(last + 1)};
}

bool InFolder(const std::string& entryFolder, const std::string& key, bool subFolders) {
    const std::string folder = foundation::UpperBytes(entryFolder);
    const std::string wanted = foundation::UpperBytes(key);
    if (subFolders) return folder.compare(0, wanted.size(), wanted) == 0;
    return folder == wanted;
}

std::optional<std::vector<std::size_t>> ChooseEntries(const std::vector<ArchiveEntry>& entries,
                                                      const EntryChoice& choice) {
    std::vector<std::size_t> chosen;
    switch (choice.mode) {
    case ListMode::All:
        chosen.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) chosen[i] = i;
        break;
    case ListMode::Folder:
        if (!choice.folderKey) return std::nullopt;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (InFolder(SplitEntryName(entries[i].Name).folder, *choice.folderKey, choice.subFolders))
                chosen.push_back(i);
        break;
    case ListMode::Selection:
        for (std::size_t index : choice.selected) {
            if (index >= entries.size()) return std::nullopt;
            chosen.push_back(index);
        }
        break;
    }
    return chosen;
}

std::string DisplayName(const std::string& storedName) {
    std::string text = foundation::Cp1252ToUtf8(storedName);
    if (std::none_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b < 0x20 || b == 0x7F || b == 0xC2;
        }))
        return text;
    // The entry list draws a control character as a box of its own; a list
    // file shows the same mark where a terminal would obey the raw byte.
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20) {
            shown += "\xE2\x90";
            shown += static_cast<char>(0x80 + b);  // U+2400 + b, the control's picture
        } else if (b == 0x7F) {
            shown += "\xE2\x90\xA1";  // U+2421
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            shown += "\xEF\xBF\xBD";  // a C1 control (an undefined byte): U+FFFD
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::size_t CharacterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace cvc::exporting

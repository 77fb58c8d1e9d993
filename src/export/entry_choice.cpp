#include "export/entry_choice.h"

#include <locale.h>
#include <wchar.h>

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

namespace {

// The code point at `at` and its length; a length of 0 for a byte that
// starts no well-formed sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The entry list draws a C0 control as a box of its own; a list shows the
// control's picture where a terminal would obey the raw byte. C1 controls
// (undefined Windows-1252 bytes among them), line and paragraph separators
// and the direction overrides and isolates have no picture: U+FFFD.
void AppendShown(std::string& out, char32_t cp) {
    if (cp < 0x20) foundation::AppendUtf8(out, 0x2400 + cp);
    else if (cp == 0x7F) foundation::AppendUtf8(out, 0x2421);
    else if ((cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
             (cp >= 0x2066 && cp <= 0x2069))
        out += kReplacement;
    else foundation::AppendUtf8(out, cp);
}

std::string Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        AppendShown(out, cp);
        i += len;
    }
    return out;
}

// Character widths as the C library's UTF-8 locale knows them, whatever
// locale the program runs in.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string DisplayName(const std::string& storedName, bool utf8) {
    return Shown(foundation::EntryNameText(storedName, utf8));
}

std::string DisplayText(std::string_view text) { return Shown(text); }

std::size_t DisplayWidth(std::string_view utf8) {
    const locale_t locale = Utf8Locale();
    const locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(nullptr);
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        std::size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) len = 1;
        // A character the table does not know (one newer than it) takes a column.
        const int columns = locale ? wcwidth(static_cast<wchar_t>(cp)) : 1;
        width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
        i += len;
    }
    if (locale) uselocale(previous);
    return width;
}

}  // namespace cvc::exporting

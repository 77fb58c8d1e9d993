/*
 * Finds, in a text the program shows, lines that belong to the language not in use. ForeignTexts
 * pairs the built-in table with the English file by key and asks LanguageCount() which side is
 * foreign, so a check of English mode needs a loaded EnglishLanguage alive around it. The English
 * side comes from a separate read of the file, kept for the whole run.
 */
#include "testkit/language_check.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "foundation/builtin_texts.h"
#include "foundation/language_file.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

namespace {

std::filesystem::path EnglishFile() {
    const char* binary = std::getenv("CVC_BINARY_DIR");
    return std::filesystem::path(binary ? binary : ".") / "data" / "english.lng";
}

// Key to text of the shipped English file, read once.
const std::map<std::string, std::string>& EnglishTexts() {
    static const std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> m;
        auto tables = foundation::ReadLanguageTables(ReadFileBytes(EnglishFile()));
        if (!tables) return m;
        for (const auto& e : tables->LanguageIndex) {
            // Trailing blanks are cut from the key before the lookup by built-in key; a key of
            // blanks alone becomes empty, since npos + 1 is 0.
            std::string key = e.Key.substr(0, e.Key.find_last_not_of(' ') + 1);
            // Pos counts from 1, so Pos 1 is index 0 of LNGString. Of two equal keys emplace keeps
            // the first.
            m.emplace(key, tables->LNGString.substr(static_cast<std::size_t>(e.Pos - 1), static_cast<std::size_t>(e.Len)));
        }
        return m;
    }();
    return texts;
}

// Short texts ("Ok", "Source", "Type:") are words both languages use.
constexpr std::size_t kShortest = 8;

}  // namespace

EnglishLanguage::EnglishLanguage() { loaded_ = foundation::LoadLanguageFile(EnglishFile()) == 0; }

EnglishLanguage::~EnglishLanguage() { foundation::UnloadLanguage(); }

std::vector<std::string> ForeignTexts(const std::string& shown) {
    const bool english = foundation::LanguageCount() != 0;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < foundation::kBuiltinTextCount; ++i) {
        const std::string french = foundation::kBuiltinTexts[i].text;
        const auto it = EnglishTexts().find(foundation::kBuiltinTexts[i].key);
        // A key with no English text, or with the same text in both languages, cannot tell them
        // apart.
        if (it == EnglishTexts().end() || it->second == french) continue;
        // A line of a text of several lines is a text of its own.
        const std::string& other = english ? french : it->second;
        std::size_t start = 0;
        while (start < other.size()) {
            // The two tables mark a line break differently, but both marks are two characters
            // long, hence `end + 2` below. After the last line that step passes the end of the
            // text and stops the loop.
            std::size_t end = other.find(english ? "\r\n" : "%n", start);
            if (end == std::string::npos) end = other.size();
            const std::string line = other.substr(start, end - start);
            if (line.size() >= kShortest && shown.find(line) != std::string::npos) found.push_back(line);
            start = end + 2;
        }
    }
    return found;
}

}  // namespace cvc::testkit

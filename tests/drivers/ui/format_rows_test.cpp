#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "browser/ui/image_lists.h"
#include "drivers/format_table.h"
#include "foundation/builtin_texts.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;

namespace {

std::set<std::string> BuiltinKeys() {
    std::set<std::string> keys;
    for (std::size_t i = 0; i < cvc::foundation::kBuiltinTextCount; ++i) keys.insert(cvc::foundation::kBuiltinTexts[i].key);
    return keys;
}

// The keys of the English source: "KEY=text" lines.
std::set<std::string> EnglishKeys() {
    const char* source = std::getenv("CVC_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    std::set<std::string> keys;
    if (!source) return keys;
    const std::string text = cvc::testkit::ReadFileBytes(std::filesystem::path(source) / "data/lang/english.ls");
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (auto eq = line.find('='); eq != std::string::npos && line[0] != '#') keys.insert(line.substr(0, eq));
        start = end + 1;
    }
    return keys;
}

}  // namespace

// What a new row needs besides its driver: a root picture the tree knows
// (an unknown key would fall back to "none"), refusal texts in both
// languages (a missing one would show "--Undefined--"), and a place of its
// own in the association repair.
TEST(FormatRows, EveryRowsKeysAreKnown) {
    const QStringList icons = cvc::browser::IndexImageKeys();
    const std::map<std::string, std::set<std::string>> languages = {{"built-in French", BuiltinKeys()},
                                                                     {"english.ls", EnglishKeys()}};
    for (const auto& row : FormatTable()) {
        SCOPED_TRACE(std::string(row.tag));
        EXPECT_TRUE(icons.contains(QString::fromUtf8(row.rootIconKey.data(), static_cast<qsizetype>(row.rootIconKey.size()))))
            << row.rootIconKey;
        for (const std::string_view key : {row.messageKey, row.damagedKey}) {
            if (key.empty()) continue;
            for (const auto& [language, keys] : languages) EXPECT_TRUE(keys.count(std::string(key))) << key << " in " << language;
        }
    }

    std::map<int, std::string_view> ranks;
    for (const auto& ext : ExtensionTable()) {
        if (ext.associationRank == 0) continue;
        auto [at, fresh] = ranks.emplace(ext.associationRank, ext.extension);
        EXPECT_TRUE(fresh) << "rank " << ext.associationRank << ": " << at->second << " and " << ext.extension;
    }
}

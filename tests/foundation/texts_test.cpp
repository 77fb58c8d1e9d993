#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "foundation/builtin_texts.h"
#include "foundation/texts.h"

using namespace cvc::foundation;

namespace {

// Installs a language made of (key, text) pairs laid end to end.
void Load(const std::vector<std::pair<std::string, std::string>>& texts) {
    LanguageTables t;
    for (const auto& [key, text] : texts) {
        t.LanguageIndex.push_back({key, static_cast<std::int64_t>(t.LNGString.size()) + 1,
                                  static_cast<std::int64_t>(text.size())});
        t.LNGString += text;
    }
    InstallLanguageTables(std::move(t));
}

struct Unload {
    ~Unload() { ClearLanguageTables(); }
};

}  // namespace

TEST(BuiltinTexts, TableShape) {
    std::set<std::string> keys;
    for (std::size_t i = 0; i < kBuiltinTextCount; ++i) {
        const std::string k = kBuiltinTexts[i].key;
        EXPECT_TRUE(keys.insert(k).second) << "twice: " << k;
        EXPECT_TRUE(k.size() >= 4 && k.size() <= 6) << k;
        EXPECT_FALSE(std::string(kBuiltinTexts[i].text).empty()) << k;
    }
}

TEST(BuiltinTexts, Lookup) {
    EXPECT_EQ(GetLanguageText("ERR201"), "Le fichier n'existe pas.");
    EXPECT_EQ(GetLanguageText("STAT30"), "Aucun");
    EXPECT_EQ(GetLanguageText("XYZ123"), "--Undefined--");
    EXPECT_EQ(GetLanguageText("err201"), "--Undefined--");
    EXPECT_EQ(GetLanguageText("ERR804"),
              "Ce fichier a été créé avec une version supérieure de Corvid Cratemax.\r\n"
              "Quelques types de fichiers seront peut être non-identifiable.\r\n\r\n"
              "Vous devriez mettre a jour votre version de Corvid Cratemax.");
    EXPECT_EQ(GetLanguageText("MNU3S1"), "A Propos de ");
    EXPECT_EQ(GetBuiltinText("CRE907"), "");
    EXPECT_EQ(GetLanguageText("MNU3S2"), "Recherche une nouvelle version..");
    // This program runs on Linux: the temporary-folder tooltip names no other system.
    EXPECT_EQ(GetLanguageText("OPT121").find("Windows"), std::string::npos);
    // Nor do the association and default-program texts: they speak of the
    // file manager and of programs, as the English file does.
    for (const char* key : {"OPC133", "OPC201", "OPC206"}) {
        std::string text = GetLanguageText(key);
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(text.find("windows"), std::string::npos) << key << ": " << text;
        EXPECT_EQ(text.find("explorateur"), std::string::npos) << key << ": " << text;
    }
    EXPECT_NE(GetLanguageText("OPC201").find("gestionnaire de fichiers"), std::string::npos);
    EXPECT_EQ(GetLanguageText("OPC206"), "Ajouter au menu 'Ouvrir avec...' du gestionnaire de fichiers");
    EXPECT_EQ(GetLanguageText("OPC133"), "Programmes (*.EXE)");
}

TEST(LoadedTexts, LookupRules) {
    Unload unload;
    Load({{"VPVF  ", "Vue"},
          {"L1", "Ligne 1%nLigne 2"},
          {"L2", "%n%n"},
          {"L3", "%%n"},
          {"L4", "%n"},
          {"BLANK", "   "},
          {"LEAD", "  x"},
          {"DUP", "first"},
          {"DUP", "second"}});
    EXPECT_EQ(GetLanguageText("VPVF"), "Vue");
    EXPECT_EQ(GetLanguageText("VPVF "), "--Undefined--");
    EXPECT_EQ(GetLanguageText("L1"), "Ligne 1\r\nLigne 2");
    EXPECT_EQ(GetLanguageText("L2"), "\r\n\r\n");
    EXPECT_EQ(GetLanguageText("L3"), "%\r\n");
    EXPECT_EQ(GetLanguageText("L4"), "\r\n");
    EXPECT_EQ(GetLanguageText("BLANK"), "--Undefined--");
    EXPECT_EQ(GetLanguageText("LEAD"), "  x");
    EXPECT_EQ(GetLanguageText("DUP"), "first");
    // No fall-back to the built-in texts for a key of the first list.
    EXPECT_EQ(GetLanguageText("ERR201"), "--Undefined--");
}

// A file made from the first key list lacks the keys added since: they show
// their built-in text, while a missing first-list key stays undefined.
TEST(LoadedTexts, KeysAddedSinceTheFirstListFallBackToTheBuiltInText) {
    Unload unload;
    EXPECT_EQ(FirstKeyListSize(), 767u);
    std::set<std::string> table;
    for (std::size_t i = 0; i < kBuiltinTextCount; ++i) table.insert(kBuiltinTexts[i].key);
    std::size_t added = 0;
    for (const auto& key : table) added += InFirstKeyList(key) ? 0 : 1;
    EXPECT_EQ(table.size() - added, 767u) << "every first-list key has a built-in text";

    Load({{"DIRC02", "OK"}, {"ERRWHY", "  "}});
    const struct {
        const char* key;
        std::string text;
    } cases[] = {
        {"DIRC03", GetBuiltinText("DIRC03")},  // added, lacking: built-in
        {"ERRNAR", GetBuiltinText("ERRNAR")},
        {"DIRC02", "OK"},                      // present: the file's text
        {"DIRC01", "--Undefined--"},           // first list, lacking
        {"ERRWHY", "--Undefined--"},           // present but blank: not lacking
        {"XYZ123", "--Undefined--"},           // known nowhere
    };
    for (const auto& c : cases) EXPECT_EQ(GetLanguageText(c.key), c.text) << c.key;
    EXPECT_NE(GetLanguageText("DIRC03"), "--Undefined--");
}

TEST(LoadedTexts, BadPositions) {
    Unload unload;
    LanguageTables t;
    t.LNGString = "abcdef";
    t.LanguageIndex = {{"PAST", 7, 3}, {"LONG", 5, 10}, {"ZERO", 0, 2}, {"NEG", 1, -1}};
    InstallLanguageTables(std::move(t));
    EXPECT_EQ(GetLanguageText("PAST"), "--Undefined--");
    EXPECT_EQ(GetLanguageText("LONG"), "ef");
    EXPECT_EQ(GetLanguageText("ZERO"), "--Undefined--");
    EXPECT_EQ(GetLanguageText("NEG"), "--Undefined--");
    ClearLanguageTables();
    EXPECT_EQ(GetLanguageText("ERR201"), "Le fichier n'existe pas.");
}

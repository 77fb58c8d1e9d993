#include <cstdlib>
#include <filesystem>

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_translations.h"

namespace cvc::foundation {
namespace {

QString QtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }
// What the file dialogs' "Type" column says of a folder.
QString FolderKind() { return QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())); }

// Any loaded language: one text is enough for the program to leave its
// built-in French.
void LoadSomeLanguage() {
    LanguageTables tables;
    tables.LanguageIndex.push_back({"ERR000", 1, 5});
    tables.LNGString = "Error";
    InstallLanguageTables(tables);
}

struct QtTranslations : ::testing::Test {
    void TearDown() override {
        ClearLanguageTables();
        settings::Language.Write("");
        ApplyQtTranslations();
    }
};

TEST_F(QtTranslations, QtDialogsSpeakTheLanguageOfTheProgramsTexts) {
    ClearLanguageTables();
    EXPECT_EQ(QtLanguageCode(), "fr");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Annuler");
    EXPECT_EQ(FolderKind(), "Dossier");

    // A language file's language, by the file's name when its header names none.
    struct Case {
        const char* stored;
        const char* code;
    };
    const Case cases[] = {{"deutsch.lng", "de"}, {"French.lng", "fr"}, {"klingon.lng", ""}};
    LoadSomeLanguage();
    for (const Case& c : cases) {
        settings::Language.Write(c.stored);
        EXPECT_EQ(QtLanguageCode(), c.code) << c.stored;
    }
    settings::Language.Write("klingon.lng");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Cancel");  // no translation: Qt's own English
    EXPECT_EQ(FolderKind(), "Folder");
    settings::Language.Write("deutsch.lng");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Abbrechen");
}

TEST_F(QtTranslations, TheShippedEnglishFileNamesEnglish) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    if (!bin || !std::filesystem::exists(std::filesystem::path(bin) / "data" / "english.lng"))
        GTEST_SKIP() << "the English file is not built";
    ASSERT_EQ(LoadLanguageFile(std::filesystem::path(bin) / "data" / "english.lng"), 0);
    settings::Language.Write("english.lng");
    EXPECT_EQ(QtLanguageCode(), "en");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Cancel");
}

}  // namespace
}  // namespace cvc::foundation

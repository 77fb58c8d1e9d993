#include "foundation/ui/qt_translations.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "foundation/data_dirs.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::foundation {

namespace {

// A language by its English or its own name ("French", "français").
QString CodeOfLanguageName(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return {};
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        const QLocale locale(language);
        if (locale.language() != language) continue;  // no locale data for it
        if (QLocale::languageToString(language).compare(wanted, Qt::CaseInsensitive) == 0 ||
            locale.nativeLanguageName().compare(wanted, Qt::CaseInsensitive) == 0)
            return locale.name().section(QLatin1Char('_'), 0, 0);
    }
    return {};
}

// Debian's French translation of Qt lacks the words with which the file
// dialogs name the kind of a folder or drive in their "Type" column: without
// these the French dialogs would list "Folder" among French texts.
class FrenchFileKinds : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !source) return {};
        static const std::pair<const char*, const char*> kKinds[] = {
            {"Folder", "Dossier"}, {"Drive", "Lecteur"}, {"Shortcut", "Raccourci"}, {"Alias", "Alias"}};
        for (const auto& [english, french] : kKinds)
            if (qstrcmp(source, english) == 0) return QString::fromUtf8(french);
        return {};
    }
};

struct Installed {
    QString code;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QTranslator> fileKinds;
};

Installed& Current() {
    static Installed installed;
    return installed;
}

}  // namespace

QString QtLanguageCode() {
    if (LanguageCount() == 0) return QStringLiteral("fr");
    const std::string stored = settings::Language.Text();
    if (auto file = FindDataFile(stored)) {
        std::string name, author, address;
        if (GetLanguageInfo(*file, name, author, address)) {
            const QString code = CodeOfLanguageName(QText(name));
            if (!code.isEmpty()) return code;
        }
    }
    return CodeOfLanguageName(QPath(std::filesystem::path(stored).stem()));
}

namespace {

QLocale LocaleOfLanguage(const QString& code) {
    const QLocale system = QLocale::system();
    if (code.isEmpty()) return system;
    const QLocale language(code);
    return system.language() == language.language() ? system : language;
}

}  // namespace

QLocale LanguageLocale() { return LocaleOfLanguage(QtLanguageCode()); }

void ApplyQtTranslations() {
    if (QCoreApplication::instance()) ApplyQtTranslations(QtLanguageCode());
}

void ApplyQtTranslations(const QString& code) {
    if (!QCoreApplication::instance()) return;
    // What Qt writes by the default locale (the kinds of files in the file
    // dialogs, numbers and dates in its widgets) follows the language too.
    QLocale::setDefault(LocaleOfLanguage(code));
    Installed& current = Current();
    if (current.translator && current.code == code) return;
    if (current.translator) QCoreApplication::removeTranslator(current.translator.get());
    if (current.fileKinds) QCoreApplication::removeTranslator(current.fileKinds.get());
    current.translator.reset();
    current.fileKinds.reset();
    current.code = code;
    if (code.isEmpty()) return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + code, folder) &&
        !translator->load(QStringLiteral("qt_") + code, folder))
        return;
    QCoreApplication::installTranslator(translator.get());
    current.translator = std::move(translator);
    if (code == QLatin1String("fr")) {
        current.fileKinds = std::make_unique<FrenchFileKinds>();
        QCoreApplication::installTranslator(current.fileKinds.get());
    }
}

}  // namespace cvc::foundation

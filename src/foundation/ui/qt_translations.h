#pragma once
#include <QLocale>
#include <QString>

namespace cvc::foundation {

// The language of the program's texts as a language code for Qt: "fr" with
// the built-in texts; with a language file loaded, the code of the language
// its name or file name gives ("English", "Deutsch", "english.lng"); empty
// when neither names a language.
QString QtLanguageCode();

// Dates and numbers written for the user follow the language of the
// program's texts: the system's locale when it speaks that language (its
// region's formats), else the language's usual locale; the system's when the
// language is unknown.
QLocale LanguageLocale();

// Qt's own texts (the buttons of message boxes, the file and folder dialogs)
// and what it writes by its default locale (the kinds of files in the file
// dialogs, numbers and dates in its widgets) follow the language of the
// program's texts. Called again whenever that
// language changes; without Qt's translation of a language they stay in
// English.
void ApplyQtTranslations();
// Qt's texts in the language of `code` ("en": Qt's own English), for boxes
// whose text is fixed in a language other than the program's; the next
// ApplyQtTranslations() goes back to the program's language.
void ApplyQtTranslations(const QString& code);

}  // namespace cvc::foundation

#pragma once
#include <QString>

namespace cvc::foundation {

// The language of the program's texts as a language code for Qt: "fr" with
// the built-in texts; with a language file loaded, the code of the language
// its name or file name gives ("English", "Deutsch", "english.lng"); empty
// when neither names a language.
QString QtLanguageCode();

// Qt's own texts (the buttons of message boxes, the file and folder dialogs)
// follow the language of the program's texts. Called again whenever that
// language changes; without Qt's translation of a language they stay in
// English.
void ApplyQtTranslations();

}  // namespace cvc::foundation

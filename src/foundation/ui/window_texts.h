#pragma once
#include <initializer_list>
#include <span>

#include <QString>

class QLabel;
class QWidget;

namespace cvc::foundation {

// Where a language text goes.
enum class TextTarget {
    Caption,     // window title, menu item, button, label, frame title
    ToolTip,
    Header,      // column header `index` of a list
    ListItem,    // item `index` of a drop-down or list
    TabCaption,  // tab `index`
    TabToolTip,
    Text,        // contents of a text box
};

// One assignment of a window's text setter: the text of `key` goes into
// `target` of the control named `object` ("" is the window itself).
struct TextSetter {
    const char* object;
    TextTarget target;
    const char* key;
    int index = 0;
    QString (*compose)(const QString& text) = nullptr;  // for composed texts
};

QString LanguageText(const char* key);
// Runs a setter table over a window; controls are found by object name and
// a name the window lacks is skipped.
void ApplyTextSetters(QWidget* window, std::span<const TextSetter> table);

// Buttons held back say why, one line a reason: as their tooltip and on the
// line `why` near them, which shows only while there is a reason. With no
// reason the buttons are enabled.
void ShowWhyGrey(const QString& reasons, QLabel* why, std::initializer_list<QWidget*> buttons);

// The setters of the small windows that share this mechanism.
void TranslateDirChoice(QWidget* window);
void TranslateInfos(QWidget* window);
void TranslateRechercher(QWidget* window);

}  // namespace cvc::foundation

/*
 * Puts texts in the program's language into a window's widgets by walking a table whose rows pair
 * an object name with a part of that object and a text key. ApplyTextSetters finds the object,
 * fetches the text, lets the row rework it and hands it to the setter for that part. Rows whose
 * object isn't found are skipped, and the setters ignore kinds of object they have no case for.
 * ShowWhyGrey works apart from the tables, with texts its caller passes in.
 */
#include "foundation/ui/window_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include "foundation/texts.h"

namespace cvc::foundation {

namespace {

// An empty name, or the window's own, gives the window itself. Actions are searched before
// widgets, so an action wins where both bear the same name; null means neither was found.
QObject* FindObject(QWidget* window, const char* name) {
    const QString objectName = QString::fromLatin1(name);
    if (objectName.isEmpty() || window->objectName() == objectName) return window;
    if (auto* action = window->findChild<QAction*>(objectName)) return action;
    return window->findChild<QWidget*>(objectName);
}

// The text of an edit field is its content, so this replaces what the user typed there and emits
// the field's change signal.
void SetCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->setText(text);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->setText(text);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->setText(text);
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->setTitle(text);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->setText(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->setPlainText(text);
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) return rich->setPlainText(text);
    // Reached only by widgets of no kind named above: a top-level one gets a title, while one
    // embedded in another window stays as it is.
    if (widget->isWindow()) return widget->setWindowTitle(text);
}

void SetToolTip(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->setToolTip(text);
    if (auto* widget = qobject_cast<QWidget*>(object)) widget->setToolTip(text);
}

void SetHeader(QObject* object, int index, const QString& text) {
    // A QTreeWidget is a QAbstractItemView too, so it has to be tested before the general case,
    // which leaves it to the model whether a header text is accepted.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        if (tree->headerItem()) tree->headerItem()->setText(index, text);
        return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(object)) {
        if (view->model()) view->model()->setHeaderData(index, Qt::Horizontal, text);
    }
}

void SetListItem(QObject* object, int index, const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        if (index >= 0 && index < combo->count()) combo->setItemText(index, text);
        return;
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
        // item() gives null for an index out of range, which matches the explicit bounds check for
        // combo boxes.
        if (auto* item = list->item(index)) item->setText(text);
    }
}

void SetTab(QObject* object, int index, const QString& text, bool toolTip) {
    QTabBar* bar = qobject_cast<QTabBar*>(object);
    // A tab widget is reached through its inner bar, so both kinds share the range check: with
    // three tabs, index 3 changes nothing.
    if (auto* tabs = qobject_cast<QTabWidget*>(object)) bar = tabs->tabBar();
    if (!bar || index < 0 || index >= bar->count()) return;
    if (toolTip) bar->setTabToolTip(index, text);
    else bar->setTabText(index, text);
}

const TextSetter kDirChoiceTexts[] = {
    {"", TextTarget::Caption, "DIRC00"},
    {"CmdCreate", TextTarget::Caption, "DIRC01"},
    {"CmdOk", TextTarget::Caption, "DIRC02"},
    {"CmdCancel", TextTarget::Caption, "DIRC03"},
};

const TextSetter kInfosTexts[] = {
    {"", TextTarget::Caption, "INF000"},         {"FrmFichier", TextTarget::Caption, "INF100"},
    {"StrNom", TextTarget::Caption, "INF101"},   {"StrData", TextTarget::Caption, "INF102"},
    {"StrIDGame", TextTarget::Caption, "INF103"}, {"FrmDriver", TextTarget::Caption, "INF200"},
    {"StrIntName", TextTarget::Caption, "INF201"}, {"StrVersion", TextTarget::Caption, "INF202"},
    {"StrAuthor", TextTarget::Caption, "INF203"}, {"StrGames", TextTarget::Caption, "INF204"},
    {"StrExt", TextTarget::Caption, "INF205"},   {"frmInfos", TextTarget::Caption, "SFT001"},
};

const TextSetter kRechercherTexts[] = {
    {"", TextTarget::Caption, "SCH000"},
    {"CmdSearch", TextTarget::Caption, "SCHCM1"},
    {"FrmOptions", TextTarget::Caption, "SCH100"},
    {"OptCaseSensitive", TextTarget::Caption, "SCH101"},
};

}  // namespace

// Empty reasons enable the buttons, clear their tooltips and hide the label; any other text
// disables them and shows in both places. The label and the buttons must not be null.
void ShowWhyGrey(const QString& reasons, QLabel* why, std::initializer_list<QWidget*> buttons) {
    for (QWidget* button : buttons) {
        button->setEnabled(reasons.isEmpty());
        button->setToolTip(reasons);
    }
    why->setText(reasons);
    why->setVisible(!reasons.isEmpty());
}

QString LanguageText(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

// Rows run in table order, so when two write the same part of one object the later one stays. A
// null window is ignored.
void ApplyTextSetters(QWidget* window, std::span<const TextSetter> table) {
    if (!window) return;
    for (const TextSetter& s : table) {
        QObject* object = FindObject(window, s.object);
        if (!object) continue;
        QString text = LanguageText(s.key);
        // Works on the freshly fetched text, not on what the widget shows, so applying a table
        // again doesn't pile up additions.
        if (s.compose) text = s.compose(text);
        switch (s.target) {
            case TextTarget::Caption:
            case TextTarget::Text: SetCaption(object, text); break;
            case TextTarget::ToolTip: SetToolTip(object, text); break;
            case TextTarget::Header: SetHeader(object, s.index, text); break;
            case TextTarget::ListItem: SetListItem(object, s.index, text); break;
            case TextTarget::TabCaption: SetTab(object, s.index, text, false); break;
            case TextTarget::TabToolTip: SetTab(object, s.index, text, true); break;
        }
    }
}

// These three differ only in their table: a further caption needs a row there and a matching
// object name in the window.
void TranslateDirChoice(QWidget* window) { ApplyTextSetters(window, kDirChoiceTexts); }
void TranslateInfos(QWidget* window) { ApplyTextSetters(window, kInfosTexts); }
void TranslateRechercher(QWidget* window) { ApplyTextSetters(window, kRechercherTexts); }

}  // namespace cvc::foundation

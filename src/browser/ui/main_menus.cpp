// The main window's menus, context menus, toolbar and the texts they take
// from the language, each as one table.
#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>

#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "browser/ui/preview.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_translations.h"
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

using foundation::TextSetter;
using foundation::TextTarget;

// BuildMenus makes a QMenu for the first three kinds and a plain action inside the parent menu for
// the last two.
enum class MenuRow {
    BarMenu,    // a menu of the menu bar
    PopUpMenu,  // a context menu, shown by its owner
    SubMenu,    // a menu inside `parent`
    Item,
    Separator,
};

// One row of the menu table, read from top to bottom by BuildMenus. A parent must stand above the
// rows that name it, and Item, Separator and SubMenu rows need one. Rows keep their table order
// within a menu.
struct MenuEntry {
    MenuRow row;
    const char* parent;  // the menu that holds the row; none for bar and context menus
    // Also the handle by which the text tables below name an item, so renaming a row means
    // changing its entries there.
    const char* name;    // object name
    // Read as UTF-8, since some captions have accents; names and shortcuts are read as Latin-1.
    const char* text;    // built-in caption
    // In Qt's portable notation; several keys may be given, parted by ";".
    const char* shortcut = nullptr;
    bool enabled = true;
    bool visible = true;
};

using enum MenuRow;

// Ctrl+C stays the copy shortcut, so creation has Ctrl+N.
const MenuEntry kMenus[] = {
    {BarMenu, nullptr, "Menu_Fichier", "&Fichier"},
    {Item, "Menu_Fichier", "Menu_Fichier_Ouvrir", "&Ouvrir...", "Ctrl+O"},
    {Item, "Menu_Fichier", "Menu_Fichier_Creer", "&Creer...", "Ctrl+N", false},
    {Item, "Menu_Fichier", "Menu_Fichier_Fermer", "&Fermer", nullptr, false},
    {Separator, "Menu_Fichier", "Menu_Fichier_Rien1a", ""},
    {Item, "Menu_Fichier", "Menu_Fichier_Ripper", "&Siftrake..."},
    {Separator, "Menu_Fichier", "Menu_Fichier_Rien1b", ""},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent1", "&1. ???", "Shift+F1", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent2", "&2. ???", "Shift+F2", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent3", "&3. ???", "Shift+F3", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent4", "&4. ???", "Shift+F4", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent5", "&5. ???", "Shift+F5", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent6", "&6. ???", "Shift+F6", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent7", "&7. ???", "Shift+F7", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent8", "&8. ???", "Shift+F8", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent9", "&9. ???", "Shift+F9", true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Recent10", "10. ???", nullptr, true, false},
    {Separator, "Menu_Fichier", "Menu_Fichier_Rien2", "", nullptr, true, false},
    {Item, "Menu_Fichier", "Menu_Fichier_Quitter", "&Quitter", "Ctrl+Q"},

    {BarMenu, nullptr, "Menu_Edition", "&Edition"},
    {Item, "Menu_Edition", "Menu_Edition_Add", "&Ajouter un fichier", nullptr, false},
    {Item, "Menu_Edition", "Menu_Search", "&Rechercher", "Ctrl+S;Ctrl+F", false},
    {Separator, "Menu_Edition", "Menu_Edition_Rien0", ""},
    {SubMenu, "Menu_Edition", "Menu_Edition_Creer", "Creer une liste de fichiers", nullptr, false},
    {Item, "Menu_Edition_Creer", "Menu_Edition_Creer_HTML", "Liste HTML"},
    {Item, "Menu_Edition_Creer", "Menu_Edition_Creer_Texte", "Liste Texte"},

    {BarMenu, nullptr, "Menu_Options", "&Options"},
    {Item, "Menu_Options", "Menu_Options_Generales", "Générales"},
    {Item, "Menu_Options", "Menu_Options_Advanced", "Avancées"},
    {Item, "Menu_Options", "Menu_Options_Associations", "Associations"},
    {Item, "Menu_Options", "Menu_Options_History", "Historique"},
    {Item, "Menu_Options", "Menu_Options_Formats", "Formats"},
    {Item, "Menu_Options", "Menu_Options_Preview", "Prévisualisation"},

    {BarMenu, nullptr, "Menu_Aide", "&?"},
    {Item, "Menu_Aide", "Menu_Aide_CheckVersion", "Recherche nouvelle version"},
    {Separator, "Menu_Aide", "Menu_Aide_Rien0", ""},
    {Item, "Menu_Aide", "Menu_Aide_About", "A Propos de Corvid Cratemax"},

    {PopUpMenu, nullptr, "Pop_Edit", "Pop_Edit"},
    {Item, "Pop_Edit", "Pop_Edit_Edit", "Editer le fichier"},
    {SubMenu, "Pop_Edit", "Pop_Edit_Extract", "Extraire le fichier"},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_Sans", "Sans convertion"},
    {Separator, "Pop_Edit_Extract", "Pop_Edit_Extract_Rien0", ""},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_NoConvert", "Pas de convertions possibles...", nullptr, false},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_BMP", "BMP - Windows BitMaP", nullptr, true, false},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_M8", "M8 - MipMap 8 bits (Heretic 2)", nullptr, true, false},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_TGA", "TGA - Targa 8 bits", nullptr, true, false},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_TGA24", "TGA - Targa 24 bits", nullptr, true, false},
    {Item, "Pop_Edit_Extract", "Pop_Edit_Extract_WAL", "WAL - MipMap 8 bits (Quake)", nullptr, true, false},
    {Item, "Pop_Edit", "Pop_Edit_Voir", "Ouvrir le fichier"},
    {Separator, "Pop_Edit", "Pop_Edit_Rien", ""},
    {Item, "Pop_Edit", "Pop_Edit_Rename", "Reno&mmer", "F2", false},
    {Item, "Pop_Edit", "Pop_Edit_Replace", "Remplacer le fichier", nullptr, false},
    {Item, "Pop_Edit", "Pop_Edit_Remove", "Supprimer le fichier", "Del", false},

    {PopUpMenu, nullptr, "Pop_EditM", "Pop_EditM"},
    {SubMenu, "Pop_EditM", "Pop_EditM_Extract", "Extraire les fichiers"},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_Sans", "Sans convertion"},
    {Separator, "Pop_EditM_Extract", "Pop_EditM_Extract_Rien0", ""},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_NoConvert", "Pas de convertions possibles...", nullptr, false},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_BMP", "BMP - Windows BitMaP", nullptr, true, false},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_M8", "M8 - MipMap 8 bits (Heretic 2)", nullptr, true, false},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_TGA", "TGA - Targa 8 bits", nullptr, true, false},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_TGA24", "TGA - Targa 24 bits", nullptr, true, false},
    {Item, "Pop_EditM_Extract", "Pop_EditM_Extract_WAL", "WAL - MipMap 8 bits (Quake)", nullptr, true, false},

    {PopUpMenu, nullptr, "Pop_Infos", "Pop_Infos"},
    {Item, "Pop_Infos", "Pop_Infos_Extract", "Extraire tout..."},
    {Item, "Pop_Infos", "Pop_Infos_Infos", "Informations"},

    {PopUpMenu, nullptr, "Pop_ExtractDir", "Pop_ExtractDir"},
    {Item, "Pop_ExtractDir", "Pop_ExtractDir_Extract", "Extraire les sous-répertoires..."},

    {PopUpMenu, nullptr, "Pop_Preview", "Pop_Preview"},
    {Item, "Pop_Preview", "Pop_Preview_Palette", "Changer la palette", nullptr, true, false},
    {Item, "Pop_Preview", "Pop_Preview_Hide", "Cacher"},
};

// One button in order from left to right. Its key does triple duty: object name, picture key and,
// when it begins with "list", the sign that the button is one of the exclusive view modes.
struct ToolbarButton {
    const char* key;  // object name and picture key
    // Null for the view buttons, whose tips come from kFixedTips once RetranslateUi runs.
    const char* tip;
    bool groupAfter;  // a separator follows
};

// A new button whose key begins with "list" would join the view group, so choose other keys for
// buttons that are not view modes.
const ToolbarButton kToolbar[] = {
    {"ouvrir", "Ouvrir un nouveau fichier", false},
    {"fermer", "Fermer le fichier en cour", false},
    {"refresh", "Rafraichi le répertoire en cour", true},
    {"options", "Voir la fenetre de configuration", true},
    {"voir", "Voir le fichier actuel dans un programme externe", false},
    {"edit", "Editer l'objet actuel dans un programme externe", false},
    {"extract", "Extraire l'objet vers un fichier", false},
    {"convert", "Convertion de l'object vers un autre format", true},
    {"stop", "Stopper l'action en cour", true},
    {"list1", nullptr, false},
    {"list2", nullptr, false},
    {"list3", nullptr, false},
    {"list4", nullptr, false},
};

// Adds the program's name to the language's wording. Trailing blanks are dropped first, so a text
// that ends with one blank or several still gets exactly one before the name.
QString AboutCaption(const QString& text) {
    QString t = text;
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    return t + QStringLiteral(" Corvid Cratemax...");
}

// Joins object names to language keys for ApplyTextSetters. In the Header rows the number is the
// list column, 0 to 3. Two objects may share a key, as both "Sans" items do with POP1C0. Items
// listed neither here nor in kFixedTips, such as the conversion formats, get no text from these
// tables.
const TextSetter kMainTexts[] = {
    {"Menu_Fichier", TextTarget::Caption, "MNU1"},
    {"Menu_Fichier_Ouvrir", TextTarget::Caption, "MNU1S1"},
    {"Menu_Fichier_Creer", TextTarget::Caption, "MNU1S4"},
    {"Menu_Fichier_Fermer", TextTarget::Caption, "MNU1S2"},
    {"Menu_Fichier_Quitter", TextTarget::Caption, "MNU1S3"},
    {"Menu_Edition", TextTarget::Caption, "MNU4"},
    {"Menu_Edition_Add", TextTarget::Caption, "MNU4S1"},
    {"Menu_Search", TextTarget::Caption, "MNU4S2"},
    {"Menu_Edition_Creer", TextTarget::Caption, "MNU4S3"},
    {"Menu_Edition_Creer_HTML", TextTarget::Caption, "MNU4S4"},
    {"Menu_Edition_Creer_Texte", TextTarget::Caption, "MNU4S5"},
    {"Menu_Options", TextTarget::Caption, "MNU2"},
    {"Menu_Options_Generales", TextTarget::Caption, "MNU2S1"},
    {"Menu_Options_Advanced", TextTarget::Caption, "MNU2S2"},
    {"Menu_Options_Associations", TextTarget::Caption, "MNU2S3"},
    {"Menu_Options_History", TextTarget::Caption, "MNU2S4"},
    {"Menu_Options_Formats", TextTarget::Caption, "MNU2S5"},
    {"Menu_Options_Preview", TextTarget::Caption, "MNU2S6"},
    {"Menu_Aide", TextTarget::Caption, "MNU3"},
    {"Menu_Aide_CheckVersion", TextTarget::Caption, "MNU3S2"},
    {"Menu_Aide_About", TextTarget::Caption, "MNU3S1", 0, AboutCaption},
    {"Pop_Edit_Edit", TextTarget::Caption, "POP1S2"},
    {"Pop_Edit_Extract", TextTarget::Caption, "POP1S3"},
    {"Pop_Edit_Extract_Sans", TextTarget::Caption, "POP1C0"},
    {"Pop_Edit_Extract_NoConvert", TextTarget::Caption, "POP1C1"},
    {"Pop_Edit_Voir", TextTarget::Caption, "POP1S4"},
    {"Pop_Edit_Rename", TextTarget::Caption, "POP1S5"},
    {"Pop_Edit_Remove", TextTarget::Caption, "POP1S6"},
    {"Pop_EditM_Extract", TextTarget::Caption, "POP2S2"},
    {"Pop_EditM_Extract_Sans", TextTarget::Caption, "POP1C0"},
    {"Pop_EditM_Extract_NoConvert", TextTarget::Caption, "POP1C1"},
    {"Pop_Infos_Extract", TextTarget::Caption, "POP3S1"},
    {"Pop_Infos_Infos", TextTarget::Caption, "POP3S2"},
    {"Pop_ExtractDir_Extract", TextTarget::Caption, "POP4S1"},
    {"Pop_Preview_Hide", TextTarget::Caption, "PREV90"},
    {"LstContent", TextTarget::Header, "LSTCP1", 0},
    {"LstContent", TextTarget::Header, "LSTCP2", 1},
    {"LstContent", TextTarget::Header, "LSTCP3", 2},
    {"LstContent", TextTarget::Header, "LSTCP4", 3},
    {"ouvrir", TextTarget::ToolTip, "TBAR1T"},
    {"fermer", TextTarget::ToolTip, "TBAR2T"},
    {"options", TextTarget::ToolTip, "TBAR3T"},
    {"voir", TextTarget::ToolTip, "TBAR4T"},
    {"edit", TextTarget::ToolTip, "TBAR5T"},
    {"extract", TextTarget::ToolTip, "TBAR6T"},
    {"convert", TextTarget::ToolTip, "TBAR7T"},
    {"stop", TextTarget::ToolTip, "TBAR8T"},
};

// The view buttons, "refresh" and two menu items came without keys of their
// own; theirs were added with the program's later texts.
struct FixedTip {
    // Object name of the action, as set by BuildMenus or BuildToolbar.
    const char* action;
    const char* key;
};
// RetranslateUi uses each text here as both caption and tooltip, unlike the entries above, which
// set one target apiece.
const FixedTip kFixedTips[] = {
    {"refresh", "TBA901"}, {"list1", "TBA902"}, {"list2", "TBA903"},           {"list3", "TBA904"},
    {"list4", "TBA905"},   {"Pop_Edit_Replace", "TBA906"}, {"Pop_Preview_Palette", "TBA907"},
};

// Swaps the word behind a number and keeps everything up to the first blank: "12 objets" with the
// word "files" becomes "12 files". A panel without a blank, an empty one included, has no number
// to keep and becomes the bare word. This lets RetranslateUi change the language without counting
// again.
QString PanelWord(const QString& current, const QString& word) {
    const qsizetype blank = current.indexOf(QLatin1Char(' '));
    if (blank < 0) return word;
    return current.left(blank + 1) + word;
}

QString Text(const char* key) { return foundation::LanguageText(key); }

}  // namespace

// Builds bar menus, submenus and context menus in one pass over kMenus. A parent is looked up
// among the menus made so far and then used without a null check, so a row placed above its
// parent, or naming a menu that does not exist, would crash here.
void MainWindow::BuildMenus() {
    // Keyed by object name, so menu names must be unique: a second menu of the same name would
    // take over the rows that follow.
    QHash<QString, QMenu*> menus;
    for (const MenuEntry& e : kMenus) {
        const QString name = QString::fromLatin1(e.name);
        const QString text = QString::fromUtf8(e.text);
        QMenu* parent = e.parent ? menus.value(QString::fromLatin1(e.parent)) : nullptr;
        QAction* action = nullptr;
        switch (e.row) {
            case BarMenu:
            case PopUpMenu:
            case SubMenu: {
                // The Qt parent owns the menu: a submenu goes with the menu that holds it, bar and
                // context menus go with the window.
                auto* menu = new QMenu(text, parent ? static_cast<QWidget*>(parent) : this);
                menu->setObjectName(name);
                // From here on the menu is handled through its own action, so name, enabled and
                // visible apply to it as they do to an item. Menu and action therefore share one
                // object name, and a lookup has to tell them apart by type.
                action = menu->menuAction();
                menus.insert(name, menu);
                // A context menu takes neither of these two branches and so is attached to
                // nothing.
                if (e.row == BarMenu) menuBar()->addMenu(menu);
                if (e.row == SubMenu) parent->addMenu(menu);
                break;
            }
            case Item:
                action = new QAction(text, parent);
                parent->addAction(action);
                break;
            case Separator:
                // Separators get names too, so that one can be hidden with its group:
                // "Menu_Fichier_Rien2" starts invisible like the recent files above it.
                action = parent->addSeparator();
                break;
        }
        action->setObjectName(name);
        if (e.shortcut) {
            // ";" separates the keys of an item that has several.
            QList<QKeySequence> keys;
            // "Ctrl+S;Ctrl+F" yields two sequences, and either key triggers the item.
            for (const QString& key : QString::fromLatin1(e.shortcut).split(QLatin1Char(';')))
                keys << QKeySequence(key, QKeySequence::PortableText);
            action->setShortcuts(keys);
            // Some platforms leave shortcuts out of context menus by default; this keeps keys such
            // as F2 and Del readable there.
            action->setShortcutVisibleInContextMenu(true);
        }
        // Applied last and to every kind of row, so the table alone decides the starting state.
        action->setEnabled(e.enabled);
        action->setVisible(e.visible);
    }
}

// Creates the buttons from kToolbar with their keys as provisional captions; "refresh" and the
// view buttons get real ones in RetranslateUi. The object names set here are what makes the later
// lookups by key work.
void MainWindow::BuildToolbar() {
    toolbar_ = addToolBar(QStringLiteral("Toolbar"));
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(16, 16));
    // An exclusive group keeps one view button checked at a time: checking one releases the other.
    auto* views = new QActionGroup(this);
    views->setExclusive(true);
    for (const ToolbarButton& b : kToolbar) {
        const QString key = QString::fromLatin1(b.key);
        auto* action = new QAction(ToolbarIcon(key), key, toolbar_);
        action->setObjectName(key);
        action->setProperty("key", key);
        // With an empty tip Qt falls back to the action's text, which is the bare key until
        // RetranslateUi replaces it.
        action->setToolTip(b.tip ? QString::fromUtf8(b.tip) : QString());
        if (key.startsWith(QLatin1String("list"))) {
            action->setCheckable(true);
            views->addAction(action);
        }
        toolbar_->addAction(action);
        if (b.groupAfter) toolbar_->addSeparator();
    }
    // These lookups must follow the loop that creates and names the actions, as their results are
    // not tested. Checking the button this way does not emit triggered(), so it marks the button
    // without acting as a click.
    Action("list4")->setChecked(true);
    Action("stop")->setEnabled(false);
}

// Can run again whenever the language changes: it overwrites texts and creates no widgets. The
// table texts go in before the column widths are checked, since the headers must already carry
// their new words when they are measured.
void MainWindow::RetranslateUi() {
    foundation::ApplyQtTranslations();
    foundation::ApplyTextSetters(this, kMainTexts);
    for (const FixedTip& tip : kFixedTips) {
        // A name that finds no action is passed over, so the table may hold more than the window
        // has.
        if (QAction* a = Action(QString::fromLatin1(tip.action))) {
            const QString text = Text(tip.key);
            a->setText(text);
            a->setToolTip(text);
        }
    }
    RetranslatePreview(*this);
    // No column header is cut in the language just set.
    for (int c = 0; c < lstContent_->model()->columnCount(); ++c) {
        const int needed = lstContent_->header()->sectionSizeHint(c);
        // Columns are only widened, so a width that already fits its header stays as it is. Hidden
        // columns are left out, because giving them a width has no place while they are hidden.
        if (!lstContent_->isColumnHidden(c) && lstContent_->columnWidth(c) < needed) lstContent_->setColumnWidth(c, needed);
    }
    if (archive_ && !archive_->ArchivePath.empty()) {
        // The counts stay; only the words change.
        SetPanel("nb", PanelWord(Panel("nb"), Text("STAT10")));
        SetPanel("taille", PanelWord(Panel("taille"), Text("STAT20")));
    } else {
        // With no archive open there is no count to keep, so both panels start again from zero and
        // the format panel gets its neutral text. With one open, the format panel is left
        // untouched.
        SetPanel("nb", QStringLiteral("0 ") + Text("STAT10"));
        SetPanel("taille", QStringLiteral("0 ") + Text("STAT20"));
        SetPanel("format", Text("STAT30"));
    }
}

}  // namespace cvc::browser

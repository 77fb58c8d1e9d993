/*
 * Builds small Qt windows in memory, runs the text setters over them and checks which text landed
 * on which property. A row of a setter table names a control, a property, a text key and, where
 * they apply, an item index and a function that alters the text; ApplyTextSetters receives the
 * window and the table. The second test calls two ready-made window setters instead. The expected
 * strings are French, so both tests rely on no other language being loaded.
 */
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "foundation/ui/window_texts.h"

namespace cvc::foundation {
namespace {

// Applied to the text found for the key before it is set: "A Propos de " comes out as "A Propos de
// A Propos de ".
QString Twice(const QString& text) { return text + text; }

TEST(WindowTexts, EachAssignmentReachesItsPropertyByObjectName) {
    QWidget window;
    window.setObjectName("Win");
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(&window);
    label->setObjectName("LblA");
    auto* button = new QPushButton(&window);
    button->setObjectName("CmdB");
    auto* frame = new QGroupBox(&window);
    frame->setObjectName("FrmC");
    auto* action = new QAction(&window);
    action->setObjectName("ActD");
    auto* combo = new QComboBox(&window);
    combo->setObjectName("Combo");
    combo->addItems({"PCX", "BMP", "x", "y"});
    auto* tabs = new QTabWidget(&window);
    tabs->setObjectName("Tabs");
    tabs->addTab(new QWidget, "one");
    tabs->addTab(new QWidget, "two");
    auto* tree = new QTreeWidget(&window);
    tree->setObjectName("Tree");
    tree->setColumnCount(2);
    // A QAction is no widget, so it stays out of the layout; the window is its parent all the
    // same.
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, frame, combo, tabs, tree}) layout->addWidget(w);

    const TextSetter table[] = {
        {"", TextTarget::Caption, "STAT30"},
        {"LblA", TextTarget::Caption, "STAT10"},
        {"CmdB", TextTarget::Caption, "DIRC02"},
        {"CmdB", TextTarget::ToolTip, "STAT20"},
        {"FrmC", TextTarget::Caption, "INF100"},
        {"ActD", TextTarget::Caption, "MNU3S1", 0, Twice},
        {"ActD", TextTarget::ToolTip, "TBAR1T"},
        {"Combo", TextTarget::ListItem, "GPC901", 2},
        {"Combo", TextTarget::ListItem, "GPC901", 9},  // no such item: skipped
        {"Tabs", TextTarget::TabCaption, "MNU2S2", 1},
        {"Tabs", TextTarget::TabToolTip, "MNU2S3", 0},
        {"Tree", TextTarget::Header, "LSTCP2", 1},
        {"Missing", TextTarget::Caption, "STAT10"},
        {"LblA", TextTarget::ToolTip, "NOKEY9"},
    };
    // Rows without a target must not stop the run: item 9 of a four-entry combo box and the name
    // Missing are passed over, and the rows after them still take effect.
    ApplyTextSetters(&window, table);

    EXPECT_EQ(window.windowTitle(), "Aucun");
    EXPECT_EQ(label->text(), "objet(s)");
    // A key with no text still writes a visible marker, rather than leaving the tool tip empty.
    EXPECT_EQ(label->toolTip(), "--Undefined--");
    EXPECT_EQ(button->text(), "Ok");
    EXPECT_EQ(button->toolTip(), "octet(s)");
    EXPECT_EQ(frame->title(), "Fichier");
    EXPECT_EQ(action->text(), "A Propos de A Propos de ");
    EXPECT_EQ(action->toolTip(), "Ouvrir un nouveau fichier");
    EXPECT_EQ(combo->itemText(2), "Binaire (RGB)");
    EXPECT_EQ(combo->itemText(0), "PCX");
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Avancées"));
    EXPECT_EQ(tabs->tabToolTip(0), "Associations");
    EXPECT_EQ(tree->headerItem()->text(1), "Taille (Octets)");
}

TEST(WindowTexts, TheSmallWindowsSettersFillTheirControls) {
    QWidget infos;
    infos.setObjectName("Infos");
    auto* frame = new QGroupBox(&infos);
    frame->setObjectName("frmInfos");
    auto* name = new QLabel(&infos);
    name->setObjectName("StrNom");
    TranslateInfos(&infos);
    EXPECT_EQ(infos.windowTitle(), "Informations");
    EXPECT_EQ(name->text(), "Nom:");
    EXPECT_FALSE(frame->title().isEmpty());

    QWidget search;
    auto* go = new QPushButton(&search);
    go->setObjectName("CmdSearch");
    TranslateRechercher(&search);
    // This window was given no object name, so its title cannot depend on one.
    EXPECT_EQ(search.windowTitle(), "Rechercher");
    EXPECT_EQ(go->text(), "Go!");
}

}  // namespace
}  // namespace cvc::foundation

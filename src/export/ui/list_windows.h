#pragma once
#include <vector>

#include <QDialog>

#include "export/entry_choice.h"
#include "export/html_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::exporting {

// The entries a list takes, as the main window shows them now.
EntryChoice CurrentChoice(browser::MainWindow& main, ListMode mode, bool subFolders);

// The frame both list windows share: which entries, and the sub-folders box.
struct EntryChoiceControls {
    QRadioButton* optSelect = nullptr;
    QRadioButton* optAll = nullptr;
    QRadioButton* optDir = nullptr;
    QCheckBox* chkSubDir = nullptr;
    ListMode Mode() const;
};

// The text list window: columns, form and entries; each choice is stored at
// once, and Continuer asks for the file and writes the list.
class ListeTXT : public QDialog {
    Q_OBJECT
public:
    explicit ListeTXT(browser::MainWindow& main);
    void Export();  // CmdOk

private:
    browser::MainWindow& main_;
    QCheckBox *chkPath_, *chkRaw_, *chkSize_, *chkPos_, *chkDataX_, *chkDataY_, *chkHead_;
    EntryChoiceControls choice_;
};

// The HTML list window: the templates of the data folders with their
// information and preview, the entries and their order.
class ListeHTML : public QDialog {
    Q_OBJECT
public:
    explicit ListeHTML(browser::MainWindow& main);
    void Export();  // CmdOk
    void ShowTemplate(int row);

private:
    browser::MainWindow& main_;
    std::vector<TemplateItem> templates_;
    QComboBox* lstTemplate_;
    QLabel *lblVersion_, *lblAuthor_, *lblEmail_, *lblUrl_, *imgPreview_, *status_;
    EntryChoiceControls choice_;
    QRadioButton *optAlpha_, *optSize_, *optOffset_;
    QCheckBox* chkReverse_;
    QPushButton* cmdOk_;
};

void ShowListeTXT(browser::MainWindow& main);
void ShowListeHTML(browser::MainWindow& main);

}  // namespace cvc::exporting

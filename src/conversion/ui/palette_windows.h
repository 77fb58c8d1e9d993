#pragma once
#include <vector>

#include <QDialog>

#include "foundation/guarded_files.h"
#include "pictures/palette_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace cvc::foundation {
class Prompter;
}

namespace cvc::conversion {

// The user's KPAL palettes: list, delete, and import new ones.
class GestionPAL : public QDialog {
    Q_OBJECT
public:
    GestionPAL(QWidget* owner, foundation::Prompter& prompter, foundation::GuardedFiles keep = {});
    void RefreshPaletteList();
    void Delete();   // CmdDel
    void Browse();   // CmdBrowse
    void Convert();  // CmdConvert

private:
    void ShowSelected(int row);
    void SourceChanged(const QString& text);

    foundation::Prompter& prompter_;
    foundation::GuardedFiles keep_;  // the open archive's files
    std::vector<std::string> files_;
    QComboBox* lstPalette_;
    QLabel* palFile_;
    QLabel* palAuthor_;
    QPushButton* cmdDel_;
    QLineEdit* newFile_;
    QLineEdit* newName_;
    QLineEdit* newAuthor_;
    QComboBox* newType_;
    QPushButton* cmdConvert_;
    QTimer* timerRefresh_;
};

// The palette chooser of the preview.
class ChangePAL : public QDialog {
    Q_OBJECT
public:
    ChangePAL(QWidget* owner, const std::string& formatTag, foundation::Prompter& prompter);
    // The chosen palette; none when nothing could be listed or chosen.
    std::optional<pictures::PaletteChoice> Chosen() const;

private:
    pictures::PaletteList palettes_;
    QComboBox* lstPal_;
};

void ShowGestionPAL(QWidget* owner, foundation::Prompter& prompter, const foundation::GuardedFiles& keep = {});

}  // namespace cvc::conversion

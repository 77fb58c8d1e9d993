#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::editing {

// Adds one file or the files of a folder to the PAK archive shown.
class Ajouter : public QDialog {
    Q_OBJECT
public:
    explicit Ajouter(browser::MainWindow& main);
    void Add();  // CmdGo
    void ChooseSourceFile();
    void ChooseSourceFolder();

private:
    QGroupBox* BuildSourceGroup();
    QGroupBox* BuildDestinationGroup();
    void FillDestinations();
    void UpdateAddButton();
    void ModeChanged();

    browser::MainWindow& main_;
    QLineEdit* txtSingle_;
    QLineEdit* lblDir_;
    QRadioButton* optSingle_;
    QRadioButton* optDir_;
    QPushButton* cmdSingle_;
    QPushButton* cmdDir_;
    QCheckBox* chkSubDir_;
    QComboBox* lstDest_;
    QPushButton* cmdGo_;
};

}  // namespace cvc::editing

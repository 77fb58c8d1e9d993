#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::editing {

// Creates a new PAK archive from one file or from a folder, then shows it.
class Creer : public QDialog {
    Q_OBJECT
public:
    explicit Creer(browser::MainWindow& main);
    void Create();  // CmdGo
    void ChooseDestination();
    void ChooseSourceFile();
    void ChooseSourceFolder();

protected:
    bool event(QEvent* event) override;

private:
    QGridLayout* BuildForm();
    void UpdateCreateButton();
    void ModeChanged();

    browser::MainWindow& main_;
    QLineEdit* txtDestFile_;
    QLineEdit* txtFile_;
    QLineEdit* lblDir_;
    QRadioButton* optFile_;
    QRadioButton* optDir_;
    QPushButton* cmdSrc_;
    QPushButton* cmdDir_;
    QCheckBox* chkSubDir_;
    QComboBox* lstFormat_;
    QPushButton* cmdGo_;
    QLabel* lblWhy_ = nullptr;  // why Create is grey, under the fields
};

}  // namespace cvc::editing

#pragma once
#include <functional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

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

private:
    void UpdateCreateButton();
    void ModeChanged();

    browser::MainWindow& main_;
    QLineEdit* txtDestFile_;
    QLineEdit* txtFile_;
    QLabel* lblDir_;
    QRadioButton* optFile_;
    QRadioButton* optDir_;
    QPushButton* cmdSrc_;
    QPushButton* cmdDir_;
    QCheckBox* chkSubDir_;
    QComboBox* lstFormat_;
    QPushButton* cmdGo_;
};

// Adds one file or the files of a folder to the PAK archive shown.
class Ajouter : public QDialog {
    Q_OBJECT
public:
    explicit Ajouter(browser::MainWindow& main);
    void Add();  // CmdGo
    void ChooseSourceFile();
    void ChooseSourceFolder();

private:
    void UpdateAddButton();
    void ModeChanged();

    browser::MainWindow& main_;
    QLineEdit* txtSingle_;
    QLabel* lblDir_;
    QRadioButton* optSingle_;
    QRadioButton* optDir_;
    QPushButton* cmdSingle_;
    QPushButton* cmdDir_;
    QCheckBox* chkSubDir_;
    QComboBox* lstDest_;
    QPushButton* cmdGo_;
};

// The first-run question whether the functions that write into game
// archives are switched off. It closes only through its two buttons.
class License : public QDialog {
    Q_OBJECT
public:
    License(QWidget* owner, bool english);
    void Answer(bool disable);  // CmdYes / CmdNo

protected:
    void reject() override {}  // no answer, no closing
    void closeEvent(QCloseEvent* event) override;

private:
    bool answered_ = false;
};

// Shows the notice while the setting has not been answered; returns whether it was shown.
bool ShowCreateNoticeIfUnanswered(browser::MainWindow& main);

// How the notice is put to the user (by default: modally). The window tests
// answer it themselves.
using NoticePresenter = std::function<void(License& notice)>;
void SetNoticePresenter(NoticePresenter presenter);

}  // namespace cvc::editing

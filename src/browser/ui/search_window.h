#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cvc::browser {

class MainWindow;

// The search window: lists in the main window's entry list every entry whose
// file name holds one of the typed words. It stays open for further searches
// and keeps the text and the case option in the settings.
class Rechercher : public QDialog {
    Q_OBJECT
public:
    explicit Rechercher(MainWindow& main);

    // Go!: the search itself.
    void Search();

private:
    void TextChanged(const QString& text);
    void CaseToggled(bool checked);

    MainWindow& main_;
    QLineEdit* txtSearch_ = nullptr;
    QPushButton* cmdSearch_ = nullptr;
    QCheckBox* optCaseSensitive_ = nullptr;
    QLabel* statusPanel_ = nullptr;
};

void ShowRechercher(MainWindow& main);

}  // namespace cvc::browser

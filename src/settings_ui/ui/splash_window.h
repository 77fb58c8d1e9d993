#pragma once
#include <functional>
#include <vector>

#include <QDialog>

#include "settings_ui/language_list.h"

class QComboBox;
class QLabel;
class QTimer;

namespace cvc::settings_ui {

// The start window: says that the language loads and closes itself after two
// seconds, or (the chooser form) lists the languages and stores the choice.
class Splash : public QDialog {
    Q_OBJECT
public:
    Splash(QWidget* owner, bool chooser);
    bool IsChooser() const { return chooser_; }
    void Choose();  // CmdOk

private:
    void ShowAuthor(int row);

    bool chooser_;
    std::vector<LanguageChoice> languages_;
    QComboBox* lstLangue_ = nullptr;
    QLabel* lblAuteur_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* timerHide_ = nullptr;
};

// How the start-up shows the splash (by default: modally). Window tests
// answer it themselves.
using SplashPresenter = std::function<void(Splash& splash)>;
void SetSplashPresenter(SplashPresenter presenter);

}  // namespace cvc::settings_ui

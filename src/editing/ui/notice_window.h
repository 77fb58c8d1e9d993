#pragma once
#include <functional>

#include <QDialog>

namespace cvc::browser {
class MainWindow;
}

namespace cvc::editing {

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

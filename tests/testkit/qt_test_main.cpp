// Main of the window tests: an offscreen Qt application around GoogleTest.
#include <cstdlib>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "editing/ui/notice_window.h"
#include "settings_ui/ui/splash_window.h"
#include "testkit/test_env.h"
#include "testkit/window_waits.h"

namespace {

// A modal box that no test answers would stop the whole suite. The watchdog
// closes any modal window left open for twice a test's deadline and fails the
// test that opened it, so a forgotten dialog costs one test, not the run,
// while a test that answers its box may first wait its whole deadline for a
// state on a busy machine.
void ArmModalWatchdog(QApplication& app) {
    auto* timer = new QTimer(&app);
    static QElapsedTimer sinceStore;
    static QPointer<QWidget> seenStore;
    auto* since = &sinceStore;
    auto* seen = &seenStore;
    QObject::connect(timer, &QTimer::timeout, [since, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            *seen = nullptr;
            return;
        }
        if (*seen != modal) {
            *seen = modal;
            since->start();
            return;
        }
        if (since->elapsed() < 2 * cvc::testkit::kWindowDeadlineMs) return;
        QString text = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text += " / " + box->text();
        ADD_FAILURE() << "a modal window stayed open with nobody to answer it: " << text.toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
        *seen = nullptr;
    });
    timer->start(500);
}

}  // namespace

int main(int argc, char** argv) {
    cvc::testkit::IsolateEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ArmModalWatchdog(app);
    // A fresh settings store shows the first-run notice at start-up: the window
    // tests answer it "switch editing off" unless a test answers it itself.
    cvc::editing::SetNoticePresenter([](cvc::editing::License& notice) { notice.Answer(true); });
    // The splash of a first start is not shown in window tests unless a test shows it.
    cvc::settings_ui::SetSplashPresenter([](cvc::settings_ui::Splash&) {});
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    cvc::testkit::CleanEnvironment();
    return rc;
}

/*
 * Forwards a long job's progress to the window's widgets.
 */
#include "foundation/ui/qt_progress.h"

#include <QCoreApplication>

#include "foundation/ui/progress_bar.h"

namespace cvc::foundation {

void QtProgress::SetProgress(int percent) {
    if (bar_) bar_->SetProgress(percent);
}

void QtProgress::SetPhase(char letter) {
    if (setPhasePanel_) setPhasePanel_(QString(QLatin1Char(letter)));
}

// Handles pending events, user input included, so a stop click can arrive mid-work.
void QtProgress::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace cvc::foundation

#pragma once
#include <functional>

#include <QString>

#include "foundation/progress.h"

namespace cvc::foundation {

class ProgressBar;

// Progress of long work shown on the main window: the bar, the phase letter of
// the status panel "nfo", and the stop flag that the toolbar's stop button sets.
class QtProgress : public Progress {
public:
    QtProgress(ProgressBar* bar, std::function<void(const QString&)> setPhasePanel)
        : bar_(bar), setPhasePanel_(std::move(setPhasePanel)) {}

    void SetProgress(int percent) override;
    void SetPhase(char letter) override;
    bool StopRequested() const override { return stop_; }
    void ClearStop() override { stop_ = false; }
    void Yield() override;

    void RequestStop() { stop_ = true; }

private:
    ProgressBar* bar_;
    std::function<void(const QString&)> setPhasePanel_;
    bool stop_ = false;
};

}  // namespace cvc::foundation

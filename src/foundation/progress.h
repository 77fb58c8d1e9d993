#pragma once

namespace cvc::foundation {

// Long work reports through this: the shared progress bar (0-100), the phase
// letter of the status bar, and the stop flag of the toolbar's stop button.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void SetProgress(int percent) = 0;
    virtual void SetPhase(char /*letter*/) {}
    virtual bool StopRequested() const { return false; }
    virtual void ClearStop() {}
    // Lets the window system process pending events during long loops.
    virtual void Yield() {}

    // The shared percents of the progress loops.
    int ProgressNow = 0;
    int ProgressShown = 0;
};

class NullProgress : public Progress {
public:
    void SetProgress(int) override {}
};

}  // namespace cvc::foundation

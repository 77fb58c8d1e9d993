/*
 * Declares a dialog that shows versions and links and plays module music. The Build methods return
 * widgets and layouts to be nested in one another, and the pointers to controls that change later
 * are kept as members. Timers, clicks and filtered events drive the window afterwards through the
 * Tick methods, HiddenClick, OpenLink and eventFilter. Callers outside can read only whether music
 * plays and the state of the lamps.
 */
#pragma once
#include <array>
#include <memory>
#include <random>

#include <QDialog>

#include "foundation/ui/mouse_over.h"
#include "settings_ui/about_links.h"
#include "settings_ui/about_model.h"
#include "settings_ui/module_music.h"

class QAudioSink;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace cvc::settings_ui {

class ModuleStream;

// The About window: build and library versions, notices, two links, the
// module music with its position bar, the eye and the hidden pictures.
class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget* owner = nullptr);
    // Needs a body in a source file that sees the full ModuleStream: the class is only
    // forward-declared here, and stream_ cannot delete an incomplete type.
    ~About() override;

    // True while music plays (a module loaded and a sound device took it).
    bool Playing() const { return sink_ != nullptr; }
    const LampBar& Lamps() const { return lamps_; }

private:
    void BuildControls();
    QWidget* BuildPictureBox();
    QGridLayout* BuildTextColumn();
    QLabel* AddVersionRows(QGridLayout& grid);
    void AddLinkRows(QGridLayout& grid, const AboutLinks& links);
    QVBoxLayout* BuildMusicBox(const AboutLinks& links);
    QHBoxLayout* BuildLampRow();
    void BuildTimers();
    void StartMusic();
    void StopMusic();
    void ShowLamps();
    void MusicTick();
    void ErrorTick();
    void EyeTick();
    void OverTick();
    void HiddenClick(int step);
    void OpenLink(const QString& address);
    bool eventFilter(QObject* watched, QEvent* event) override;

    foundation::clsMouseOver mouseOver_;
    std::mt19937 random_;
    LampBar lamps_;
    HiddenSequence hidden_;
    std::unique_ptr<ModuleMusic> music_;
    std::unique_ptr<ModuleStream> stream_;
    // Doubles as the playing flag that Playing() tests, so it has to be null whenever no music
    // plays.
    QAudioSink* sink_ = nullptr;

    QLabel* titre_ = nullptr;
    QLabel* titreSpecial_ = nullptr;
    QLabel* image1_ = nullptr;
    std::array<QLabel*, 5> bonus_{};
    QLabel* oeil_ = nullptr;
    QLabel* lblEmail_ = nullptr;
    QLabel* backEmail_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* backUrl_ = nullptr;
    QLabel* lblHear_ = nullptr;
    QLabel* lblZik_ = nullptr;
    std::array<QLabel*, kLampCount> led_{};
    QTimer* timerOeil_ = nullptr;
    QTimer* timerOeilPause_ = nullptr;
    QTimer* timerMusic_ = nullptr;
    QTimer* timerError_ = nullptr;
    QTimer* timerOver_ = nullptr;
};

void ShowAbout(QWidget* owner);

}  // namespace cvc::settings_ui

#pragma once
#include <string>
#include <utility>

#include <QDialog>

#include "conversion/convert_windows.h"
#include "drivers/archive.h"
#include "pictures/palette_list.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::conversion {

// The palette row both windows share: the list, a note while the list holds
// no palette of the entry's game and nothing is chosen, and the way to the
// palette manager. OK waits for a palette wherever the entry needs one.
struct PaletteRow {
    QComboBox* list = nullptr;
    QLabel* note = nullptr;
    QPushButton* manager = nullptr;
    QPushButton* ok = nullptr;
    QSlider* brightness = nullptr;
    PaletteOffer offer;
    pictures::PaletteList palettes;
};

// One entry of the open archive converted into a picture file, with a
// palette list, a brightness slider and a preview that follows both.
class ExtractConvert : public QDialog {
    Q_OBJECT
public:
    // Reads the main list's current entry and the archive's format.
    explicit ExtractConvert(browser::MainWindow& main);
    void SetTarget(const std::string& target) { target_ = target; }
    const std::string& Target() const { return target_; }
    void DrawPreview();  // the list's and the slider's handler
    void Save();         // cmdOk: asks for the file, converts, stores ConvertDir

private:
    ConvertRequest Request(const std::string& target) const;

    browser::MainWindow& main_;
    drivers::OpenArchive archive_;  // shares the open file
    std::size_t entry_ = 0;
    std::string kind_;
    std::string target_;
    PaletteRow palette_;
    bool loading_ = true;
    QGroupBox* frmPreview_;
    QLabel* preview_;
};

// Several entries converted side by side into a folder; the run itself
// happens in the main window with its bar, status panels and stop button.
class ExtractConvertM : public QDialog {
    Q_OBJECT
public:
    explicit ExtractConvertM(browser::MainWindow& main);
    void SetTarget(const std::string& target) { target_ = target; }
    const std::string& Target() const { return target_; }
    void Run();  // cmdOk

private:
    browser::MainWindow& main_;
    std::string kind_;
    std::string target_;
    PaletteRow palette_;
};

// The status panels "nb" and "taille" while an entry is converted.
std::pair<std::string, std::string> BatchStatusTexts(const BatchStep& step);

// The commands of the entry list's menus: the window for one entry or for
// the selection, titled by the text of `captionKey`, converting to `target`.
void ShowExtractConvert(browser::MainWindow& main, const char* captionKey, const std::string& target);
void ShowExtractConvertM(browser::MainWindow& main, const char* captionKey, const std::string& target);

}  // namespace cvc::conversion

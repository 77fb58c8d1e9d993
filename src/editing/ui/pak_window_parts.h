#pragma once
#include <filesystem>
#include <functional>

#include <QString>

#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

class QCheckBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::editing {

// The controls and steps the create and add windows share.

// The window's Go button (the default) and Cancel, which closes it, at the
// right of the row returned.
QHBoxLayout* GoCancelRow(QDialog* window, QPushButton*& go);

// The box of the source folder: chosen with its "+" button or typed, and
// remembered in `setting` at every change; `changed` runs after each.
QLineEdit* FolderBox(QWidget* parent, const foundation::Setting& setting, const std::function<void()>& changed);

bool IsFile(const QString& text);
bool IsFolder(const QString& text);

// The box of a failed write, naming the file it was about. A failure without
// a key of its own opens with `headline`, which says what failed.
foundation::Message Failure(const foundation::Error& error, const std::filesystem::path& path, const char* headline);

// The source section: one file or a folder (the mode stored as "1" or "2"),
// and the sub-folders box stored as a flag.
void ConnectSourceMode(QDialog* window, QRadioButton* optFile, QRadioButton* optDir, QCheckBox* chkSubDir,
                       const foundation::Setting& mode, const foundation::Setting& subDir,
                       const std::function<void()>& modeChanged);

// The open dialog for a source file; the chosen path goes into `box`.
void ChooseFileInto(foundation::Prompter& prompter, const char* titleKey, QLineEdit* box);

// The folder chooser for a source folder; the chosen one goes into `box`.
bool ChooseFolderInto(foundation::Prompter& prompter, QLineEdit* box);

// The status panels say what a long write does, and get their texts back after.
class PanelTexts {
public:
    explicit PanelTexts(browser::MainWindow& w);
    ~PanelTexts();
    PanelTexts(const PanelTexts&) = delete;
    PanelTexts& operator=(const PanelTexts&) = delete;

private:
    browser::MainWindow& w_;
    QString nb_, taille_;
};

}  // namespace cvc::editing

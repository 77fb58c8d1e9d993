#pragma once
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "foundation/prompter.h"

class QFileDialog;
class QMessageBox;

namespace cvc::foundation {

// The windows' answer to the core's questions: message boxes, file dialogs,
// the password box, the folder chooser and a list to choose from, all
// parented to one window.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent) : parent_(parent) {}

    Answer Ask(const Message& message, Buttons buttons) override;
    std::optional<std::string> AskPassword(const std::string& prompt, const std::string& entryName,
                                           bool again) override;
    std::optional<std::filesystem::path> OpenFile(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> SaveFile(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> ChooseFolder(const std::string& title,
                                                      const std::filesystem::path& start) override;
    std::optional<std::size_t> Choose(const std::string& title, const std::vector<std::string>& options) override;

    // Folders the folder chooser offers first, after the home folder.
    std::function<std::vector<std::filesystem::path>()> places;

    // The filter text of a file dialog: "label (*.a *.b);;..."
    static QString FilterText(const std::vector<FileFilter>& filters);

    // The box Ask shows: the message's text, and its list (with any text past
    // what a screen holds) in the box's scrollable details.
    static std::unique_ptr<QMessageBox> MessageBox(const Message& message, Buttons buttons, QWidget* parent);

    // The dialog OpenFile (or, with `save`, SaveFile) shows: its list's
    // sizes, dates and kinds of files in the program's language, in columns
    // that show them whole beside the scroll bar, in every folder it shows.
    static std::unique_ptr<QFileDialog> FileDialog(const FileDialogRequest& request, bool save, QWidget* parent);

private:
    QPointer<QWidget> parent_;
};

}  // namespace cvc::foundation

/*
 * Supplies the widgets, path checks, choosers and failure box from which the archive windows are
 * put together. Widgets are first filled from the stored settings, and later changes by the user
 * are written straight back and reported through a callback. The settings are captured by
 * reference, so they must outlive the windows.
 */
#include "editing/ui/pak_window_parts.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "browser/ui/main_window.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::editing {

namespace fs = std::filesystem;
using foundation::Named;
using foundation::Px;
using foundation::QPath;
using foundation::StdPath;

// The Go button comes back through `go` with no action connected; that is left to the caller, as
// is placing the row in a layout.
QHBoxLayout* GoCancelRow(QDialog* window, QPushButton*& go) {
    go = Named<QPushButton>(window, "CmdGo");
    go->setDefault(true);
    auto* cancel = Named<QPushButton>(window, "CmdCancel");
    QObject::connect(cancel, &QPushButton::clicked, window, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(go);
    buttons->addWidget(cancel);
    return buttons;
}

// The stored text is set before the signal is connected, so filling the box neither writes the
// setting nor runs `changed`. Later the setting is written before `changed` runs, so the callback
// can read the new value from it.
QLineEdit* FolderBox(QWidget* parent, const foundation::Setting& setting, const std::function<void()>& changed) {
    auto* box = Named<QLineEdit>(parent, "LblDir");
    box->setMinimumWidth(Px(3000));
    box->setText(foundation::QText(setting.Text()));
    box->setToolTip(box->text());
    QObject::connect(box, &QLineEdit::textChanged, parent, [box, &setting, changed](const QString& t) {
        box->setToolTip(t);
        setting.Write(foundation::StdText(t));
        changed();
    });
    return box;
}

// The error_code overload makes an unreadable or missing path answer false instead of throwing. A
// link to a regular file counts as a file.
bool IsFile(const QString& text) {
    std::error_code ec;
    return !text.isEmpty() && fs::is_regular_file(StdPath(text), ec);
}

bool IsFolder(const QString& text) {
    std::error_code ec;
    return !text.isEmpty() && fs::is_directory(StdPath(text), ec);
}

foundation::Message Failure(const foundation::Error& error, const fs::path& path, const char* headline) {
    foundation::Message m;
    // "ERR001" is treated like an empty key: both give way to the headline, while another key is
    // kept.
    m.key = error.key.empty() || error.key == "ERR001" ? headline : error.key;
    m.path = path.string();
    // The reason goes on a line of its own, below the file it is about.
    m.reason = error.detail;
    return m;
}

// Switching the mode fires both buttons, one off and one on; only the one turned on writes, but
// modeChanged runs for each. The handlers are connected before the stored state is set, so
// modeChanged already runs in here and what it uses must exist by then.
void ConnectSourceMode(QDialog* window, QRadioButton* optFile, QRadioButton* optDir, QCheckBox* chkSubDir,
                       const foundation::Setting& mode, const foundation::Setting& subDir,
                       const std::function<void()>& modeChanged) {
    QObject::connect(optFile, &QRadioButton::toggled, window, [&mode, modeChanged](bool on) {
        if (on) mode.Write("1");
        modeChanged();
    });
    QObject::connect(optDir, &QRadioButton::toggled, window, [&mode, modeChanged](bool on) {
        if (on) mode.Write("2");
        modeChanged();
    });
    QObject::connect(chkSubDir, &QCheckBox::toggled, window, [&subDir](bool on) { subDir.WriteFlag(on); });
    chkSubDir->setChecked(subDir.Number() == 1);
    (mode.Number() == 2 ? optDir : optFile)->setChecked(true);
    // setChecked emits nothing when the state does not change, so this call makes sure the window
    // matches the mode.
    modeChanged();
}

// With an empty box the request gets no start folder; a cancelled dialog leaves the box as it was.
void ChooseFileInto(foundation::Prompter& prompter, const char* titleKey, QLineEdit* box) {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText(titleKey);
    const fs::path last = StdPath(box->text());
    if (!last.empty()) request.startFolder = last.parent_path();
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}};
    if (auto chosen = prompter.OpenFile(request)) box->setText(QPath(*chosen));
}

// Returns false on cancel with the box untouched. On a box made by FolderBox, setText also stores
// the new folder.
bool ChooseFolderInto(foundation::Prompter& prompter, QLineEdit* box) {
    auto folder = prompter.ChooseFolder("", StdPath(box->text()));
    if (!folder) return false;
    box->setText(QPath(*folder));
    return true;
}

PanelTexts::PanelTexts(browser::MainWindow& w) : w_(w), nb_(w.Panel("nb")), taille_(w.Panel("taille")) {}

// Runs on every way out of the scope, early returns included; the main window must still exist
// then.
PanelTexts::~PanelTexts() {
    w_.SetPanel("nb", nb_);
    w_.SetPanel("taille", taille_);
}

}  // namespace cvc::editing

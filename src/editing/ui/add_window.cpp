/*
 * Shows the window that adds a file or a folder's files to the archive open in the main window.
 * The constructor builds the widgets, connects them and fills them from the saved settings; after
 * that each change of text or mode leads to UpdateAddButton, which decides whether Add can be
 * pressed. Add checks the target folder, hands the work to AddToPak, then closes and reopens the
 * archive so that the main window shows the new contents. The result is reported after that,
 * whether it is a success or a failure.
 */
#include "editing/ui/add_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/ui/entry_handlers.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "drivers/driver.h"
#include "drivers/format_table.h"
#include "editing/pak_sources.h"
#include "editing/ui/pak_window_parts.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"

namespace cvc::editing {

namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QPath;
using foundation::QText;
using foundation::StdPath;
using foundation::TextSetter;
using foundation::TextTarget;

// The object names of the groups, options, check box and label are those given in the build
// methods; a name changed in one place must be changed in the other.
const TextSetter kAjouterTexts[] = {
    {"", TextTarget::Caption, "ADD000"},          {"FrmSrc", TextTarget::Caption, "ADD100"},
    {"OptSingle", TextTarget::Caption, "ADD101"}, {"OptDir", TextTarget::Caption, "ADD201"},
    {"ChkSubDir", TextTarget::Caption, "ADD202"}, {"FrmDst", TextTarget::Caption, "ADD900"},
    {"LblDirInfo", TextTarget::Caption, "ADD901"}, {"CmdGo", TextTarget::Caption, "ADDCM2"},
    {"CmdCancel", TextTarget::Caption, "ADDCM1"},
};

}  // namespace

Ajouter::Ajouter(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Ajouter"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    QGroupBox* frmSrc = BuildSourceGroup();
    QGroupBox* frmDst = BuildDestinationGroup();
    // Fills cmdGo_. The folder box built above already holds a callback that uses this button, so
    // that callback must not run before this line.
    QHBoxLayout* buttons = GoCancelRow(this, cmdGo_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frmSrc);
    layout->addWidget(frmDst);
    layout->addLayout(buttons);
    setMinimumWidth(Px(5500));

    connect(txtSingle_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings::LastAddFileSource.Write(foundation::StdText(t));
        UpdateAddButton();
    });
    connect(cmdSingle_, &QPushButton::clicked, this, &Ajouter::ChooseSourceFile);
    connect(cmdDir_, &QPushButton::clicked, this, &Ajouter::ChooseSourceFolder);
    connect(cmdGo_, &QPushButton::clicked, this, &Ajouter::Add);

    // Set after the connections, so a saved path passes through the same handler as a typed one.
    // That handler reads optDir_ and cmdGo_, which is why the groups and buttons are built first.
    txtSingle_->setText(QText(settings::LastAddFileSource.Text()));
    ConnectSourceMode(this, optSingle_, optDir_, chkSubDir_, settings::Ajouter, settings::Ajouter_SubDir,
                      [this] { ModeChanged(); });
    foundation::ApplyTextSetters(this, kAjouterTexts);
    FillDestinations();
    // The window opens ready for typing the source of the chosen mode.
    (optDir_->isChecked() ? lblDir_ : txtSingle_)->setFocus();
}

// One file, or the files of a folder (and of its sub-folders).
QGroupBox* Ajouter::BuildSourceGroup() {
    auto* frmSrc = Named<QGroupBox>(this, "FrmSrc");
    optSingle_ = Named<QRadioButton>(frmSrc, "OptSingle");
    txtSingle_ = Named<QLineEdit>(frmSrc, "TxtSingle");
    cmdSingle_ = foundation::BrowseButton(frmSrc, "CmdSingle");
    optDir_ = Named<QRadioButton>(frmSrc, "OptDir");
    // The folder box is handed its setting and a callback here, so the constructor connects no
    // text handler for it as it does for txtSingle_.
    lblDir_ = FolderBox(frmSrc, settings::LastAddDirSource, [this] { UpdateAddButton(); });
    cmdDir_ = foundation::BrowseButton(frmSrc, "CmdDir");
    chkSubDir_ = Named<QCheckBox>(frmSrc, "ChkSubDir");
    auto* src = new QGridLayout(frmSrc);
    src->addWidget(optSingle_, 0, 0, 1, 2);
    src->addWidget(txtSingle_, 1, 0);
    src->addWidget(cmdSingle_, 1, 1);
    src->addWidget(optDir_, 2, 0, 1, 2);
    src->addWidget(lblDir_, 3, 0);
    src->addWidget(cmdDir_, 3, 1);
    src->addWidget(chkSubDir_, 4, 0);
    src->setColumnStretch(0, 1);
    return frmSrc;
}

// The folder of the archive the files go to, typed or chosen.
QGroupBox* Ajouter::BuildDestinationGroup() {
    auto* frmDst = Named<QGroupBox>(this, "FrmDst");
    lstDest_ = Named<QComboBox>(frmDst, "LstDest");
    lstDest_->setEditable(true);
    auto* info = Named<QLabel>(frmDst, "LblDirInfo");
    info->setAlignment(Qt::AlignCenter);
    info->setStyleSheet(QStringLiteral("color: darkblue;"));
    info->setWordWrap(true);
    auto* dst = new QVBoxLayout(frmDst);
    dst->addWidget(lstDest_);
    dst->addWidget(info);
    return frmDst;
}

// The archive's folders, with the one selected in the main window typed in.
void Ajouter::FillDestinations() {
    // Without an archive that can be edited, the box shows a notice in place of a folder and is
    // disabled. Add makes the same test and returns, so the notice is never taken for a folder
    // name.
    const auto* archive = main_.Archive();
    if (!archive || !drivers::FormatOf(archive->FormatTag).editable) {
        lstDest_->setEditText(QText(foundation::GetLanguageText("ADD902")));
        lstDest_->setEnabled(false);
        return;
    }
    // The empty first item stands for the root of the archive.
    lstDest_->addItem(QString());
    for (const std::string& key : drivers::FolderKeys(*archive)) lstDest_->addItem(foundation::QName(key));
    std::string preset = main_.GetSelectedFolderKey();
    // The main window's key "R" is turned into the empty text, which Add takes as the root; left
    // as it is, it would name a folder "R".
    if (preset == "R") preset.clear();
    lstDest_->setEditText(foundation::QName(preset));
}

void Ajouter::ModeChanged() {
    const bool folder = optDir_->isChecked();
    txtSingle_->setEnabled(!folder);
    cmdSingle_->setEnabled(!folder);
    lblDir_->setEnabled(folder);
    cmdDir_->setEnabled(folder);
    chkSubDir_->setEnabled(folder);
    UpdateAddButton();
}

// In folder mode a path to a file is accepted as well, and Add then packs that one file. The test
// looks at the disk at the moment of the call, so it reflects the last change of text or mode.
void Ajouter::UpdateAddButton() {
    const bool ready = optDir_->isChecked() ? (IsFolder(lblDir_->text()) || IsFile(lblDir_->text()))
                                            : IsFile(txtSingle_->text());
    cmdGo_->setEnabled(ready);
}

void Ajouter::ChooseSourceFile() { ChooseFileInto(main_.Prompter(), "ADD110", txtSingle_); }

void Ajouter::ChooseSourceFolder() { ChooseFolderInto(main_.Prompter(), lblDir_); }

void Ajouter::Add() {
    const auto* archive = main_.Archive();
    if (!archive || !drivers::FormatOf(archive->FormatTag).editable) return;
    // The path is copied because it is needed after CloseArchive, when `archive` must no longer be
    // used. The last record number is also taken now, before the addition changes the archive.
    const std::string pak = archive->ArchivePath;
    const std::int64_t lastRecord = browser::LastRecordOf(*archive);
    // A folder the archive cannot name is refused before anything is added.
    const std::string typedFolder = foundation::StdText(lstDest_->currentText());
    // This test works on the UTF-8 text and so comes before NameBytes turns the name into the
    // archive's bytes.
    if (!foundation::Cp1252Missing(typedFolder).empty()) {
        main_.Prompter().Show(LeftOutMessage("ADD950", typedFolder, "PAK956"));
        return;
    }
    const auto folder = NormaliseArchiveFolder(foundation::NameBytes(lstDest_->currentText()));
    if (!folder) {
        foundation::Message m;
        m.key = "ADD910";
        m.path = foundation::StdText(lstDest_->currentText());
        main_.Prompter().Show(m);
        return;
    }
    const bool fromFolder = optDir_->isChecked();
    const fs::path source = StdPath(fromFolder ? lblDir_->text() : txtSingle_->text());
    // Starts as an error and is replaced inside the block; it is declared outside because the
    // report below needs it.
    foundation::Result<PakWriteSummary> added = foundation::Error{};
    {
        // Lives until the end of the block, so it is gone before the archive is closed and opened
        // again.
        PanelTexts panels(main_);
        main_.SetPanel("nb", QText(foundation::GetLanguageText("CRE906")));
        main_.SetPanel("taille", QString());
        main_.LockInterface();
        // Both the stored progress and the bar go back to zero, so a second addition does not
        // start from where the first one ended.
        main_.Progress().ProgressShown = 0;
        main_.SetProgress(0);
        // The folder flag also asks the disk: a file named in the folder box goes in as a single
        // file. The sub-folder choice has no effect then.
        added = AddToPak(pak, source, fromFolder && IsFolder(lblDir_->text()), chkSubDir_->isChecked(), *folder,
                         &main_.Progress());
        main_.UnlockInterface();
    }
    // Done after a failure too, so the main window always gets its archive back before the message
    // is shown.
    main_.CloseArchive();
    browser::OpenArchivePath(main_, pak);
    ReportAddition(added, source, main_.Prompter());
    if (!added) return;
    // The destination folder is listed and selected, as a click on it would.
    if (!folder->empty()) {
        // MatchFixedString ignores case, so a folder typed as "Maps" finds "maps". The first match
        // is used and the loop ends there.
        const auto items = main_.IndexTree()->findItems(foundation::QName(*folder), Qt::MatchFixedString | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : items) {
            main_.IndexTree()->setCurrentItem(item);
            main_.IndexTree()->scrollToItem(item);
            // Making an item current does not emit itemClicked, so the signal is sent by hand for
            // the handlers that wait for a click.
            emit main_.IndexTree()->itemClicked(item, 0);
            break;
        }
    }
    // Uses the record number kept from before the addition to find the first new row.
    main_.SetCurrentRow(browser::FirstAddedRow(main_, lastRecord));
}

}  // namespace cvc::editing

/*
 * Two dialogs, one that creates a PAK archive and one that adds to the open one, plus a first-run
 * notice about switching those functions off. Both dialogs follow one path: the constructor
 * restores the last choices from the settings, each change is written back at once and rechecks
 * the sources to enable the go button, and that button runs the write. The main window's open
 * archive is shared state, so after a successful write the target is closed and opened again to
 * show its new content. The notice stores its answer in a setting that the start-up step tests,
 * and the main window applies it afterwards.
 */
#include "editing/ui/editing_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/ui/main_start_up.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "drivers/format_table.h"
#include "editing/pak_sources.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/dir_choice.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"

namespace cvc::editing {

namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;
using foundation::Px;
using foundation::QPath;
using foundation::QText;
using foundation::StdPath;
using foundation::TextSetter;
using foundation::TextTarget;

// Each row ties a widget's object name to a language key, so "StrNom" receives the text CRE101.
// The names must stay equal to those given through Named in the constructor. The "+" buttons have
// no row because PlusButton sets their text.
const TextSetter kCreerTexts[] = {
    {"", TextTarget::Caption, "CRE000"},         {"StrNom", TextTarget::Caption, "CRE101"},
    {"StrFormat", TextTarget::Caption, "CRE102"}, {"OptFile", TextTarget::Caption, "CRE201"},
    {"OptDir", TextTarget::Caption, "CRE202"},    {"ChkSubDir", TextTarget::Caption, "CRE203"},
    {"CmdGo", TextTarget::Caption, "CRECM2"},     {"CmdCancel", TextTarget::Caption, "CRECM1"},
};

// Works as kCreerTexts does, for the widgets of Ajouter. ApplyTextSetters runs after the whole
// form is built, so that the named widgets exist by then.
const TextSetter kAjouterTexts[] = {
    {"", TextTarget::Caption, "ADD000"},          {"FrmSrc", TextTarget::Caption, "ADD100"},
    {"OptSingle", TextTarget::Caption, "ADD101"}, {"OptDir", TextTarget::Caption, "ADD201"},
    {"ChkSubDir", TextTarget::Caption, "ADD202"}, {"FrmDst", TextTarget::Caption, "ADD900"},
    {"LblDirInfo", TextTarget::Caption, "ADD901"}, {"CmdGo", TextTarget::Caption, "ADDCM2"},
    {"CmdCancel", TextTarget::Caption, "ADDCM1"},
};

// The parent owns the new widget and deletes it with itself, so callers keep plain pointers and
// never delete them. The object name is what the text tables refer to; renaming a widget here
// means changing its row as well.
template <typename W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The folder path is shown in a label and not an edit box, so the user can change it only through
// the chooser. A label sends no text change signal, which is why code that sets it must refresh
// the go button itself.
QLabel* FolderLabel(QWidget* parent) {
    auto* label = Named<QLabel>(parent, "LblDir");
    label->setFrameShape(QFrame::Box);
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("background: white;"));
    label->setMinimumWidth(Px(3000));
    return label;
}

QPushButton* PlusButton(QWidget* parent, const char* name) {
    auto* b = Named<QPushButton>(parent, name);
    b->setText(QStringLiteral("+"));
    b->setFixedWidth(Px(375));
    return b;
}

// The error_code overload makes a missing or unreachable path give false where the other overload
// would throw. This matters because it runs on half-typed paths, once per text change.
bool IsFile(const QString& text) {
    std::error_code ec;
    return !text.isEmpty() && fs::is_regular_file(StdPath(text), ec);
}

// Same rules as IsFile: empty text and file system errors both count as "not a folder".
bool IsFolder(const QString& text) {
    std::error_code ec;
    return !text.isEmpty() && fs::is_directory(StdPath(text), ec);
}

// Turns a write error into a message for the prompter. An error without a key gets the general key
// ERR001, so the message never goes out without one; detail and path are filled in either case.
foundation::Message Failure(const foundation::Error& error, const fs::path& path) {
    foundation::Message m;
    m.key = error.key.empty() ? "ERR001" : error.key;
    m.detail = error.detail;
    m.path = path.string();
    return m;
}

// The source section both windows share: one file or a folder (the mode
// stored as "1" or "2"), and the sub-folders box stored as a flag.
void ConnectSourceMode(QDialog* window, QRadioButton* optFile, QRadioButton* optDir, QCheckBox* chkSubDir,
                       const foundation::Setting& mode, const foundation::Setting& subDir,
                       const std::function<void()>& modeChanged) {
    // The lambdas outlive this call and hold the settings by reference, so callers must pass
    // settings that live at least as long as the window. Switching modes fires toggled on both
    // buttons: modeChanged then runs twice, but only the button that went on writes its number.
    QObject::connect(optFile, &QRadioButton::toggled, window, [&mode, modeChanged](bool on) {
        if (on) mode.Write("1");
        modeChanged();
    });
    QObject::connect(optDir, &QRadioButton::toggled, window, [&mode, modeChanged](bool on) {
        if (on) mode.Write("2");
        modeChanged();
    });
    QObject::connect(chkSubDir, &QCheckBox::toggled, window, [&subDir](bool on) { subDir.WriteFlag(on); });
    // The stored state is applied after the connections, so restoring it goes through the same
    // handlers as a click. Any mode other than 2 selects the file button: a stored 0 checks
    // optFile, whose handler then writes "1".
    chkSubDir->setChecked(subDir.Number() == 1);
    (mode.Number() == 2 ? optDir : optFile)->setChecked(true);
    // Brings the enabled states in line with the restored mode before the window is shown. The
    // callback reads the form's widgets, so all of them must have been created before
    // ConnectSourceMode is called.
    modeChanged();
}

// The open dialog for a source file; the chosen path goes into `box`.
void ChooseFileInto(foundation::Prompter& prompter, const char* titleKey, QLineEdit* box) {
    // The dialog starts in the folder of the current path, or has no start folder when the box is
    // empty. Only a confirmed choice reaches the box, whose textChanged handler then stores the
    // path and rechecks the button; a cancel changes nothing.
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText(titleKey);
    const fs::path last = StdPath(box->text());
    if (!last.empty()) request.startFolder = last.parent_path();
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}};
    if (auto chosen = prompter.OpenFile(request)) box->setText(QPath(*chosen));
}

// The folder chooser for a source folder, remembered in `setting`.
bool ChooseFolderInto(foundation::Prompter& prompter, QLabel* label, const foundation::Setting& setting) {
    // Unlike the file box, the label has no handler that would store the path, so it is written to
    // the setting here. The result is true only when a folder was chosen, which tells the caller
    // to recheck its go button.
    auto folder = prompter.ChooseFolder("", StdPath(label->text()));
    if (!folder) return false;
    label->setText(QPath(*folder));
    label->setToolTip(label->text());
    setting.Write(folder->string());
    return true;
}

// The status panels say what a long write does, and get their texts back after.
class PanelTexts {
public:
    // Reads both panel texts at construction, so the object must be created before the first
    // SetPanel call of the operation. The destructor puts them back however the scope is left,
    // which makes the block around it decide when the old texts return.
    explicit PanelTexts(browser::MainWindow& w) : w_(w), nb_(w.Panel("nb")), taille_(w.Panel("taille")) {}
    ~PanelTexts() {
        w_.SetPanel("nb", nb_);
        w_.SetPanel("taille", taille_);
    }

private:
    browser::MainWindow& w_;
    QString nb_, taille_;
};

}  // namespace

// Builds the form in a fixed order: widgets, layout, connections, stored values, then language
// texts. The handlers touch widgets all over the form, so none may be connected and triggered
// before the last widget exists.
Creer::Creer(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Creer"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* strNom = Named<QLabel>(this, "StrNom");
    txtDestFile_ = Named<QLineEdit>(this, "TxtDestFile");
    auto* cmdBrowse = PlusButton(this, "CmdBrowse");
    auto* strFormat = Named<QLabel>(this, "StrFormat");
    lstFormat_ = Named<QComboBox>(this, "LstFormat");
    // ModeChanged looks at the start of this text, so the word PACK must stay in front for the
    // sub-folders box to be available.
    lstFormat_->addItem(QStringLiteral("PACK - Quake 1/2, Half Life, Heretic 2, Trickstyle, .."));
    optFile_ = Named<QRadioButton>(this, "OptFile");
    txtFile_ = Named<QLineEdit>(this, "TxtFile");
    cmdSrc_ = PlusButton(this, "CmdSrc");
    optDir_ = Named<QRadioButton>(this, "OptDir");
    lblDir_ = FolderLabel(this);
    cmdDir_ = PlusButton(this, "CmdDir");
    chkSubDir_ = Named<QCheckBox>(this, "ChkSubDir");
    cmdGo_ = Named<QPushButton>(this, "CmdGo");
    cmdGo_->setDefault(true);
    auto* cmdCancel = Named<QPushButton>(this, "CmdCancel");

    auto* grid = new QGridLayout;
    grid->addWidget(strNom, 0, 0);
    grid->addWidget(txtDestFile_, 0, 1);
    grid->addWidget(cmdBrowse, 0, 2);
    grid->addWidget(strFormat, 1, 0);
    grid->addWidget(lstFormat_, 1, 1, 1, 2);
    grid->addWidget(optFile_, 2, 0, 1, 3);
    grid->addWidget(txtFile_, 3, 1);
    grid->addWidget(cmdSrc_, 3, 2);
    grid->addWidget(optDir_, 4, 0, 1, 3);
    grid->addWidget(lblDir_, 5, 1);
    grid->addWidget(cmdDir_, 5, 2);
    grid->addWidget(chkSubDir_, 6, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdGo_);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(Px(6000));

    // Every edit is stored at once, so the path is remembered even when the window is cancelled.
    connect(txtDestFile_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings::LastCreate.Write(foundation::StdText(t));
        UpdateCreateButton();
    });
    connect(txtFile_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings::LastCreateFileSource.Write(foundation::StdText(t));
        UpdateCreateButton();
    });
    connect(cmdBrowse, &QPushButton::clicked, this, &Creer::ChooseDestination);
    connect(cmdSrc_, &QPushButton::clicked, this, &Creer::ChooseSourceFile);
    connect(cmdDir_, &QPushButton::clicked, this, &Creer::ChooseSourceFolder);
    connect(cmdGo_, &QPushButton::clicked, this, &Creer::Create);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Setting these texts already fires the handlers above. The folder label fires nothing; its
    // path is first checked when ConnectSourceMode calls ModeChanged, so it has to be filled
    // before that call.
    txtDestFile_->setText(QText(settings::LastCreate.Text()));
    txtFile_->setText(QText(settings::LastCreateFileSource.Text()));
    lblDir_->setText(QText(settings::LastCreateDirSource.Text()));
    ConnectSourceMode(this, optFile_, optDir_, chkSubDir_, settings::Create, settings::Create_SubDir,
                      [this] { ModeChanged(); });
    foundation::ApplyTextSetters(this, kCreerTexts);
}

// Enables the inputs of the chosen mode and greys the others without clearing them, so switching
// back finds the earlier path intact. It ends with a recheck because the other source now decides
// whether Create is possible.
void Creer::ModeChanged() {
    const bool folder = optDir_->isChecked();
    txtFile_->setEnabled(!folder);
    cmdSrc_->setEnabled(!folder);
    lblDir_->setEnabled(folder);
    cmdDir_->setEnabled(folder);
    chkSubDir_->setEnabled(folder && lstFormat_->currentText().startsWith(QLatin1String("PACK")));
    UpdateCreateButton();
}

// Only the source of the current mode is tested on disk; the destination just has to be non-empty,
// since it normally does not exist yet. With "new.pak" as destination and folder mode on, an empty
// folder label keeps the button grey even if the file box names a real file.
void Creer::UpdateCreateButton() {
    const bool ready = !txtDestFile_->text().isEmpty() &&
                       (optDir_->isChecked() ? IsFolder(lblDir_->text()) : IsFile(txtFile_->text()));
    cmdGo_->setEnabled(ready);
}

// Splits the current destination to prefill the dialog: for "C:/games/pak0.pak" the start folder
// is "C:/games" and the file name "pak0.pak". A confirmed path goes through the text box and so is
// stored like a typed one.
void Creer::ChooseDestination() {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("CRE901");
    const fs::path last = StdPath(txtDestFile_->text());
    if (!last.empty()) {
        request.startFolder = last.parent_path();
        request.fileName = last.filename().string();
    }
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}, {"PACK (*.PAK)", {"*.pak"}}};
    // One filter per game, all with the same *.pak pattern; together with the two above the list
    // has eight entries. They differ only in the label the user sees.
    for (const char* game : {"Half Life", "Heretic 2", "Quake", "Quake 2", "Soldier of Fortune", "Trickstyle"})
        request.filters.push_back({std::string(game) + " PACK (*.PAK)", {"*.pak"}});
    if (auto chosen = main_.Prompter().SaveFile(request)) txtDestFile_->setText(QPath(*chosen));
}

void Creer::ChooseSourceFile() { ChooseFileInto(main_.Prompter(), "CRE902", txtFile_); }

void Creer::ChooseSourceFolder() {
    if (ChooseFolderInto(main_.Prompter(), lblDir_, settings::LastCreateDirSource)) UpdateCreateButton();
}

// Asks before replacing, closes the shown archive, writes, then opens the result. The question
// comes before the closing, so any answer other than Yes leaves both the window and the shown
// archive as they were.
void Creer::Create() {
    const fs::path destination = StdPath(txtDestFile_->text());
    std::error_code ec;
    if (fs::exists(destination, ec)) {
        foundation::Message question;
        question.text = foundation::GetLanguageText("CRE903") + "\r\n\r\n" + destination.string() + "\r\n\r\n" +
                        foundation::GetLanguageText("CRE904");
        question.icon = foundation::Icon::Warning;
        question.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("CRE905");
        if (main_.Prompter().Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) return;
    }
    // The shown archive may be the one replaced: it is closed first.
    main_.CloseArchive();
    // Starts as an error because the result type needs a value before the branches; both of them
    // overwrite it.
    foundation::Result<PakWriteSummary> written = foundation::Error{};
    if (optDir_->isChecked()) {
        hide();
        // Lives until the end of this branch, so the panels have their old texts back before a
        // failure or summary message appears. The single-file branch reports no progress and needs
        // none of this.
        PanelTexts panels(main_);
        main_.SetPanel("nb", QText(foundation::GetLanguageText("CRE906")));
        main_.SetPanel("taille", QString());
        main_.LockInterface();
        main_.Progress().ProgressShown = 0;
        main_.SetProgress(0);
        written = CreatePakFromFolder(destination, StdPath(lblDir_->text()), chkSubDir_->isChecked(), &main_.Progress());
        main_.UnlockInterface();
    } else {
        written = CreatePakFromFile(destination, StdPath(txtFile_->text()));
    }
    if (!written) {
        show();
        main_.Prompter().Show(Failure(written.error(), destination));
        return;
    }
    // The summary is shown for a folder only. The archive is opened before the dialog is accepted,
    // and neither step is reached after a failed write.
    if (optDir_->isChecked()) main_.Prompter().Show(CreationSummaryMessage(*written, destination));
    browser::OpenArchivePath(main_, destination.string());
    accept();
}

// Follows the same build order as Creer, then fills the destination list from the open archive.
// The radio buttons share the group box as parent, which is what makes them exclude each other.
Ajouter::Ajouter(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Ajouter"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* frmSrc = Named<QGroupBox>(this, "FrmSrc");
    optSingle_ = Named<QRadioButton>(frmSrc, "OptSingle");
    txtSingle_ = Named<QLineEdit>(frmSrc, "TxtSingle");
    cmdSingle_ = PlusButton(frmSrc, "CmdSingle");
    optDir_ = Named<QRadioButton>(frmSrc, "OptDir");
    lblDir_ = FolderLabel(frmSrc);
    cmdDir_ = PlusButton(frmSrc, "CmdDir");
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

    cmdGo_ = Named<QPushButton>(this, "CmdGo");
    cmdGo_->setDefault(true);
    auto* cmdCancel = Named<QPushButton>(this, "CmdCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdGo_);
    buttons->addWidget(cmdCancel);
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
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    lblDir_->setText(QText(settings::LastAddDirSource.Text()));
    lblDir_->setToolTip(lblDir_->text());
    txtSingle_->setText(QText(settings::LastAddFileSource.Text()));
    ConnectSourceMode(this, optSingle_, optDir_, chkSubDir_, settings::Ajouter, settings::Ajouter_SubDir,
                      [this] { ModeChanged(); });
    foundation::ApplyTextSetters(this, kAjouterTexts);

    const auto* archive = main_.Archive();
    // Without an open archive of an editable format there is no folder to choose, so the list
    // shows a text instead and is disabled. The null test must come first, as the format tag is
    // read through the pointer. Add repeats the same test before it writes.
    if (!archive || !drivers::FormatOf(archive->FormatTag).editable) {
        lstDest_->setEditText(QText(foundation::GetLanguageText("ADD902")));
        lstDest_->setEnabled(false);
        return;
    }
    // The blank entry stands for the top level of the archive, and typing another name is possible
    // because the list is editable. The folder selected in the main window is preset; its key "R"
    // is turned into the same blank text.
    lstDest_->addItem(QString());
    for (const auto& node : archive->folders) lstDest_->addItem(foundation::QName(node.Key));
    std::string preset = main_.GetSelectedFolderKey();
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

// In folder mode a path to a regular file is accepted too. Add handles that case by passing the
// folder flag as false, so this test and the flag there must be changed together.
void Ajouter::UpdateAddButton() {
    const bool ready = optDir_->isChecked() ? (IsFolder(lblDir_->text()) || IsFile(lblDir_->text()))
                                            : IsFile(txtSingle_->text());
    cmdGo_->setEnabled(ready);
}

void Ajouter::ChooseSourceFile() { ChooseFileInto(main_.Prompter(), "ADD110", txtSingle_); }

void Ajouter::ChooseSourceFolder() {
    if (ChooseFolderInto(main_.Prompter(), lblDir_, settings::LastAddDirSource)) UpdateAddButton();
}

// Checks the destination folder before anything is touched, so a name that cannot be normalised
// only brings a message and leaves the window open for correction. The window also stays open
// after a successful add, ready for another source.
void Ajouter::Add() {
    const auto* archive = main_.Archive();
    if (!archive || !drivers::FormatOf(archive->FormatTag).editable) return;
    // Copied as a string because the archive is closed further down and its path is still needed
    // to open it again.
    const std::string pak = archive->ArchivePath;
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
    foundation::Result<PakWriteSummary> added = foundation::Error{};
    {
        PanelTexts panels(main_);
        main_.SetPanel("nb", QText(foundation::GetLanguageText("CRE906")));
        main_.SetPanel("taille", QString());
        main_.LockInterface();
        main_.Progress().ProgressShown = 0;
        main_.SetProgress(0);
        added = AddToPak(pak, source, fromFolder && IsFolder(lblDir_->text()), chkSubDir_->isChecked(), *folder,
                         &main_.Progress());
        main_.UnlockInterface();
    }
    // Done before the result is examined, so the main window reloads the file after a failed add
    // as well. From here on the archive pointer taken at the top must not be used.
    main_.CloseArchive();
    browser::OpenArchivePath(main_, pak);
    if (!added) {
        main_.Prompter().Show(Failure(added.error(), source));
        return;
    }
    // A successful add can still list names under tooLong or refused. Each gets its own line, the
    // name followed by the reason in brackets, and is converted from code page 1252 because the
    // message text is UTF-8.
    if (!added->tooLong.empty() || !added->refused.empty()) {
        foundation::Message m;
        m.key = "ADD910";
        for (const auto& name : added->tooLong) m.detail += "\r\n" + foundation::Cp1252ToUtf8(name) + " (" + foundation::GetLanguageText("CREQPK") + ")";
        for (const auto& name : added->refused) m.detail += "\r\n" + foundation::Cp1252ToUtf8(name) + " (" + foundation::GetLanguageText("CRE903") + ")";
        m.icon = foundation::Icon::Information;
        main_.Prompter().Show(m);
    }
    // The destination folder is listed and selected, as a click on it would.
    if (!folder->empty()) {
        // An empty folder is the top level and needs no selection. The search covers all depths
        // and ignores case, and the loop stops after the first match. setCurrentItem does not send
        // itemClicked, so the signal is emitted by hand for the code that reacts to clicks.
        const auto items = main_.IndexTree()->findItems(foundation::QName(*folder), Qt::MatchFixedString | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : items) {
            main_.IndexTree()->setCurrentItem(item);
            main_.IndexTree()->scrollToItem(item);
            emit main_.IndexTree()->itemClicked(item, 0);
            break;
        }
    }
}

namespace {

// Each array element is one paragraph; adjacent literals without a comma join into one. A lost
// comma would therefore merge two paragraphs without any warning at that spot.
const char* const kNoticeFrench[] = {
    "Ceci est votre premier lancement d'une version de Corvid Cratemax qui permet la création et la modification de "
    "certains fichiers de jeux (comme les fichiers du format PACK [.PAK] de Quake, Quake 2, Half Life, Heretic 2, etc..).",
    "Ses nouvelles routines peuvent donc désormais modifier vos fichiers de jeux, et donc peut etre rendre quelques "
    "fichiers de jeux inutilisable.",
    "C'est pour cela que vous devez savoir deux (2) choses:",
    "1.) L'auteur de Corvid Cratemax ne pourra en aucun cas etre tenu pour responsable des dommages causés a vos "
    "fichiers de jeux. Faites une copie de vos fichiers avant de les modifier.",
    "2.) L'auteur a prévu une option qui permet de désactiver toutes les routines permettant la création/modification "
    "d'un fichier de jeu.",
    "Si vous decidez de desactiver les routines en question Corvid Cratemax marchera comme pour les versions "
    "antérieurs (c'est a dire sans jamais modifier un fichier de jeu).",
    "Sinon les nouvelles routines seront activées et vous pourrez si vous le souhaiter modifier et/ou créer des "
    "fichiers de jeux.",
    "Si vous changez d'avis cette option se trouve dans Options > Options Avancées (En bas).",
};

// Must keep the same number of elements as the French array, eight at present, because the
// constructor picks between the two arrays in a single expression.
const char* const kNoticeEnglish[] = {
    "This is your first time running a version of Corvid Cratemax allowing to create and modify some games files "
    "(like PACK [.PAK] files format of Quake, Quake 2, Half Life, Heretic 2, etc..).",
    "The new functions can now modify your game files (Add entries, Remove entries, etc..), and then can make those "
    "files unusable.",
    "This is why you should know two (2) things:",
    "1.) The author of Corvid Cratemax will not be responsible if your game files become unusable. Keep a copy of "
    "your files before you modify them.",
    "2.) The author have made an option allowing to disable all this create/modify games files functions.",
    "If you disable this functions Corvid Cratemax will work like previous versions (without modifying games files).",
    "Else the new functions will be available and you will, if you want, be able to create/modify games files.",
    "If you change your mind about this you can disable/enable this option in the Options > Advanced Options (At the "
    "Bottom).",
};

}  // namespace

// Builds the notice with its texts in the chosen language directly, without the language tables.
// The window flags ask for a title bar but no close button, so the two answer buttons are the
// visible way out.
License::License(QWidget* owner, bool english) : QDialog(owner) {
    setObjectName(QStringLiteral("License"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setWindowTitle(QText(foundation::ProductCaption()));
    // Answer reads this property back and writes the setting only when it is "create".
    setProperty("Tag", QStringLiteral("create"));
    auto* important = Named<QLabel>(this, "LblImportant");
    QFont bold = important->font();
    bold.setBold(true);
    important->setFont(bold);
    important->setText(english ? QStringLiteral("Important information:") : QStringLiteral("Information importante:"));
    auto* phase = Named<QLabel>(this, "LblPhase");
    phase->setText(QStringLiteral("1 / 1"));
    phase->setAlignment(Qt::AlignRight);
    auto* info = Named<QTextEdit>(this, "TxtInfo");
    info->setReadOnly(true);
    QStringList paragraphs;
    // The conditional yields an array only while both have the same type, length included. With
    // different lengths both would decay to pointers and this loop would no longer compile.
    for (const char* p : english ? kNoticeEnglish : kNoticeFrench) paragraphs << QString::fromUtf8(p);
    info->setPlainText(paragraphs.join(QStringLiteral("\n\n")));
    info->setMinimumSize(Px(6000), Px(3000));
    auto* agree = Named<QLabel>(this, "LblAgree");
    agree->setText(english ? QStringLiteral("Do you want to disable all create/modify game files functions?")
                           : QStringLiteral("Voulez-vous désactiver les routines de modification/creation de fichiers de jeux?"));
    agree->setAlignment(Qt::AlignCenter);
    agree->setWordWrap(true);
    agree->setStyleSheet(QStringLiteral("color: darkred;"));
    auto* yes = Named<QPushButton>(this, "CmdYes");
    yes->setText(english ? QStringLiteral("Yes") : QStringLiteral("Oui"));
    auto* no = Named<QPushButton>(this, "CmdNo");
    no->setText(english ? QStringLiteral("No") : QStringLiteral("Non"));
    // Enter therefore answers No, which stores "0" and keeps the functions enabled.
    no->setDefault(true);
    auto* head = new QHBoxLayout;
    head->addWidget(important, 1);
    head->addWidget(phase);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(info, 1);
    layout->addWidget(agree);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(no, &QPushButton::clicked, this, [this] { Answer(false); });
}

// A close request is dropped until Answer has run. Afterwards the event keeps its default accepted
// state and the window may close.
void License::closeEvent(QCloseEvent* event) {
    if (!answered_) event->ignore();
}

// The flag is set before accept, so that a close event caused by accept is no longer ignored. Both
// answers store a value, "1" for disable and "0" for keep, and either one marks the question as
// answered for later starts.
void License::Answer(bool disable) {
    answered_ = true;
    if (property("Tag").toString() == QLatin1String("create")) settings::DisableCreate.Write(disable ? "1" : "0");
    accept();
}

namespace {
// The presenter is created on the first call, so it can be replaced at any point of start-up
// without depending on the order of static objects. By default it runs the notice as a modal
// dialog.
NoticePresenter& Presenter() {
    static NoticePresenter presenter = [](License& notice) { notice.exec(); };
    return presenter;
}
}  // namespace

// The new presenter stays in force for later notices. It must be done with the notice when it
// returns, because the notice is a local object of the caller.
void SetNoticePresenter(NoticePresenter presenter) { Presenter() = std::move(presenter); }

// "NO" marks a setting without an answer; a stored "0" or "1" differs from it and returns false
// without showing anything. The setting is applied after the presenter returns, since the answer
// is written while the notice is up. True means the notice was presented.
bool ShowCreateNoticeIfUnanswered(browser::MainWindow& main) {
    if (settings::DisableCreate.Text("NO") != "NO") return false;
    License notice(&main, foundation::LanguageCount() > 0);
    Presenter()(notice);
    main.ApplyCreateSetting();
    return true;
}

// The step returns true whether or not the notice was shown, and whatever the answer was.
CVC_START_UP_STEP(browser::kStartFirstRunNotice, ShowCreateNotice) {
    ShowCreateNoticeIfUnanswered(w);
    return true;
}

// Each trigger builds a new window on the stack, so its fields are read from the settings and the
// open archive at that moment. exec blocks until the window closes, which keeps the local object
// alive for as long as it is used.
CVC_MAIN_FEATURE(InstallEditingCommands) {
    w.OnTriggered("Menu_Fichier_Creer", [&w] {
        Creer window(w);
        window.exec();
    });
    w.OnTriggered("Menu_Edition_Add", [&w] {
        Ajouter window(w);
        window.exec();
    });
}

}  // namespace cvc::editing

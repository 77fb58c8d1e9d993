/*
 * Shows the window that creates a new PAK from one file or from a folder. The text fields, the
 * mode buttons and the return to the window all lead to UpdateCreateButton, which enables Create
 * or lists what is missing. Create checks the destination, asks before replacing a file, closes
 * the archive shown, and then writes. On failure the window stays available with its fields as
 * they were; on success the new archive is opened in the main window and this one closes.
 */
#include "editing/ui/create_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "browser/ui/entry_handlers.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "drivers/entry_source.h"
#include "drivers/format_table.h"
#include "editing/pak_sources.h"
#include "editing/ui/pak_window_parts.h"
#include "foundation/code_page.h"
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

// The names of the labels, options and check box are those given in BuildForm and must change
// together with them.
const TextSetter kCreerTexts[] = {
    {"", TextTarget::Caption, "CRE000"},         {"StrNom", TextTarget::Caption, "CRE101"},
    {"StrFormat", TextTarget::Caption, "CRE102"}, {"OptFile", TextTarget::Caption, "CRE201"},
    {"OptDir", TextTarget::Caption, "CRE202"},    {"ChkSubDir", TextTarget::Caption, "CRE203"},
    {"CmdGo", TextTarget::Caption, "CRECM2"},     {"CmdCancel", TextTarget::Caption, "CRECM1"},
};

// Why a path typed or chosen gives no source of the kind wanted: none yet,
// nothing of that name, or something else of that name.
std::string SourceReason(const QString& text, bool folder) {
    // Called once the source has failed the test for its kind, so the order of the questions finds
    // the reason. In folder mode an empty text gives CRE916, a path that does not exist CRE917,
    // and a path to a file, which does exist, CRE918.
    if (text.isEmpty()) return foundation::GetLanguageText(folder ? "CRE916" : "CRE913");
    std::error_code ec;
    if (!fs::exists(StdPath(text), ec)) return foundation::GetLanguageText(folder ? "CRE917" : "CRE914");
    return foundation::GetLanguageText(folder ? "CRE918" : "CRE915");
}

// Why the archive cannot be written where it is named; empty when it can
// be tried. A name without a folder goes to the current folder.
std::string DestinationReason(const QString& text) {
    // Only what can be seen from the path is tested here. "out.pak" has no parent and passes,
    // while "new/out.pak" gives CRE920 as long as there is no folder "new". A file that exists
    // already is no obstacle, as Create asks about replacing it.
    if (text.isEmpty()) return foundation::GetLanguageText("CRE912");
    const fs::path destination = StdPath(text);
    std::error_code ec;
    if (fs::is_directory(destination, ec)) return foundation::GetLanguageText("CRE921");
    const fs::path folder = destination.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) return foundation::GetLanguageText("CRE920");
    return {};
}

}  // namespace

Creer::Creer(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Creer"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    QGridLayout* grid = BuildForm();
    QHBoxLayout* buttons = GoCancelRow(this, cmdGo_);
    // Must exist before the saved texts are set below: setting them can run UpdateCreateButton,
    // which writes to this label and to cmdGo_.
    lblWhy_ = Named<QLabel>(this, "LblWhy");
    lblWhy_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(lblWhy_);
    layout->addLayout(buttons);
    setMinimumWidth(Px(6000));

    connect(txtDestFile_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings::LastCreate.Write(foundation::StdText(t));
        UpdateCreateButton();
    });
    connect(txtFile_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings::LastCreateFileSource.Write(foundation::StdText(t));
        UpdateCreateButton();
    });
    connect(cmdSrc_, &QPushButton::clicked, this, &Creer::ChooseSourceFile);
    connect(cmdDir_, &QPushButton::clicked, this, &Creer::ChooseSourceFolder);
    connect(cmdGo_, &QPushButton::clicked, this, &Creer::Create);

    // Set after the connections, so a saved path is checked just as a typed one is.
    txtDestFile_->setText(QText(settings::LastCreate.Text()));
    txtFile_->setText(QText(settings::LastCreateFileSource.Text()));
    ConnectSourceMode(this, optFile_, optDir_, chkSubDir_, settings::Create, settings::Create_SubDir,
                      [this] { ModeChanged(); });
    foundation::ApplyTextSetters(this, kCreerTexts);
}

// The archive to write, its format and its source: one file or a folder.
QGridLayout* Creer::BuildForm() {
    // The widgets belong to the window itself. The grid is made without a parent and gets its
    // owner when the constructor adds it to the outer layout.
    auto* strNom = Named<QLabel>(this, "StrNom");
    txtDestFile_ = Named<QLineEdit>(this, "TxtDestFile");
    auto* cmdBrowse = foundation::BrowseButton(this, "CmdBrowse");
    auto* strFormat = Named<QLabel>(this, "StrFormat");
    lstFormat_ = Named<QComboBox>(this, "LstFormat");
    // The second argument is the format tag that ModeChanged reads back and looks up. The first is
    // for display and can change without affecting that lookup.
    lstFormat_->addItem(QStringLiteral("PACK - Quake 1/2, Half Life, Heretic 2, Trickstyle, .."), QStringLiteral("PACK"));
    optFile_ = Named<QRadioButton>(this, "OptFile");
    txtFile_ = Named<QLineEdit>(this, "TxtFile");
    cmdSrc_ = foundation::BrowseButton(this, "CmdSrc");
    optDir_ = Named<QRadioButton>(this, "OptDir");
    lblDir_ = FolderBox(this, settings::LastCreateDirSource, [this] { UpdateCreateButton(); });
    cmdDir_ = foundation::BrowseButton(this, "CmdDir");
    chkSubDir_ = Named<QCheckBox>(this, "ChkSubDir");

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
    // Connected here because this button is a local variable; the other two browse buttons are
    // members and are connected in the constructor.
    connect(cmdBrowse, &QPushButton::clicked, this, &Creer::ChooseDestination);
    return grid;
}

// Fields of the mode not chosen are disabled but keep their text, so switching back loses nothing.
// The button is checked last because the mode decides which source field counts.
void Creer::ModeChanged() {
    const bool folder = optDir_->isChecked();
    txtFile_->setEnabled(!folder);
    cmdSrc_->setEnabled(!folder);
    lblDir_->setEnabled(folder);
    cmdDir_->setEnabled(folder);
    // Sub-folders are offered where the format keeps folder paths.
    const auto& format = drivers::FormatOf(lstFormat_->currentData().toString().toStdString());
    chkSubDir_->setEnabled(folder && format.separator != 0);
    UpdateCreateButton();
}

// A grey Create says why, one line for each field that holds it back, in
// the language of the moment.
void Creer::UpdateCreateButton() {
    // The destination's reason comes first, then the source's. With no destination typed and a
    // source file that does not exist, the label gets the texts of CRE912 and CRE914 on two lines.
    // With nothing in the way the joined text is empty.
    const bool folder = optDir_->isChecked();
    QStringList why;
    if (const std::string reason = DestinationReason(txtDestFile_->text()); !reason.empty()) why << QText(reason);
    const QString source = folder ? lblDir_->text() : txtFile_->text();
    if (!(folder ? IsFolder(source) : IsFile(source))) why << QText(SourceReason(source, folder));
    foundation::ShowWhyGrey(why.join(QLatin1Char('\n')), lblWhy_, {cmdGo_});
}

// The source or the destination's folder may be made or moved while the
// user is in another window: back here, the button and its reason are
// checked again.
bool Creer::event(QEvent* event) {
    // Events reach this method while the constructor is still running, so the fields are touched
    // for this one type, which comes when the window is shown. The base class gets the event in
    // either case.
    if (event->type() == QEvent::WindowActivate) UpdateCreateButton();
    return QDialog::event(event);
}

void Creer::ChooseDestination() {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("CRE901");
    const fs::path last = StdPath(txtDestFile_->text());
    // With a path in the field, the dialog starts in its folder with its file name; with an empty
    // field the request keeps its defaults.
    if (!last.empty()) {
        request.startFolder = last.parent_path();
        request.fileName = last.filename().string();
    }
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}, {"PACK (*.PAK)", {"*.pak"}}};
    // These filters differ in their label alone; they all show the same "*.pak" files.
    for (const char* game : {"Half Life", "Heretic 2", "Quake", "Quake 2", "Soldier of Fortune", "Trickstyle"})
        request.filters.push_back({std::string(game) + " PACK (*.PAK)", {"*.pak"}});
    // Setting the text runs the textChanged handler, which saves the path and checks the button. A
    // cancelled dialog leaves the field as it was.
    if (auto chosen = main_.Prompter().SaveFile(request)) txtDestFile_->setText(QPath(*chosen));
}

void Creer::ChooseSourceFile() { ChooseFileInto(main_.Prompter(), "CRE902", txtFile_); }

void Creer::ChooseSourceFolder() { ChooseFolderInto(main_.Prompter(), lblDir_); }

void Creer::Create() {
    const fs::path destination = StdPath(txtDestFile_->text());
    // Refused before the question and before the shown archive is closed.
    foundation::GuardedFiles keep;
    // Collected while the archive is still open, since `open` must not be used after CloseArchive.
    // The list itself is needed later, because the create functions make the same check again.
    if (const auto* open = main_.Archive()) keep = drivers::ArchiveFiles(*open);
    // Left empty for a folder, so the comparison with the destination finds no match; the folder
    // walk passes the destination over by itself.
    const fs::path sourceFile = optDir_->isChecked() ? fs::path() : StdPath(txtFile_->text());
    if (foundation::Status s = CheckPakDestination(destination, sourceFile, keep); !s) {
        main_.Prompter().Show(Failure(s.error(), destination, "CRE950"));
        return;
    }
    std::error_code ec;
    if (fs::exists(destination, ec)) {
        foundation::Message question;
        question.text = foundation::GetLanguageText("CRE903") + "\r\n\r\n" + destination.string() + "\r\n\r\n" +
                        foundation::GetLanguageText("CRE904");
        question.icon = foundation::Icon::Warning;
        question.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("CRE905");
        // Any answer but Yes leaves both the file and the archive shown as they are, since nothing
        // has been closed yet.
        if (main_.Prompter().Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) return;
    }
    // The shown archive may be the one replaced: it is closed first.
    main_.CloseArchive();
    foundation::Result<PakWriteSummary> written = foundation::Error{};
    if (optDir_->isChecked()) {
        // Hidden while the main window shows the progress; a failure brings the window back below.
        hide();
        PanelTexts panels(main_);
        main_.SetPanel("nb", QText(foundation::GetLanguageText("CRE906")));
        main_.SetPanel("taille", QString());
        main_.LockInterface();
        main_.Progress().ProgressShown = 0;
        main_.SetProgress(0);
        written = CreatePakFromFolder(destination, StdPath(lblDir_->text()), chkSubDir_->isChecked(), &main_.Progress(),
                                      keep);
        main_.UnlockInterface();
    } else {
        // A single file is written without progress, so the panels and the interface lock are not
        // used.
        written = CreatePakFromFile(destination, sourceFile, keep);
    }
    if (!written) {
        show();
        const foundation::Error& e = written.error();
        // The detail of CREQPK is a Windows-1252 name and is converted, whereas that of PAK956 is
        // UTF-8 already and goes in unchanged. Other errors are shown with the destination.
        if (e.key == "CREQPK") main_.Prompter().Show(LeftOutMessage("CRE908", foundation::Cp1252ToUtf8(e.detail), "CREQPK"));
        else if (e.key == "PAK956") main_.Prompter().Show(LeftOutMessage("CRE908", e.detail, "PAK956"));
        else main_.Prompter().Show(Failure(e, destination, "CRE950"));
        return;
    }
    // A folder may have been packed with some files left out, and the summary names them. A single
    // file either went in or ended in the error above, so it needs no summary.
    if (optDir_->isChecked()) main_.Prompter().Show(CreationSummaryMessage(*written, destination));
    // The new archive is one the user opened: it heads the recent files.
    browser::OpenAndRemember(main_, destination.string());
    // Back in the main window, the list's keys act on the first file written.
    main_.SetCurrentRow(browser::FirstAddedRow(main_, -1));
    accept();
}

}  // namespace cvc::editing

/*
 * Shows the two modal windows that export the entries of the open archive as a text list or an
 * HTML page, and hooks them to their menu items. Check boxes and radio buttons take their first
 * state from the stored settings and write each change back at once, so Cancel does not undo them.
 * On OK, Export asks for a target, reads the widgets, gathers the archive's data into a source
 * structure and calls the writer. The window closes when the writing succeeds and stays open with
 * a message when it fails. Both windows share the entries frame and CurrentChoice.
 */
#include "export/ui/list_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/type_descriptions.h"
#include "browser/ui/main_window.h"
#include "drivers/entry_source.h"
#include "export/text_list.h"
#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/qt_translations.h"
#include "foundation/ui/window_texts.h"

namespace cvc::exporting {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

const TextSetter kListeTxtTexts[] = {
    {"", TextTarget::Caption, "LTX000"},          {"frmDisplay", TextTarget::Caption, "LTX100"},
    {"ChkPath", TextTarget::Caption, "LTX101"},   {"ChkRaw", TextTarget::Caption, "LTX102"},
    {"ChkSize", TextTarget::Caption, "LTX103"},   {"ChkPos", TextTarget::Caption, "LTX104"},
    {"ChkDataX", TextTarget::Caption, "LTX105"},  {"ChkDataY", TextTarget::Caption, "LTX106"},
    {"ChkHead", TextTarget::Caption, "LTX107"},   {"frmList", TextTarget::Caption, "LTX200"},
    {"optSelect", TextTarget::Caption, "LTX201"}, {"optAll", TextTarget::Caption, "LTX202"},
    {"optDir", TextTarget::Caption, "LTX203"},    {"ChkSubDir", TextTarget::Caption, "LTX204"},
    {"CmdCancel", TextTarget::Caption, "LTXCM1"}, {"CmdOk", TextTarget::Caption, "LTXCM2"},
};

// The value labels are absent because ShowTemplate fills them from the chosen template. The rows
// from frmList to ChkSubDir match the text window's table, since EntryChoiceFrame builds the same
// widgets for both.
const TextSetter kListeHtmlTexts[] = {
    {"", TextTarget::Caption, "LHT000"},          {"frmTemplate", TextTarget::Caption, "LHT100"},
    {"strVersion", TextTarget::Caption, "LHT101"}, {"strAuthor", TextTarget::Caption, "LHT102"},
    {"strEmail", TextTarget::Caption, "LHT103"},  {"strURL", TextTarget::Caption, "LHT104"},
    {"frmList", TextTarget::Caption, "LTX200"},   {"optSelect", TextTarget::Caption, "LTX201"},
    {"optAll", TextTarget::Caption, "LTX202"},    {"optDir", TextTarget::Caption, "LTX203"},
    {"ChkSubDir", TextTarget::Caption, "LTX204"}, {"frmSort", TextTarget::Caption, "LHT200"},
    {"OptAlpha", TextTarget::Caption, "LHT201"},  {"OptSize", TextTarget::Caption, "LHT202"},
    {"OptOffset", TextTarget::Caption, "LHT203"}, {"ChkReverse", TextTarget::Caption, "LHT204"},
    {"CmdCancel", TextTarget::Caption, "LTXCM1"}, {"CmdOk", TextTarget::Caption, "LTXCM2"},
};

// A check box that shows a flag setting and stores every change at once.
QCheckBox* FlagBox(QWidget* parent, const char* name, const foundation::Setting& setting) {
    auto* box = Named<QCheckBox>(parent, name);
    // The stored state is set before the signal is connected, so opening a window writes nothing
    // back. A stored number other than 1 shows as unchecked.
    box->setChecked(setting.Number() == 1);
    QObject::connect(box, &QCheckBox::toggled, box, [&setting](bool on) { setting.WriteFlag(on); });
    return box;
}

// Options stored as "0", "1", "2"...; any other stored text chooses the first.
void ModeButtons(const std::vector<QRadioButton*>& buttons, const foundation::Setting& setting) {
    // Text and number must both agree with the index: stored text "01" differs from "1" and so
    // selects button 0, whatever number it gives. `buttons` must not be empty, as one of them is
    // always checked.
    const std::int64_t stored = setting.Number();
    const std::string text = setting.Text();
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (text == std::to_string(i) && stored == static_cast<std::int64_t>(i)) chosen = i;
    buttons[chosen]->setChecked(true);
    // Choosing another button toggles two of them, the old one off and the new one on. Writing
    // just for the one switched on keeps the stored value from depending on the order of the two
    // signals.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        QObject::connect(buttons[i], &QRadioButton::toggled, buttons[i], [&setting, i](bool on) {
            if (on) setting.WriteNumber(static_cast<std::int64_t>(i));
        });
}

// The last list saved supplies the folder and the open archive the file name, so each kind of list
// returns to its own folder but is named after the current archive.
foundation::FileDialogRequest SaveRequest(const std::string& lastSaved, const std::string& archivePath,
                                          const std::string& extension, const char* filterKey,
                                          std::vector<std::string> patterns) {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("LTX300");
    const auto proposal = ProposeListName(lastSaved, archivePath, extension);
    request.startFolder = proposal.parent_path();
    request.fileName = proposal.filename().string();
    std::string label = foundation::GetLanguageText(filterKey) + " (";
    // Two patterns "*.htm" and "*.html" give a label ending in "(*.htm *.html)". The label has to
    // be finished before the patterns are moved into the filter below.
    for (std::size_t i = 0; i < patterns.size(); ++i) label += (i ? " " : "") + patterns[i];
    request.filters = {{label + ")", std::move(patterns)}, {foundation::GetLanguageText("ALLFIL"), {"*"}}};
    return request;
}

foundation::Message ExportFailure(const std::string& detail, const std::filesystem::path& target) {
    foundation::Message m;
    m.text = foundation::GetLanguageText("LTX950");
    m.detail = detail;
    m.path = target.string();
    m.icon = foundation::Icon::Warning;
    return m;
}

// The entries frame: the three options stored as one mode setting, and the
// sub-folders box indented under the folder option.
QGroupBox* EntryChoiceFrame(QWidget* parent, const foundation::Setting& mode, const foundation::Setting& subDir,
                            EntryChoiceControls& c) {
    auto* frame = Named<QGroupBox>(parent, "frmList");
    // Qt makes radio buttons with the same parent exclude one another. Having the frame as parent
    // keeps this group apart from the sort options of the HTML window.
    c.optSelect = Named<QRadioButton>(frame, "optSelect");
    c.optAll = Named<QRadioButton>(frame, "optAll");
    c.optDir = Named<QRadioButton>(frame, "optDir");
    c.chkSubDir = FlagBox(frame, "ChkSubDir", subDir);
    // The position in this list is the stored number: 0 for all, 1 for the selection, 2 for the
    // folder. It differs from the order on screen, and changing it would give settings already
    // stored another meaning.
    ModeButtons({c.optAll, c.optSelect, c.optDir}, mode);
    auto* list = new QVBoxLayout(frame);
    list->setSpacing(1);
    list->addWidget(c.optSelect);
    list->addWidget(c.optAll);
    list->addWidget(c.optDir);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(Px(240));
    indented->addWidget(c.chkSubDir);
    list->addLayout(indented);
    return frame;
}

}  // namespace

ListMode EntryChoiceControls::Mode() const {
    return optSelect->isChecked() ? ListMode::Selection : optDir->isChecked() ? ListMode::Folder : ListMode::All;
}

// Takes the state of the main window at the moment of the call. The selected indexes are filled in
// whatever the mode. The folder key keeps its default when the tree has no current item, so the
// key is not asked for without one.
EntryChoice CurrentChoice(browser::MainWindow& main, ListMode mode, bool subFolders) {
    EntryChoice choice;
    choice.mode = mode;
    choice.subFolders = subFolders;
    if (main.IndexTree()->currentItem()) choice.folderKey = main.GetSelectedFolderKey();
    choice.selected = main.SelectedEntryIndexes();
    return choice;
}

ListeTXT::ListeTXT(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("ListeTXT"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* frmDisplay = Named<QGroupBox>(this, "frmDisplay");
    chkPath_ = FlagBox(frmDisplay, "ChkPath", settings::LT_Path);
    chkRaw_ = FlagBox(frmDisplay, "ChkRaw", settings::LT_Raw);
    chkSize_ = FlagBox(frmDisplay, "ChkSize", settings::LT_Size);
    chkPos_ = FlagBox(frmDisplay, "ChkPos", settings::LT_Pos);
    chkDataX_ = FlagBox(frmDisplay, "ChkDataX", settings::LT_DataX);
    chkDataY_ = FlagBox(frmDisplay, "ChkDataY", settings::LT_DataY);
    chkHead_ = FlagBox(frmDisplay, "ChkHead", settings::LT_Head);
    auto* display = new QVBoxLayout(frmDisplay);
    display->setSpacing(1);
    for (QCheckBox* box : {chkPath_, chkRaw_, chkSize_, chkPos_, chkDataX_, chkDataY_, chkHead_}) display->addWidget(box);

    auto* frmList = EntryChoiceFrame(this, settings::LT_Mode, settings::LT_SubDir, choice_);

    auto* cmdCancel = Named<QPushButton>(this, "CmdCancel");
    auto* cmdOk = Named<QPushButton>(this, "CmdOk");
    cmdOk->setDefault(true);
    for (QPushButton* b : {cmdCancel, cmdOk}) b->setMinimumSize(Px(1095), Px(375));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdCancel);
    buttons->addStretch(1);
    buttons->addWidget(cmdOk);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(frmList, 1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frmDisplay);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    foundation::ApplyTextSetters(this, kListeTxtTexts);

    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK runs Export instead of accept, so a cancelled file dialog or a failed write leaves the
    // window and its choices in place.
    connect(cmdOk, &QPushButton::clicked, this, &ListeTXT::Export);
}

void ListeTXT::Export() {
    const auto* archive = main_.Archive();
    if (!archive) return;
    auto target = main_.Prompter().SaveFile(SaveRequest(settings::ListTXTDir.Text(), archive->ArchivePath, ".txt",
                                                        "LTXTXT", {"*.txt"}));
    if (!target) return;
    // The full file name is stored before anything is written; a later ProposeListName takes the
    // folder from it, even if this export fails.
    settings::ListTXTDir.Write(target->string());
    TextListOptions o;
    o.path = chkPath_->isChecked();
    o.raw = chkRaw_->isChecked();
    o.size = chkSize_->isChecked();
    o.pos = chkPos_->isChecked();
    o.dataX = chkDataX_->isChecked();
    o.dataY = chkDataY_->isChecked();
    o.head = chkHead_->isChecked();
    o.choice = CurrentChoice(main_, choice_.Mode(), choice_.chkSubDir->isChecked());
    // One reading of the clock supplies both texts, so date and time cannot fall on two sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = foundation::LanguageLocale();
    // Filled by position: the values must follow the order of the fields in TextListSource. The
    // entry table is borrowed from the archive, not copied, and is needed until WriteTextList
    // returns.
    TextListSource source{&archive->entries, archive->ArchivePath,
                          locale.toString(now.date(), QLocale::ShortFormat).toStdString(),
                          locale.toString(now.time(), QLocale::ShortFormat).toStdString(),
                          drivers::ArchiveFiles(*archive)};
    if (auto written = WriteTextList(*target, source, o); !written) {
        main_.Prompter().Show(ExportFailure(written.error().detail, *target));
        return;
    }
    accept();
}

ListeHTML::ListeHTML(browser::MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("ListeHTML"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* frmTemplate = Named<QGroupBox>(this, "frmTemplate");
    lstTemplate_ = Named<QComboBox>(frmTemplate, "LstTemplate");
    auto* info = new QGridLayout;
    // Row i of both arrays must describe the same value, and the label members below are picked by
    // these indexes: 0 version, 1 author, 2 e-mail, 3 URL.
    const char* captions[] = {"strVersion", "strAuthor", "strEmail", "strURL"};
    const char* values[] = {"lblVersion", "lblAuthor", "lblEmail", "lblURL"};
    QLabel* valueLabels[4];
    for (int i = 0; i < 4; ++i) {
        auto* caption = Named<QLabel>(frmTemplate, captions[i]);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabels[i] = Named<QLabel>(frmTemplate, values[i]);
        info->addWidget(caption, i, 0);
        info->addWidget(valueLabels[i], i, 1);
    }
    lblVersion_ = valueLabels[0];
    lblAuthor_ = valueLabels[1];
    lblEmail_ = valueLabels[2];
    lblUrl_ = valueLabels[3];
    for (QLabel* link : {lblEmail_, lblUrl_}) link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    info->setColumnStretch(1, 1);
    auto* templateLayout = new QVBoxLayout(frmTemplate);
    templateLayout->addWidget(lstTemplate_);
    templateLayout->addLayout(info);

    imgPreview_ = Named<QLabel>(this, "ImgPreview");
    // With a fixed size the window does not change shape from one template to the next. The
    // picture is not scaled, so a larger one shows its upper left part.
    imgPreview_->setFixedSize(Px(3060), Px(1560));
    imgPreview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imgPreview_->setFrameShape(QFrame::StyledPanel);

    auto* frmList = EntryChoiceFrame(this, settings::LH_Mode, settings::LH_SubDir, choice_);

    auto* frmSort = Named<QGroupBox>(this, "frmSort");
    optAlpha_ = Named<QRadioButton>(frmSort, "OptAlpha");
    optSize_ = Named<QRadioButton>(frmSort, "OptSize");
    optOffset_ = Named<QRadioButton>(frmSort, "OptOffset");
    chkReverse_ = FlagBox(frmSort, "ChkReverse", settings::LH_SortReverse);
    ModeButtons({optAlpha_, optSize_, optOffset_}, settings::LH_Sort);
    auto* sort = new QHBoxLayout(frmSort);
    for (QWidget* w : std::initializer_list<QWidget*>{optAlpha_, optSize_, optOffset_, chkReverse_}) sort->addWidget(w);

    auto* cmdCancel = Named<QPushButton>(this, "CmdCancel");
    cmdOk_ = Named<QPushButton>(this, "CmdOk");
    cmdOk_->setDefault(true);
    auto* statusBar = Named<QStatusBar>(this, "Status");
    statusBar->setSizeGripEnabled(false);
    status_ = Named<QLabel>(statusBar, "StatusPanel1");
    statusBar->addWidget(status_, 1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(imgPreview_);
    middle->addWidget(frmList, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdOk_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(frmSort, 1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frmTemplate);
    layout->addLayout(middle);
    layout->addLayout(bottom);
    layout->addWidget(statusBar);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    foundation::ApplyTextSetters(this, kListeHtmlTexts);

    // Row numbers of the combo box are used as indexes into `templates_`, so the items must be
    // added in this order, and neither may be sorted or shortened alone.
    templates_ = ListTemplates({foundation::UserDataDir(), foundation::ShippedDataDir()});
    for (const auto& t : templates_) lstTemplate_->addItem(QText(t.name));
    connect(lstTemplate_, &QComboBox::currentIndexChanged, this, &ListeHTML::ShowTemplate);
    // Without a template there is nothing to write a page from.
    cmdOk_->setEnabled(!templates_.empty());
    if (!templates_.empty()) {
        // The last template listed is chosen first. The signal is blocked because ShowTemplate is
        // called once below in all cases: with a single template the box already stands at row 0,
        // and setting row 0 again would emit nothing.
        const QSignalBlocker quiet(lstTemplate_);
        lstTemplate_->setCurrentIndex(static_cast<int>(templates_.size()) - 1);
    }
    ShowTemplate(lstTemplate_->currentIndex());

    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdOk_, &QPushButton::clicked, this, &ListeHTML::Export);
}

void ListeHTML::ShowTemplate(int row) {
    // Everything is cleared first, so a template that cannot be read leaves empty labels instead
    // of the previous template's details.
    imgPreview_->clear();
    for (QLabel* l : {lblVersion_, lblAuthor_, lblEmail_, lblUrl_}) l->clear();
    if (row < 0 || row >= static_cast<int>(templates_.size())) return;
    auto info = ReadTemplateInfo(templates_[static_cast<std::size_t>(row)].file);
    if (!info) return;
    lblVersion_->setText(QText(info->version));
    lblAuthor_->setText(QText(info->author));
    lblEmail_->setText(QText(info->email));
    lblUrl_->setText(QText(info->url));
    if (info->preview) {
        QPixmap picture;
        // The preview is loaded from memory: no temporary file is needed.
        if (picture.loadFromData(reinterpret_cast<const uchar*>(info->preview->data()),
                                 static_cast<uint>(info->preview->size())))
            imgPreview_->setPixmap(picture);
    }
}

void ListeHTML::Export() {
    const auto* archive = main_.Archive();
    const int row = lstTemplate_->currentIndex();
    if (!archive || row < 0 || row >= static_cast<int>(templates_.size())) return;
    auto target = main_.Prompter().SaveFile(SaveRequest(settings::ListHTMLDir.Text(), archive->ArchivePath, ".html",
                                                        "LTXHTM", {"*.htm", "*.html"}));
    if (!target) return;
    settings::ListHTMLDir.Write(target->string());
    HtmlListOptions o;
    o.choice = CurrentChoice(main_, choice_.Mode(), choice_.chkSubDir->isChecked());
    o.sort = optSize_->isChecked() ? SortOrder::Size : optOffset_->isChecked() ? SortOrder::Offset : SortOrder::Name;
    o.reverse = chkReverse_->isChecked();
    HtmlListSource source;
    source.entries = &archive->entries;
    source.archivePath = archive->ArchivePath;
    source.formatTag = archive->FormatTag;
    source.guarded = drivers::ArchiveFiles(*archive);
    // The lambda copies the archive pointer, not the archive, so the archive has to stay open
    // until WriteHtmlList returns.
    source.describe = [archive](const std::string& file, std::size_t index) {
        return browser::GetFileTypeDescription(*archive, file, index);
    };
    source.status = [this](const std::string& text) {
        status_->setText(QText(text));
        // setText just schedules a paint, which waits for the event loop. Export holds this thread
        // until the page is done, so repaint is needed to show each text in time.
        status_->repaint();
    };
    auto written = WriteHtmlList(*target, templates_[static_cast<std::size_t>(row)].file, source, o, &main_.Prompter());
    if (written.failure) {
        status_->setText(QText(HtmlListFailureStatus(written)));
        main_.Prompter().Show(HtmlListFailureMessage(*target, written));
        return;
    }
    if (auto done = HtmlListDoneMessage(*target, written)) main_.Prompter().Show(*done);
    accept();
}

void ShowListeTXT(browser::MainWindow& main) {
    // Built anew on each call, so the stored settings are read again. exec runs its own event loop
    // and returns when the window is closed, after which the local object is destroyed along with
    // its widgets.
    ListeTXT window(main);
    window.exec();
}

void ShowListeHTML(browser::MainWindow& main) {
    // A new window also lists the template folders again, so templates added since the last time
    // appear.
    ListeHTML window(main);
    window.exec();
}

CVC_MAIN_FEATURE(InstallListExports) {
    // The handlers hold the main window by reference, so it must live as long as they can be
    // called.
    w.OnTriggered("Menu_Edition_Creer_Texte", [&w] { ShowListeTXT(w); });
    w.OnTriggered("Menu_Edition_Creer_HTML", [&w] { ShowListeHTML(w); });
}

}  // namespace cvc::exporting

// The advanced page of the options window: the copy buffer, the palettes,
// the temporary folder, the default program and the switch that disables
// creating and modifying archives.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "conversion/ui/palette_windows.h"
#include "drivers/entry_source.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::BrowseButton;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

// Each row gives a control's name, the property to set and the key of its text. A control with
// both a caption and a tooltip takes two rows, as OptTmpDefault does. The names repeat those given
// to Named and SwitchCheck below, so renaming a control means changing both places.
const TextSetter kAdvancedTexts[] = {
    {"FrmAdv1", TextTarget::Caption, "OPC100"},
    {"FrmAdv2", TextTarget::Caption, "OPC110"},
    {"FrmAdv3", TextTarget::Caption, "OPC120"},
    {"FrmAdv4", TextTarget::Caption, "OPC130"},
    {"FrmAdv5", TextTarget::Caption, "OPC150"},
    {"OptDisable", TextTarget::Caption, "OPC151"},
    {"CmdGestPAL", TextTarget::Caption, "OPC111"},
    {"OptTmpDefault", TextTarget::Caption, "OPC121"},
    {"LblDEFPrg", TextTarget::Caption, "OPC131"},
    {"OptDEFPrgDefault", TextTarget::Caption, "OPC134"},
    {"OptTmpDefault", TextTarget::ToolTip, "OPT121"},
    {"LstBuffer", TextTarget::ToolTip, "OPT101"},
};

// Keeps the page's controls and answers the signals of the options window: loading fills the
// controls, textsApplied puts in the texts of the language, unloading stores what was not written
// at once. The control pointers don't own anything; the widgets belong to their Qt parents.
class AdvancedPage : public QObject {
public:
    AdvancedPage(Options& o, QWidget* page);

private:
    QGroupBox* BuildBuffer(QWidget* page);
    QGroupBox* BuildPalettes(QWidget* page);
    QGroupBox* BuildTemporaryFolder(QWidget* page);
    QGroupBox* BuildDefaultProgram(QWidget* page);
    QGroupBox* BuildDisable(QWidget* page);
    void Load();
    void FillBufferItems();
    void BufferChosen(int item);
    void BrowseTemporaryFolder();
    void BrowseDefaultProgram();
    void Unload();

    Options& o_;
    QComboBox* lstBuffer_ = nullptr;
    QCheckBox* optTmpDefault_ = nullptr;
    QLabel* txtTmpPath_ = nullptr;
    QPushButton* cmdBrowseDir_ = nullptr;
    QLineEdit* txtDefPrg_ = nullptr;
};

// Being a child of the page, this object is deleted along with it, which also ends its
// connections. The boxes are built before the signals are connected, because the handlers use the
// control pointers that the Build methods fill.
AdvancedPage::AdvancedPage(Options& o, QWidget* page) : QObject(page), o_(o) {
    auto* layout = new QGridLayout(page);
    layout->addWidget(BuildBuffer(page), 0, 0);
    layout->addWidget(BuildPalettes(page), 0, 1);
    layout->addWidget(BuildTemporaryFolder(page), 1, 0, 1, 2);
    layout->addWidget(BuildDefaultProgram(page), 2, 0, 1, 2);
    layout->addWidget(BuildDisable(page), 3, 0, 1, 2);
    // The empty row below the boxes takes the spare height, so the boxes stay together at the top.
    layout->setRowStretch(4, 1);
    connect(&o_, &Options::loading, this, &AdvancedPage::Load);
    connect(&o_, &Options::unloading, this, &AdvancedPage::Unload);
    connect(&o_, &Options::textsApplied, this, [this] {
        foundation::ApplyTextSetters(&o_, kAdvancedTexts);
        FillBufferItems();
    });
}

QGroupBox* AdvancedPage::BuildBuffer(QWidget* page) {
    auto* frmAdv1 = Named<QGroupBox>(page, "FrmAdv1");
    lstBuffer_ = Named<QComboBox>(frmAdv1, "LstBuffer");
    (new QVBoxLayout(frmAdv1))->addWidget(lstBuffer_);
    // Also fires when code moves the selection, not just the user; FillBufferItems blocks it for
    // that reason.
    connect(lstBuffer_, &QComboBox::currentIndexChanged, this, &AdvancedPage::BufferChosen);
    return frmAdv1;
}

QGroupBox* AdvancedPage::BuildPalettes(QWidget* page) {
    auto* frmAdv2 = Named<QGroupBox>(page, "FrmAdv2");
    auto* cmdGestPal = Named<QPushButton>(frmAdv2, "CmdGestPAL");
    (new QVBoxLayout(frmAdv2))->addWidget(cmdGestPal);
    connect(cmdGestPal, &QPushButton::clicked, this, [this] {
        // Stays as default-constructed when no archive is open; otherwise it carries the files of
        // the archive open in the main window to the palette window.
        foundation::GuardedFiles keep;
        if (const auto* open = o_.Main().Archive()) keep = drivers::ArchiveFiles(*open);
        conversion::ShowGestionPAL(&o_, o_.Prompter(), keep);
    });
    return frmAdv2;
}

QGroupBox* AdvancedPage::BuildTemporaryFolder(QWidget* page) {
    auto* frmAdv3 = Named<QGroupBox>(page, "FrmAdv3");
    // The callback uses txtTmpPath_ and cmdBrowseDir_, which are assigned further down, so it must
    // not run before this method has created them. Ticking replaces the shown path with the result
    // of GetWinTempPath and locks it; any other state keeps the text and unlocks the label and the
    // button.
    optTmpDefault_ = o_.SwitchCheck(frmAdv3, "OptTmpDefault", [this](BoxState state) {
        const bool byDefault = state == BoxState::Set;
        if (byDefault) txtTmpPath_->setText(QText(foundation::GetWinTempPath()));
        txtTmpPath_->setEnabled(!byDefault);
        cmdBrowseDir_->setEnabled(!byDefault);
    });
    txtTmpPath_ = Named<QLabel>(frmAdv3, "txtTMPPath");
    txtTmpPath_->setFrameShape(QFrame::Box);
    // A label doesn't paint its own background by default; without this the white set in the
    // palette would not show.
    txtTmpPath_->setAutoFillBackground(true);
    QPalette white = txtTmpPath_->palette();
    white.setColor(QPalette::Window, Qt::white);
    txtTmpPath_->setPalette(white);
    // The label and the button start disabled and remain so until the switch's callback enables
    // them.
    txtTmpPath_->setEnabled(false);
    txtTmpPath_->setMinimumWidth(Px(2000));
    cmdBrowseDir_ = BrowseButton(frmAdv3, "CmdBrowseDir");
    cmdBrowseDir_->setEnabled(false);
    connect(cmdBrowseDir_, &QPushButton::clicked, this, &AdvancedPage::BrowseTemporaryFolder);
    auto* tmp = new QHBoxLayout(frmAdv3);
    tmp->addWidget(optTmpDefault_);
    tmp->addWidget(txtTmpPath_, 1);
    tmp->addWidget(cmdBrowseDir_);
    return frmAdv3;
}

QGroupBox* AdvancedPage::BuildDefaultProgram(QWidget* page) {
    auto* frmAdv4 = Named<QGroupBox>(page, "FrmAdv4");
    auto* optDefPrg = o_.SwitchCheck(frmAdv4, "OptDEFPrgDefault");
    auto* lblDefPrg = Named<QLabel>(frmAdv4, "LblDEFPrg");
    txtDefPrg_ = Named<QLineEdit>(frmAdv4, "TxtDEFPrg");
    auto* cmdBrowsePrg = BrowseButton(frmAdv4, "CmdBrowsePrg");
    connect(cmdBrowsePrg, &QPushButton::clicked, this, &AdvancedPage::BrowseDefaultProgram);
    auto* prg = new QGridLayout(frmAdv4);
    prg->addWidget(optDefPrg, 0, 0, 1, 3);
    prg->addWidget(lblDefPrg, 1, 0);
    prg->addWidget(txtDefPrg_, 1, 1);
    prg->addWidget(cmdBrowsePrg, 1, 2);
    prg->setColumnStretch(1, 1);
    return frmAdv4;
}

QGroupBox* AdvancedPage::BuildDisable(QWidget* page) {
    auto* frmAdv5 = Named<QGroupBox>(page, "FrmAdv5");
    // The callback captures this reference, which stands for the main window itself and not for a
    // local copy, so it stays usable after the method returns for as long as that window lives.
    browser::MainWindow& main = o_.Main();
    (new QVBoxLayout(frmAdv5))
        ->addWidget(o_.SwitchCheck(frmAdv5, "OptDisable", [&main](BoxState) { main.ApplyCreateSetting(); }));
    return frmAdv5;
}

// The items must be there before the selection is set, since a combo box can't select a missing
// row. That last call runs without a signal blocker, so a change of row reaches BufferChosen and
// writes the size of that row.
void AdvancedPage::Load() {
    txtTmpPath_->setText(QText(settings::TmpPath.Text(foundation::GetWinTempPath())));
    txtDefPrg_->setText(QText(ShownDefaultProgram()));
    FillBufferItems();
    lstBuffer_->setCurrentIndex(BufferItemOf(settings::BufferLen.Text()));
}

// The items are texts of the current language; the choice stays.
void AdvancedPage::FillBufferItems() {
    // Clearing the list moves the index to -1, and the first item added moves it to 0. Unblocked,
    // BufferChosen would store the first size on the way. With nothing selected before (-1), that
    // size would even stay stored, because BufferChosen ignores the final return to -1.
    const QSignalBlocker quiet(lstBuffer_);
    const int selected = lstBuffer_->currentIndex();
    lstBuffer_->clear();
    for (const std::string& item : BufferItemTexts()) lstBuffer_->addItem(QText(item));
    lstBuffer_->setCurrentIndex(selected);
}

// An index of -1 means no selection and is ignored. Items and sizes are matched by position, so
// BufferItemTexts has to keep the order of kBufferSizes.
void AdvancedPage::BufferChosen(int item) {
    if (item >= 0 && item < static_cast<int>(kBufferSizes.size()))
        settings::BufferLen.Write(kBufferSizes[static_cast<std::size_t>(item)]);
}

// Changes only the label; Unload writes the path to the settings later. A cancelled dialog leaves
// the label as it was.
void AdvancedPage::BrowseTemporaryFolder() {
    const auto start = TemporaryFolderStart(txtTmpPath_->text().toStdString());
    if (auto chosen = o_.Prompter().ChooseFolder("", start)) txtTmpPath_->setText(foundation::QPath(*chosen));
}

// Unlike the temporary folder, the chosen program is stored at once. Cancelling changes neither
// the setting nor the box.
void AdvancedPage::BrowseDefaultProgram() {
    const auto chosen = o_.Prompter().OpenFile(DefaultProgramRequest(txtDefPrg_->text().toStdString()));
    if (!chosen) return;
    settings::DEFPrg.Write(chosen->string());
    txtDefPrg_->setText(foundation::QPath(*chosen));
}

// Stores the tick of the temporary folder and then the path in the label, whichever state the tick
// has. The label is the only place where a newly browsed folder is held until now.
void AdvancedPage::Unload() {
    if (const SwitchBox* s = FindSwitch("OptTmpDefault")) StoreState(*s, BoxStateOfCheck(optTmpDefault_->checkState()));
    settings::TmpPath.Write(txtTmpPath_->text().toStdString());
}

}  // namespace

// The new object needs no owner here: its constructor passes the page on as its QObject parent.
CVC_OPTIONS_PAGE(InstallAdvancedPage) { new AdvancedPage(o, o.Page(OptionsTab::Advanced)); }

}  // namespace cvc::settings_ui

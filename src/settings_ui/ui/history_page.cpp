// The history page of the options window: the recent archives of the File
// menu, and the last file or folder each dialog remembers.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/recent_history.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

// The names match those given in BuildRecent and BuildDialogs. The entries of LstHis are
// translated separately, in Translated.
const TextSetter kHistoryTexts[] = {
    {"FrmHis1", TextTarget::Caption, "OPC300"},    {"FrmHis2", TextTarget::Caption, "OPC310"},
    {"StrNumRecent", TextTarget::Caption, "OPC301"}, {"StrFiles", TextTarget::Caption, "OPC302"},
    {"StrGestion", TextTarget::Caption, "OPC303"}, {"CmdDel", TextTarget::Caption, "OPC304"},
    {"CmdDelAll", TextTarget::Caption, "OPC305"},  {"StrMenu", TextTarget::Caption, "OPC311"},
    {"StrFilDir", TextTarget::Caption, "OPC312"},
};

class HistoryPage : public QObject {
public:
    HistoryPage(Options& o, QWidget* page);

private:
    QGroupBox* BuildRecent(QWidget* page);
    QGroupBox* BuildDialogs(QWidget* page);
    void Load();
    void Translated();
    void NumRecentChanged(int value);
    void FillRecentList();
    void RecentChosen(int item);
    void DeleteRecent();
    void DeleteAllRecents();
    void HistoryChosen(int item);
    void HistoryTextChanged(const QString& text);

    Options& o_;
    QSlider* numRecent_ = nullptr;
    QLabel* lblNumRecent_ = nullptr;
    QComboBox* lstRecent_ = nullptr;
    QPushButton* cmdDel_ = nullptr;
    QPushButton* cmdDelAll_ = nullptr;
    QComboBox* lstHis_ = nullptr;
    QLineEdit* txtHis_ = nullptr;
};

// Nothing is read from the settings here; the values come with the loading signal and the texts
// with textsApplied.
HistoryPage::HistoryPage(Options& o, QWidget* page) : QObject(page), o_(o) {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(BuildRecent(page));
    layout->addWidget(BuildDialogs(page));
    layout->addStretch(1);
    connect(&o_, &Options::loading, this, &HistoryPage::Load);
    connect(&o_, &Options::textsApplied, this, &HistoryPage::Translated);
}

QGroupBox* HistoryPage::BuildRecent(QWidget* page) {
    auto* frmHis1 = Named<QGroupBox>(page, "FrmHis1");
    auto* strNumRecent = Named<QLabel>(frmHis1, "StrNumRecent");
    numRecent_ = Named<QSlider>(frmHis1, "NumRecent");
    numRecent_->setOrientation(Qt::Horizontal);
    numRecent_->setRange(0, 10);
    numRecent_->setSingleStep(1);
    numRecent_->setPageStep(2);
    // A starting value only, set before valueChanged is connected so that building the page does
    // not write to the settings. For the same reason the label beside it is given its "3" by hand.
    numRecent_->setValue(3);
    numRecent_->setTickPosition(QSlider::TicksBelow);
    lblNumRecent_ = Named<QLabel>(frmHis1, "LblNumRecent");
    lblNumRecent_->setText(QStringLiteral("3"));
    lblNumRecent_->setMinimumWidth(Px(300));
    lblNumRecent_->setAlignment(Qt::AlignCenter);
    auto* strFiles = Named<QLabel>(frmHis1, "StrFiles");
    auto* strGestion = Named<QLabel>(frmHis1, "StrGestion");
    lstRecent_ = Named<QComboBox>(frmHis1, "LstRecent");
    lstRecent_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lstRecent_->setMinimumContentsLength(20);
    cmdDel_ = Named<QPushButton>(frmHis1, "CmdDel");
    cmdDelAll_ = Named<QPushButton>(frmHis1, "CmdDelAll");
    // Both buttons wait for RecentChosen, which enables them once an entry is selected.
    cmdDel_->setEnabled(false);
    cmdDelAll_->setEnabled(false);
    connect(numRecent_, &QSlider::valueChanged, this, &HistoryPage::NumRecentChanged);
    connect(lstRecent_, &QComboBox::currentIndexChanged, this, &HistoryPage::RecentChosen);
    connect(cmdDel_, &QPushButton::clicked, this, &HistoryPage::DeleteRecent);
    connect(cmdDelAll_, &QPushButton::clicked, this, &HistoryPage::DeleteAllRecents);
    auto* his1 = new QGridLayout(frmHis1);
    auto* size = new QHBoxLayout;
    size->addWidget(numRecent_, 1);
    size->addWidget(lblNumRecent_);
    size->addWidget(strFiles);
    his1->addWidget(strNumRecent, 0, 0);
    his1->addLayout(size, 0, 1, 1, 2);
    his1->addWidget(strGestion, 1, 0);
    his1->addWidget(lstRecent_, 1, 1);
    his1->addWidget(cmdDel_, 1, 2);
    his1->addWidget(cmdDelAll_, 2, 1, 1, 2);
    his1->setColumnStretch(1, 1);
    return frmHis1;
}

QGroupBox* HistoryPage::BuildDialogs(QWidget* page) {
    auto* frmHis2 = Named<QGroupBox>(page, "FrmHis2");
    auto* strMenu = Named<QLabel>(frmHis2, "StrMenu");
    lstHis_ = Named<QComboBox>(frmHis2, "LstHis");
    auto* strFilDir = Named<QLabel>(frmHis2, "StrFilDir");
    txtHis_ = Named<QLineEdit>(frmHis2, "TxtHis");
    // Nothing can be typed until a dialog is chosen, as the text would belong to no setting.
    txtHis_->setEnabled(false);
    connect(lstHis_, &QComboBox::currentIndexChanged, this, &HistoryPage::HistoryChosen);
    connect(txtHis_, &QLineEdit::textChanged, this, &HistoryPage::HistoryTextChanged);
    auto* his2 = new QGridLayout(frmHis2);
    his2->addWidget(strMenu, 0, 0);
    his2->addWidget(lstHis_, 0, 1);
    his2->addWidget(strFilDir, 1, 0);
    his2->addWidget(txtHis_, 1, 1);
    his2->setColumnStretch(1, 1);
    return frmHis2;
}

void HistoryPage::Load() {
    // Emits valueChanged only if the number differs from the slider's. A stored 3 on a new page
    // changes nothing; a stored 5 runs NumRecentChanged, which updates the label, writes the 5
    // back and applies the menu.
    numRecent_->setValue(ShownNumRecent());
    FillRecentList();
}

// New texts leave the dialogs' list without a choice.
void HistoryPage::Translated() {
    foundation::ApplyTextSetters(&o_, kHistoryTexts);
    // Adding the first item to an empty combo box selects it, which would load that dialog's text
    // through HistoryChosen. With the signals blocked TxtHis keeps its old text, and
    // HistoryTextChanged deals with an edit made while nothing is chosen.
    const QSignalBlocker quiet(lstHis_);
    lstHis_->clear();
    for (const HistoryItem& item : HistoryItems()) lstHis_->addItem(foundation::LanguageText(item.key));
    lstHis_->setCurrentIndex(-1);
}

void HistoryPage::NumRecentChanged(int value) {
    lblNumRecent_->setText(QString::number(value));
    // Stored before the menu is applied, because ApplyRecentMenu is given only the main window and
    // not the new number.
    settings::NumRecent.WriteNumber(value);
    browser::ApplyRecentMenu(o_.Main());
}

void HistoryPage::FillRecentList() {
    {
        // Blocks signals only to the end of this inner scope. The selection of item 0 further down
        // must be heard, as it is what enables the delete buttons.
        const QSignalBlocker quiet(lstRecent_);
        lstRecent_->clear();
        for (const std::string& item : RecentListItems()) lstRecent_->addItem(QText(item));
        // Adding items has already selected the first one. Without going back to -1, setting index
        // 0 below would be no change and emit no signal.
        lstRecent_->setCurrentIndex(-1);
    }
    if (lstRecent_->count() > 0) {
        lstRecent_->setEnabled(true);
        lstRecent_->setCurrentIndex(0);
        return;
    }
    // No item gets selected in an empty list, so RecentChosen does not run and the buttons are
    // disabled here.
    lstRecent_->setEnabled(false);
    cmdDel_->setEnabled(false);
    cmdDelAll_->setEnabled(false);
}

void HistoryPage::RecentChosen(int item) {
    // Only enables; turning the buttons off is left to FillRecentList.
    if (item < 0) return;
    cmdDel_->setEnabled(true);
    cmdDelAll_->setEnabled(true);
}

void HistoryPage::DeleteRecent() {
    if (lstRecent_->currentIndex() < 0) return;
    // The slot is worked out from the text of the entry, not from its position in the list, so
    // RecentItemSlot depends on the form in which RecentListItems writes its entries.
    DeleteRecentSlot(RecentItemSlot(lstRecent_->currentText().toStdString()));
    // The slots after the deleted one moved up: the list numbers them anew.
    FillRecentList();
    // Comes after the deletion so that the File menu no longer offers the removed archive.
    browser::ApplyRecentMenu(o_.Main());
}

void HistoryPage::DeleteAllRecents() {
    DeleteAllRecent();
    FillRecentList();
    browser::ApplyRecentMenu(o_.Main());
}

void HistoryPage::HistoryChosen(int item) {
    const auto items = HistoryItems();
    if (item < 0 || item >= static_cast<int>(items.size())) {
        // Clearing emits textChanged, but HistoryTextChanged finds the same invalid item and
        // stores nothing, so no remembered path is erased.
        txtHis_->clear();
        txtHis_->setEnabled(false);
        return;
    }
    txtHis_->setEnabled(true);
    // The combo box already reports the new item, so the textChanged this causes writes the text
    // back to the setting it came from, not to the one chosen before.
    txtHis_->setText(QText(items[static_cast<std::size_t>(item)].setting->Text()));
}

// Runs for each change of the text, typed or set by code, and passes it on at once; there is no
// separate step to confirm it.
void HistoryPage::HistoryTextChanged(const QString& text) {
    const int item = lstHis_->currentIndex();
    // Happens after a translation, which leaves the list without a choice but the field still
    // filled. Clearing a filled field emits textChanged once more; the second call finds it empty,
    // changes nothing and ends there.
    if (item < 0 || item >= static_cast<int>(HistoryItems().size())) {
        txtHis_->clear();
        txtHis_->setEnabled(false);
        return;
    }
    StoreHistoryText(static_cast<std::size_t>(item), text.toStdString());
}

}  // namespace

// The history tab's page becomes the parent, so the object lives as long as that page.
CVC_OPTIONS_PAGE(InstallHistoryPage) { new HistoryPage(o, o.Page(OptionsTab::History)); }

}  // namespace cvc::settings_ui

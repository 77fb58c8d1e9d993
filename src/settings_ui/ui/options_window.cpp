#include "settings_ui/ui/options_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "drivers/gjd_index.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/ui/window_texts.h"
#include "conversion/ui/palette_windows.h"
#include "settings_ui/about_links.h"
#include "settings_ui/gjd_formats.h"
#include "settings_ui/options_settings.h"
#include "settings_ui/recent_history.h"
#include "settings_ui/ui/open_address.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

constexpr int kFormatsTabIndex = static_cast<int>(OptionsTab::Formats) - 1;

const TextSetter kOptionsTexts[] = {
    {"StrURL", TextTarget::Caption, "ABT004"},
    {"CmdRetour", TextTarget::Caption, "OPTC01"},
    {"TabOptions", TextTarget::TabCaption, "MNU2S1", 0},
    {"TabOptions", TextTarget::TabCaption, "MNU2S2", 1},
    {"TabOptions", TextTarget::TabCaption, "MNU2S3", 2},
    {"TabOptions", TextTarget::TabCaption, "MNU2S4", 3},
    {"TabOptions", TextTarget::TabCaption, "MNU2S5", 4},
    {"TabOptions", TextTarget::TabCaption, "MNU2S6", 5},
    {"", TextTarget::Caption, "OPC000"},
    {"FrmGen2", TextTarget::Caption, "OPC010"},
    {"ChkSplash", TextTarget::Caption, "OPC002"},
    {"ChkSavePos", TextTarget::Caption, "OPC003"},
    {"ChkLastDir", TextTarget::Caption, "OPC004"},
    {"ChkSearchSound", TextTarget::Caption, "OPC005"},
    {"ChkNoSkin", TextTarget::Caption, "OPC006"},
    {"ChkFullRowSelect", TextTarget::Caption, "OPC007"},
    {"ChkElseOpen", TextTarget::Caption, "OPC008"},
    {"ChkElseSift", TextTarget::Caption, "OPC009"},
    {"ChkSplash", TextTarget::ToolTip, "OPT002"},
    {"ChkSavePos", TextTarget::ToolTip, "OPT003"},
    {"ChkLastDir", TextTarget::ToolTip, "OPT004"},
    {"ChkSearchSound", TextTarget::ToolTip, "OPT005"},
    {"ChkNoSkin", TextTarget::ToolTip, "OPT006"},
    {"ChkFullRowSelect", TextTarget::ToolTip, "OPT007"},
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
    // The associations page's controls, when that page has put them in.
    {"FrmAss1", TextTarget::Caption, "OPC200"},
    {"OptAssVerif", TextTarget::Caption, "OPC203"},
    {"OptAssIconExt", TextTarget::Caption, "OPC204"},
    {"OptAssTextChg", TextTarget::Caption, "OPC205"},
    {"LblAssInfo", TextTarget::Caption, "OPC201"},
    {"ChkExplorerAdd", TextTarget::Caption, "OPC206"},
    {"OptAssVerif", TextTarget::ToolTip, "OPT203"},
    {"FrmHis1", TextTarget::Caption, "OPC300"},
    {"FrmHis2", TextTarget::Caption, "OPC310"},
    {"StrNumRecent", TextTarget::Caption, "OPC301"},
    {"StrFiles", TextTarget::Caption, "OPC302"},
    {"StrGestion", TextTarget::Caption, "OPC303"},
    {"CmdDel", TextTarget::Caption, "OPC304"},
    {"CmdDelAll", TextTarget::Caption, "OPC305"},
    {"StrMenu", TextTarget::Caption, "OPC311"},
    {"StrFilDir", TextTarget::Caption, "OPC312"},
    {"LstBuffer", TextTarget::ToolTip, "OPT101"},
    {"frmForm1", TextTarget::Caption, "OPC410"},
    {"lblStatus1", TextTarget::Caption, "OPC401"},
    {"cmdImport1", TextTarget::Caption, "OPC406"},
    {"cmdActivate1", TextTarget::Caption, "OPC404"},
    {"cmdDeactivate1", TextTarget::Caption, "OPC405"},
    {"lblInfo1", TextTarget::Caption, "OPC411"},
    {"chkPreviewEnable", TextTarget::Caption, "PREV00"},
    {"frmPreview1", TextTarget::Caption, "PREV10"},
    {"frmPreview2", TextTarget::Caption, "PREV20"},
};

Qt::CheckState QtState(BoxState state) {
    switch (state) {
        case BoxState::Clear: return Qt::Unchecked;
        case BoxState::Greyed: return Qt::PartiallyChecked;
        case BoxState::Set: break;
    }
    return Qt::Checked;
}

BoxState StateOf(int qtState) {
    if (qtState == Qt::Unchecked) return BoxState::Clear;
    if (qtState == Qt::PartiallyChecked) return BoxState::Greyed;
    return BoxState::Set;
}

QColor Rgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void Colour(QWidget* w, const QColor& text, const QColor& background = QColor()) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        w->setAutoFillBackground(true);
    }
    w->setPalette(palette);
}

// The selection of a list that does not select whole rows shows in its first
// column only.
class RowSelectDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool fullRow = true;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!fullRow && index.column() > 0) option->state &= ~QStyle::State_Selected;
    }
};

std::vector<OptionsPageInstaller>& Installers() {
    static std::vector<OptionsPageInstaller> installers;
    return installers;
}

}  // namespace

OptionsPageRegistrar::OptionsPageRegistrar(OptionsPageInstaller installer) { Installers().push_back(installer); }

const std::vector<OptionsPageInstaller>& OptionsPageInstallers() { return Installers(); }

void SetFullRowSelect(QTreeView* list, bool fullRow) {
    auto* delegate = dynamic_cast<RowSelectDelegate*>(list->itemDelegate());
    if (!delegate) {
        delegate = new RowSelectDelegate(list);
        list->setItemDelegate(delegate);
    }
    delegate->fullRow = fullRow;
    list->setAllColumnsShowFocus(fullRow);
    list->viewport()->update();
}

bool FullRowSelect(const QTreeView* list) {
    const auto* delegate = dynamic_cast<const RowSelectDelegate*>(list->itemDelegate());
    return delegate ? delegate->fullRow : list->allColumnsShowFocus();
}

Options::Options(browser::MainWindow& main) : QDialog(nullptr), main_(main) {
    setObjectName(QStringLiteral("Options"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // Boxes go over this window, not behind it, unless a test answers them.
    if (dynamic_cast<foundation::QtPrompter*>(&main_.Prompter()))
        ownPrompter_ = std::make_unique<foundation::QtPrompter>(this);

    tabOptions_ = Named<QTabWidget>(this, "TabOptions");
    const char* pages[] = {"FrmGen", "FrmAdv", "FrmExt", "FrmHis", "frmForm", "frmPreview"};
    const char* keys[] = {"generales", "advanced", "extension", "history", "formats", "preview"};
    for (int i = 0; i < 6; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(pages[i]));
        tabOptions_->addTab(page, QString());
        tabOptions_->tabBar()->setTabData(i, QLatin1String(keys[i]));
    }
    BuildGeneralPage(Page(OptionsTab::General));
    BuildAdvancedPage(Page(OptionsTab::Advanced));
    BuildHistoryPage(Page(OptionsTab::History));
    BuildFormatsPage(Page(OptionsTab::Formats));
    BuildPreviewPage(Page(OptionsTab::Preview));
    connect(tabOptions_, &QTabWidget::currentChanged, this, &Options::TabChanged);

    auto* lblInfo = Named<QLabel>(this, "LblInfo");
    lblInfo->setFrameShape(QFrame::Box);
    lblInfo->setAutoFillBackground(true);
    QPalette white = lblInfo->palette();
    white.setColor(QPalette::Window, Qt::white);
    lblInfo->setPalette(white);
    lblInfo->setFixedHeight(Px(495));
    auto* image1 = Named<QLabel>(lblInfo, "Image1");
    image1->setPixmap(main_.windowIcon().pixmap(Px(480), Px(480)));
    auto* info = new QHBoxLayout(lblInfo);
    info->setContentsMargins(Px(30), 0, Px(30), 0);
    info->addWidget(image1);
    info->addStretch(1);
    auto* cmdRetour = Named<QPushButton>(this, "CmdRetour");
    cmdRetour->setMinimumWidth(Px(1215));
    connect(cmdRetour, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblInfo, 1);
    bottom->addWidget(cmdRetour);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(60), Px(60), Px(60), Px(60));
    layout->addWidget(tabOptions_, 1);
    layout->addLayout(bottom);

    for (OptionsPageInstaller install : OptionsPageInstallers()) install(*this);
    Load();
    PlaceWindow();
}

Options::~Options() {
    if (!unloaded_) Unload();
}

QWidget* Options::Page(OptionsTab tab) const { return tabOptions_->widget(static_cast<int>(tab) - 1); }

void Options::SelectTab(OptionsTab tab) { tabOptions_->setCurrentIndex(static_cast<int>(tab) - 1); }

OptionsTab Options::CurrentTab() const { return static_cast<OptionsTab>(tabOptions_->currentIndex() + 1); }

foundation::Prompter& Options::Prompter() const { return ownPrompter_ ? *ownPrompter_ : main_.Prompter(); }

QCheckBox* Options::SwitchCheck(QWidget* parent, const char* name) {
    auto* box = Named<QCheckBox>(parent, name);
    if (const SwitchBox* s = FindSwitch(name)) box->setCheckState(QtState(s->initial));
    connect(box, &QCheckBox::stateChanged, this, [this, box](int state) { SwitchChanged(box, state); });
    return box;
}

void Options::BuildGeneralPage(QWidget* page) {
    auto* frmGen1 = Named<QGroupBox>(page, "FrmGen1");
    auto* boxes = new QVBoxLayout(frmGen1);
    boxes->setSpacing(0);
    for (const char* name : {"ChkSplash", "ChkSearchSound", "ChkNoSkin", "ChkSavePos", "ChkFullRowSelect",
                             "ChkElseOpen", "ChkLastDir", "ChkElseSift"})
        boxes->addWidget(SwitchCheck(frmGen1, name));

    auto* frmGen2 = Named<QGroupBox>(page, "FrmGen2");
    lstLangue_ = Named<QComboBox>(frmGen2, "LstLangue");
    lstLangue_->setFixedWidth(Px(2895));
    lblAuthor_ = Named<QLabel>(frmGen2, "LblAuthor");
    strUrl_ = Named<QLabel>(frmGen2, "StrURL");
    lblUrl_ = Named<QLabel>(frmGen2, "LblURL");
    QFont underlined = lblUrl_->font();
    underlined.setUnderline(true);
    lblUrl_->setFont(underlined);
    Colour(lblUrl_, QColor(0, 0, 255));
    lblUrl_->setCursor(Qt::PointingHandCursor);
    lblUrl_->installEventFilter(this);
    auto* language = new QGridLayout(frmGen2);
    language->addWidget(lstLangue_, 0, 0, 1, 2);
    language->addWidget(lblAuthor_, 0, 2);
    auto* address = new QHBoxLayout;
    address->setSpacing(Px(50));
    address->addWidget(strUrl_);
    address->addWidget(lblUrl_);
    address->addStretch(1);
    language->addLayout(address, 1, 0, 1, 3);
    language->setColumnStretch(2, 1);
    connect(lstLangue_, &QComboBox::currentIndexChanged, this, [this](int item) {
        if (!loadingLanguages_) LanguageChosen(item);
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(frmGen1);
    layout->addWidget(frmGen2);
    layout->addStretch(1);
}

void Options::BuildAdvancedPage(QWidget* page) {
    auto* frmAdv1 = Named<QGroupBox>(page, "FrmAdv1");
    lstBuffer_ = Named<QComboBox>(frmAdv1, "LstBuffer");
    (new QVBoxLayout(frmAdv1))->addWidget(lstBuffer_);
    connect(lstBuffer_, &QComboBox::currentIndexChanged, this, &Options::BufferChosen);

    auto* frmAdv2 = Named<QGroupBox>(page, "FrmAdv2");
    auto* cmdGestPal = Named<QPushButton>(frmAdv2, "CmdGestPAL");
    (new QVBoxLayout(frmAdv2))->addWidget(cmdGestPal);
    connect(cmdGestPal, &QPushButton::clicked, this, [this] { conversion::ShowGestionPAL(this, Prompter()); });

    auto* frmAdv3 = Named<QGroupBox>(page, "FrmAdv3");
    optTmpDefault_ = SwitchCheck(frmAdv3, "OptTmpDefault");
    txtTmpPath_ = Named<QLabel>(frmAdv3, "txtTMPPath");
    txtTmpPath_->setFrameShape(QFrame::Box);
    txtTmpPath_->setAutoFillBackground(true);
    QPalette white = txtTmpPath_->palette();
    white.setColor(QPalette::Window, Qt::white);
    txtTmpPath_->setPalette(white);
    txtTmpPath_->setEnabled(false);
    txtTmpPath_->setMinimumWidth(Px(2000));
    cmdBrowseDir_ = Named<QPushButton>(frmAdv3, "CmdBrowseDir");
    cmdBrowseDir_->setText(QStringLiteral("+"));
    cmdBrowseDir_->setFixedWidth(Px(375));
    cmdBrowseDir_->setEnabled(false);
    connect(cmdBrowseDir_, &QPushButton::clicked, this, &Options::BrowseTemporaryFolder);
    auto* tmp = new QHBoxLayout(frmAdv3);
    tmp->addWidget(optTmpDefault_);
    tmp->addWidget(txtTmpPath_, 1);
    tmp->addWidget(cmdBrowseDir_);

    auto* frmAdv4 = Named<QGroupBox>(page, "FrmAdv4");
    auto* optDefPrg = SwitchCheck(frmAdv4, "OptDEFPrgDefault");
    auto* lblDefPrg = Named<QLabel>(frmAdv4, "LblDEFPrg");
    txtDefPrg_ = Named<QLineEdit>(frmAdv4, "TxtDEFPrg");
    auto* cmdBrowsePrg = Named<QPushButton>(frmAdv4, "CmdBrowsePrg");
    cmdBrowsePrg->setText(QStringLiteral("+"));
    cmdBrowsePrg->setFixedWidth(Px(375));
    connect(cmdBrowsePrg, &QPushButton::clicked, this, &Options::BrowseDefaultProgram);
    auto* prg = new QGridLayout(frmAdv4);
    prg->addWidget(optDefPrg, 0, 0, 1, 3);
    prg->addWidget(lblDefPrg, 1, 0);
    prg->addWidget(txtDefPrg_, 1, 1);
    prg->addWidget(cmdBrowsePrg, 1, 2);
    prg->setColumnStretch(1, 1);

    auto* frmAdv5 = Named<QGroupBox>(page, "FrmAdv5");
    (new QVBoxLayout(frmAdv5))->addWidget(SwitchCheck(frmAdv5, "OptDisable"));

    auto* layout = new QGridLayout(page);
    layout->addWidget(frmAdv1, 0, 0);
    layout->addWidget(frmAdv2, 0, 1);
    layout->addWidget(frmAdv3, 1, 0, 1, 2);
    layout->addWidget(frmAdv4, 2, 0, 1, 2);
    layout->addWidget(frmAdv5, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);
}

void Options::BuildHistoryPage(QWidget* page) {
    auto* frmHis1 = Named<QGroupBox>(page, "FrmHis1");
    auto* strNumRecent = Named<QLabel>(frmHis1, "StrNumRecent");
    numRecent_ = Named<QSlider>(frmHis1, "NumRecent");
    numRecent_->setOrientation(Qt::Horizontal);
    numRecent_->setRange(0, 10);
    numRecent_->setSingleStep(1);
    numRecent_->setPageStep(2);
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
    cmdDel_->setEnabled(false);
    cmdDelAll_->setEnabled(false);
    connect(numRecent_, &QSlider::valueChanged, this, &Options::NumRecentChanged);
    connect(lstRecent_, &QComboBox::currentIndexChanged, this, &Options::RecentChosen);
    connect(cmdDel_, &QPushButton::clicked, this, &Options::DeleteRecent);
    connect(cmdDelAll_, &QPushButton::clicked, this, &Options::DeleteAllRecents);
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

    auto* frmHis2 = Named<QGroupBox>(page, "FrmHis2");
    auto* strMenu = Named<QLabel>(frmHis2, "StrMenu");
    lstHis_ = Named<QComboBox>(frmHis2, "LstHis");
    auto* strFilDir = Named<QLabel>(frmHis2, "StrFilDir");
    txtHis_ = Named<QLineEdit>(frmHis2, "TxtHis");
    txtHis_->setEnabled(false);
    connect(lstHis_, &QComboBox::currentIndexChanged, this, &Options::HistoryChosen);
    connect(txtHis_, &QLineEdit::textChanged, this, &Options::HistoryTextChanged);
    auto* his2 = new QGridLayout(frmHis2);
    his2->addWidget(strMenu, 0, 0);
    his2->addWidget(lstHis_, 0, 1);
    his2->addWidget(strFilDir, 1, 0);
    his2->addWidget(txtHis_, 1, 1);
    his2->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(frmHis1);
    layout->addWidget(frmHis2);
    layout->addStretch(1);
}

void Options::BuildFormatsPage(QWidget* page) {
    auto* frmForm1 = Named<QGroupBox>(page, "frmForm1");
    auto* lblStatus1 = Named<QLabel>(frmForm1, "lblStatus1");
    lblStatus1->setFrameShape(QFrame::Box);
    lblStatus1->setAlignment(Qt::AlignCenter);
    strStatus1_ = Named<QLabel>(frmForm1, "strStatus1");
    strStatus1_->setFrameShape(QFrame::Box);
    strStatus1_->setAlignment(Qt::AlignCenter);
    QFont bold = strStatus1_->font();
    bold.setBold(true);
    strStatus1_->setFont(bold);
    strStatus1_->setText(QStringLiteral("Désactivé"));
    Colour(strStatus1_, QColor(255, 0, 0), QColor(0, 0, 0));
    for (QLabel* l : {lblStatus1, strStatus1_}) l->setMinimumWidth(Px(1455));
    auto* cmdImport1 = Named<QPushButton>(frmForm1, "cmdImport1");
    auto* cmdActivate1 = Named<QPushButton>(frmForm1, "cmdActivate1");
    auto* cmdDeactivate1 = Named<QPushButton>(frmForm1, "cmdDeactivate1");
    cmdActivate1->setDefault(true);
    connect(cmdImport1, &QPushButton::clicked, this, &Options::ImportFormat);
    connect(cmdActivate1, &QPushButton::clicked, this, &Options::ActivateFormat);
    connect(cmdDeactivate1, &QPushButton::clicked, this, &Options::DeactivateFormat);
    auto* lblInfo1 = Named<QLabel>(frmForm1, "lblInfo1");
    lblInfo1->setWordWrap(true);
    Colour(lblInfo1, QColor(0, 0, 128));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    for (QWidget* w : std::initializer_list<QWidget*>{lblStatus1, strStatus1_, cmdImport1, cmdActivate1, cmdDeactivate1})
        row->addWidget(w);
    auto* form = new QVBoxLayout(frmForm1);
    form->addLayout(row);
    form->addWidget(lblInfo1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(frmForm1);
    layout->addStretch(1);
}

void Options::BuildPreviewPage(QWidget* page) {
    auto* enable = SwitchCheck(page, "chkPreviewEnable");
    auto* frmPreview1 = Named<QGroupBox>(page, "frmPreview1");
    auto* types = new QHBoxLayout(frmPreview1);
    const char* boxes[] = {"ChkPreviewART", "ChkPreviewBMP", "ChkPreviewGIF", "ChkPreviewJPG", "ChkPreviewWAD"};
    const char* captions[] = {"ART", "BMP", "GIF", "JPEG", "WAD"};
    for (int i = 0; i < 5; ++i) {
        auto* box = SwitchCheck(frmPreview1, boxes[i]);
        box->setText(QLatin1String(captions[i]));
        types->addWidget(box);
    }
    auto* frmPreview2 = Named<QGroupBox>(page, "frmPreview2");
    frmPreview2->setMinimumHeight(Px(735));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(enable);
    layout->addWidget(frmPreview1);
    layout->addWidget(frmPreview2);
    layout->addStretch(1);
}

void Options::Load() {
    for (const SwitchBox& s : OptionsSwitches())
        if (auto* box = findChild<QCheckBox*>(QLatin1String(s.name))) box->setCheckState(QtState(StoredState(s)));
    txtTmpPath_->setText(QText(settings::TmpPath.Text(foundation::GetWinTempPath())));

    numRecent_->setValue(ShownNumRecent());
    FillRecentList();

    txtDefPrg_->setText(QText(ShownDefaultProgram()));
    LoadLanguages();
    lstBuffer_->setCurrentIndex(BufferItemOf(settings::BufferLen.Text()));
}

void Options::LoadLanguages() {
    loadingLanguages_ = true;
    lstLangue_->clear();
    lstLangue_->addItem(QString::fromUtf8(kBuiltinLanguageItem));
    languageFiles_ = ListLanguageFiles();
    for (const LanguageChoice& file : languageFiles_) lstLangue_->addItem(QText(file.name));
    lstLangue_->setCurrentIndex(static_cast<int>(LanguageItemOf(languageFiles_, settings::Language.Text("*"))));
    loadingLanguages_ = false;
    LanguageChosen(lstLangue_->currentIndex());
}

void Options::LanguageChosen(int item) {
    if (item < 0) return;
    const std::string before = settings::Language.Text("*");
    const LanguageCredit credit = ApplyLanguage(languageFiles_, static_cast<std::size_t>(item));
    lblAuthor_->setText(QText(credit.author));
    lblUrl_->setText(QText(credit.address));
    TranslateOptions();
    main_.RetranslateUi();
    // The list's descriptions are texts of the language they were made in.
    if (settings::Language.Text("*") != before && main_.Archive()) browser::RefreshListing(main_);
}

void Options::FitAddress() {
    const int limit = Px(6420) - Px(120) - strUrl_->sizeHint().width() - Px(50);
    const QString text = lblUrl_->text();
    const bool tooWide = lblUrl_->fontMetrics().horizontalAdvance(text) > limit;
    lblUrl_->setToolTip(tooWide ? text : QString());
    lblUrl_->setMaximumWidth(std::max(0, limit));
}

void Options::OpenLanguageAddress() {
    const QString address = lblUrl_->text();
    if (!address.isEmpty()) OpenAddress(this, address);
}

bool Options::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblUrl_ && event->type() == QEvent::MouseButtonRelease) OpenLanguageAddress();
    return QDialog::eventFilter(watched, event);
}

void Options::TranslateOptions() {
    {
        const QSignalBlocker quiet(lstHis_);
        lstHis_->clear();
    }
    foundation::ApplyTextSetters(this, kOptionsTexts);
    {
        const QSignalBlocker quiet(lstHis_);
        for (const HistoryItem& item : HistoryItems()) lstHis_->addItem(foundation::LanguageText(item.key));
        lstHis_->setCurrentIndex(-1);
    }
    {
        const QSignalBlocker quiet(lstBuffer_);
        const int selected = lstBuffer_->currentIndex();
        lstBuffer_->clear();
        for (const std::string& item : BufferItemTexts()) lstBuffer_->addItem(QText(item));
        lstBuffer_->setCurrentIndex(selected);
    }
    FitAddress();
    emit textsApplied();
}

void Options::SwitchChanged(QCheckBox* box, int qtState) {
    const std::string name = box->objectName().toStdString();
    const SwitchBox* s = FindSwitch(name);
    if (!s) return;
    const BoxState state = StateOf(qtState);
    // Once it has a value of its own a greyed box offers only set and clear.
    if (state != BoxState::Greyed) box->setTristate(false);
    StoreState(*s, state);
    if (name == "ChkNoSkin") {
        if (state == BoxState::Set) main_.ClearListBackground();
        else main_.SetListBackground();
    } else if (name == "ChkFullRowSelect") {
        SetFullRowSelect(main_.ContentList(), state == BoxState::Set);
    } else if (name == "chkPreviewEnable") {
        main_.SetPreviewEnabled(state != BoxState::Clear);
    } else if (name == "OptDisable") {
        main_.ApplyCreateSetting();
    } else if (name == "OptTmpDefault") {
        const bool byDefault = state == BoxState::Set;
        if (byDefault) txtTmpPath_->setText(QText(foundation::GetWinTempPath()));
        txtTmpPath_->setEnabled(!byDefault);
        cmdBrowseDir_->setEnabled(!byDefault);
    }
}

void Options::BufferChosen(int item) {
    if (item >= 0 && item < static_cast<int>(kBufferSizes.size()))
        settings::BufferLen.Write(kBufferSizes[static_cast<std::size_t>(item)]);
}

void Options::BrowseTemporaryFolder() {
    const auto start = TemporaryFolderStart(txtTmpPath_->text().toStdString());
    if (auto chosen = Prompter().ChooseFolder("", start)) txtTmpPath_->setText(foundation::QPath(*chosen));
}

void Options::BrowseDefaultProgram() {
    const auto chosen = Prompter().OpenFile(DefaultProgramRequest(txtDefPrg_->text().toStdString()));
    if (!chosen) return;
    settings::DEFPrg.Write(chosen->string());
    txtDefPrg_->setText(foundation::QPath(*chosen));
}

void Options::NumRecentChanged(int value) {
    lblNumRecent_->setText(QString::number(value));
    settings::NumRecent.WriteNumber(value);
    browser::ApplyRecentMenu(main_);
}

void Options::FillRecentList() {
    {
        const QSignalBlocker quiet(lstRecent_);
        lstRecent_->clear();
        for (const std::string& item : RecentListItems()) lstRecent_->addItem(QText(item));
        lstRecent_->setCurrentIndex(-1);
    }
    if (lstRecent_->count() > 0) {
        lstRecent_->setEnabled(true);
        lstRecent_->setCurrentIndex(0);
        return;
    }
    lstRecent_->setEnabled(false);
    cmdDel_->setEnabled(false);
    cmdDelAll_->setEnabled(false);
}

void Options::RecentChosen(int item) {
    if (item < 0) return;
    cmdDel_->setEnabled(true);
    cmdDelAll_->setEnabled(true);
}

void Options::DeleteRecent() {
    if (lstRecent_->currentIndex() < 0) return;
    DeleteRecentSlot(RecentItemSlot(lstRecent_->currentText().toStdString()));
    // The slots after the deleted one moved up: the list numbers them anew.
    FillRecentList();
    browser::ApplyRecentMenu(main_);
}

void Options::DeleteAllRecents() {
    DeleteAllRecent();
    FillRecentList();
    browser::ApplyRecentMenu(main_);
}

void Options::HistoryChosen(int item) {
    const auto items = HistoryItems();
    if (item < 0 || item >= static_cast<int>(items.size())) {
        txtHis_->clear();
        txtHis_->setEnabled(false);
        return;
    }
    txtHis_->setEnabled(true);
    txtHis_->setText(QText(items[static_cast<std::size_t>(item)].setting->Text()));
}

void Options::HistoryTextChanged(const QString& text) {
    const int item = lstHis_->currentIndex();
    if (item < 0 || item >= static_cast<int>(HistoryItems().size())) {
        txtHis_->clear();
        txtHis_->setEnabled(false);
        return;
    }
    StoreHistoryText(static_cast<std::size_t>(item), text.toStdString());
}

void Options::TabChanged(int index) {
    if (index == kFormatsTabIndex) ShowFormatState(drivers::CheckGJDIndexFiles());
}

void Options::ShowFormatState(int code) {
    const StatusLook look = GJDStatusLook(static_cast<std::uint8_t>(code));
    strStatus1_->setText(foundation::LanguageText(look.key));
    Colour(strStatus1_, Rgb(look.text), Rgb(look.background));
}

void Options::ActivateFormat() { ShowFormatState(ActivateGJDFormat(Prompter())); }

void Options::DeactivateFormat() {
    if (const auto code = DeactivateGJDFormat(Prompter())) ShowFormatState(*code);
}

void Options::ImportFormat() {
    if (const auto code = ImportGJDFiles(Prompter())) ShowFormatState(*code);
}

void Options::PlaceWindow() {
    adjustSize();
    setFixedSize(size().expandedTo(QSize(Px(6945), Px(4800))));
    QRect around = main_.isVisible() ? main_.frameGeometry() : QRect();
    if (around.isEmpty() && screen()) around = screen()->availableGeometry();
    QPoint place = around.center() - rect().center();
    const SavedPlace saved = ReadSavedPlace();
    if (saved.left) place.setX(Px(*saved.left));
    if (saved.top) place.setY(Px(*saved.top));
    move(place);
}

void Options::Unload() {
    unloaded_ = true;
    if (const SwitchBox* s = FindSwitch("OptTmpDefault")) StoreState(*s, StateOf(optTmpDefault_->checkState()));
    settings::TmpPath.Write(txtTmpPath_->text().toStdString());
    StorePlace(foundation::Twips(x()), foundation::Twips(y()));
}

void Options::done(int result) {
    if (!unloaded_) Unload();
    QDialog::done(result);
}

void ShowOptions(browser::MainWindow& main, OptionsTab tab) {
    Options window(main);
    window.SelectTab(tab);
    window.exec();
}

CVC_MAIN_FEATURE(InstallOptionsMenu) {
    const std::pair<const char*, OptionsTab> items[] = {
        {"Menu_Options_Generales", OptionsTab::General},  {"Menu_Options_Advanced", OptionsTab::Advanced},
        {"Menu_Options_Associations", OptionsTab::Associations}, {"Menu_Options_History", OptionsTab::History},
        {"Menu_Options_Formats", OptionsTab::Formats},    {"Menu_Options_Preview", OptionsTab::Preview},
    };
    for (const auto& [name, tab] : items) w.OnTriggered(QLatin1String(name), [&w, tab] { ShowOptions(w, tab); });
}

}  // namespace cvc::settings_ui

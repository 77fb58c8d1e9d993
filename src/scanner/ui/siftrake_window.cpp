#include "scanner/ui/siftrake_window.h"

#include <filesystem>
#include <functional>
#include <limits>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/listing.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "scanner/scan_archive.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_rename.h"

namespace cvc::scanner {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

constexpr const char* kRevision = "v4.2";
constexpr const char* kIdleStatus = "Aucun travail en cour...";
constexpr int kScanPollMs = 20;

QString PlainLines(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    return plain;
}

const TextSetter kSiftrakeTexts[] = {
    {"LblWarning", TextTarget::Caption, "SFT000"},
    {"FrmInfo", TextTarget::Caption, "SFT001"},
    {"LblInfos", TextTarget::Caption, "SFT002", 0, PlainLines},
    {"LblQuestion", TextTarget::Caption, "SFT003"},
    {"CmdGo", TextTarget::Caption, "SFTCM1"},
    {"CmdOk", TextTarget::Caption, "SFTCM2"},
    {"CmdCancel", TextTarget::Caption, "SFTCM3"},
    {"FrmSrc", TextTarget::Caption, "SFT100"},
    {"LblSizeStr", TextTarget::Caption, "SFT101"},
    {"LblInfoStr", TextTarget::Caption, "SFT103"},
    {"FrmOptions", TextTarget::Caption, "SFT200"},
    {"frmFormat", TextTarget::Caption, "SFT201"},
    {"ChkSKFile", TextTarget::Caption, "SFT202"},
    {"ChkSKFile", TextTarget::ToolTip, "SFT203"},
    {"StrStatus", TextTarget::Caption, "SFT204"},
    {"TabSK", TextTarget::TabCaption, "SFTC01", 0},
    {"TabSK", TextTarget::TabToolTip, "SFTT01", 0},
    {"TabSK", TextTarget::TabCaption, "SFTC02", 2},
    {"TabSK", TextTarget::TabToolTip, "SFTT02", 2},
    {"TabSK", TextTarget::TabCaption, "SFTC03", 3},
    {"TabSK", TextTarget::TabToolTip, "SFTT03", 3},
    {"FrmMPEGa_1", TextTarget::Caption, "SFT510"},
    {"FrmMPEGa_2", TextTarget::Caption, "SFT520"},
    {"FrmMPEGa_3", TextTarget::Caption, "SFT530"},
    {"ChkMPAFrmMin", TextTarget::Caption, "SFT521"},
    {"ChkMPAFrmMax", TextTarget::Caption, "SFT522"},
    {"ChkMPASizeMin", TextTarget::Caption, "SFT523"},
    {"ChkMPASizeMax", TextTarget::Caption, "SFT524"},
    {"ChkMPAVBR", TextTarget::Caption, "SFT531"},
    {"ChkMPATAG", TextTarget::Caption, "SFT532"},
    {"LblFrames1", TextTarget::Caption, "SFT305"},
    {"LblFrames2", TextTarget::Caption, "SFT305"},
    {"LblOctets1", TextTarget::Caption, "STAT20"},
    {"LblOctets2", TextTarget::Caption, "STAT20"},
    {"FrmSKFiOptions", TextTarget::Caption, "SFT610"},
    {"LblSKFi_v0", TextTarget::Caption, "SFT611"},
    {"LblSKFi_v1", TextTarget::Caption, "SFT612"},
    {"LblSKFi_v2", TextTarget::Caption, "SFT613"},
    {"frmSKFInfos", TextTarget::Caption, "SFT620"},
    {"strTitre", TextTarget::Caption, "SFT621"},
    {"strAuteur", TextTarget::Caption, "SFT622"},
    {"strURL", TextTarget::Caption, "SFT623"},
    {"strSec", TextTarget::Caption, "SFT624"},
    {"chkSec", TextTarget::Caption, "SFT625"},
    {"strLevel", TextTarget::Caption, "SFT626"},
};

constexpr const char* kLevelKeys[] = {"SFT630", "SFT631", "SFT632", "SFT633", "SFT634"};
constexpr const char* kLevelBits[] = {" (8 bits)", " (16 bits)", " (32 bits)", " (64 bits)", " (128 bits)"};

// The window's texts, and the security levels, of which the second is chosen.
void TranslateSiftrake(QWidget* window) {
    foundation::ApplyTextSetters(window, kSiftrakeTexts);
    if (auto* levels = window->findChild<QComboBox*>(QStringLiteral("lstSecLvl"))) {
        levels->clear();
        for (int i = 0; i < 5; ++i)
            levels->addItem(foundation::LanguageText(kLevelKeys[i]) + QLatin1String(kLevelBits[i]));
        levels->setCurrentIndex(1);
    }
}

// Tick boxes keep the stored 0, 1 or 2 (grey, which counts as ticked).
int BoxValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Unchecked: return 0;
        case Qt::Checked: return 1;
        case Qt::PartiallyChecked: break;
    }
    return 2;
}

void SetBoxValue(QCheckBox* box, int value) {
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// A box stores its value at every change; a user's click on a grey box
// leaves the grey state behind.
void StoreBox(QCheckBox* box, const foundation::Setting& setting, std::function<void(int)> then = {}) {
    QObject::connect(box, &QCheckBox::stateChanged, box, [box, &setting, then](int) {
        const int value = BoxValue(box);
        if (value != 2) box->setTristate(false);
        setting.WriteNumber(value);
        if (then) then(value);
    });
}

QString Multiline(const std::string& text) { return QText(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

bool InShortRange(std::int64_t v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

std::string TrimmedBlanks(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

// Reports of the scan, passed from the engine's worker to the window.
class Siftrake::Sink : public ScanSink {
public:
    explicit Sink(Siftrake* window) : window_(window) {}
    void SetProgress(int percent) override {
        QMetaObject::invokeMethod(window_, [w = window_, percent] { w->SetPercent(percent); }, Qt::QueuedConnection);
    }
    void AddStatus(const std::string& line) override {
        QMetaObject::invokeMethod(window_, [w = window_, line] { w->AddStatus(line); }, Qt::QueuedConnection);
    }

private:
    Siftrake* window_;
};

Siftrake::Siftrake(browser::MainWindow& main) : QDialog(&main), main_(main), sink_(std::make_unique<Sink>(this)) {
    setObjectName(QStringLiteral("Siftrake"));
    setWindowTitle(QStringLiteral("Siftrake"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    scanTimer_ = new QTimer(this);
    scanTimer_->setInterval(kScanPollMs);
    connect(scanTimer_, &QTimer::timeout, this, [this] {
        if (!job_.Running()) FinishScan();
    });
    Build();
    Load();
}

Siftrake::~Siftrake() = default;

void Siftrake::Build() {
    auto* image1 = Named<QLabel>(this, "Image1");
    image1->setPixmap(browser::ProgramIcon().pixmap(32, 32));
    auto* image2 = Named<QLabel>(this, "Image2");
    auto* image3 = Named<QLabel>(this, "Image3");
    for (QLabel* icon : {image2, image3}) icon->setPixmap(browser::IndexIcon(QStringLiteral("siftrake")).pixmap(32, 32));
    auto* revision = Named<QLabel>(this, "lblRevision");
    revision->setStyleSheet(QStringLiteral("color: gray"));
    auto* warning = Named<QLabel>(this, "LblWarning");
    warning->setStyleSheet(QStringLiteral("color: red"));
    warning->setAlignment(Qt::AlignHCenter);
    auto* banner = new QHBoxLayout;
    banner->addWidget(image2);
    banner->addStretch(1);
    banner->addWidget(image1);
    banner->addWidget(revision, 0, Qt::AlignBottom);
    banner->addStretch(1);
    banner->addWidget(image3);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);

    tabSK_ = Named<QTabBar>(this, "TabSK");
    for (const char* key : {"search", "formats", "mpa", "skfi"}) tabSK_->setTabData(tabSK_->addTab(QString()), QString::fromLatin1(key));
    tabSK_->setTabText(1, QStringLiteral("Formats"));
    tabSK_->setTabToolTip(1, QStringLiteral("Formats a rechercher"));

    // The notice.
    frmInfo_ = Named<QGroupBox>(this, "FrmInfo");
    auto* infos = Named<QPlainTextEdit>(frmInfo_, "LblInfos");
    infos->setReadOnly(true);
    infos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* question = Named<QLabel>(frmInfo_, "LblQuestion");
    auto* cmdCancel = Named<QPushButton>(frmInfo_, "CmdCancel");
    auto* cmdOk = Named<QPushButton>(frmInfo_, "CmdOk");
    auto* infoLayout = new QGridLayout(frmInfo_);
    infoLayout->addWidget(infos, 0, 0, 1, 3);
    infoLayout->addWidget(question, 1, 0);
    infoLayout->addWidget(cmdCancel, 1, 1);
    infoLayout->addWidget(cmdOk, 1, 2);
    connect(cmdOk, &QPushButton::clicked, this, &Siftrake::AcceptNotice);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);

    // The search tab.
    auto* frmSearch = Named<QWidget>(this, "FrmSearch");
    auto* frmSrc = Named<QGroupBox>(frmSearch, "FrmSrc");
    txtSource_ = Named<QLineEdit>(frmSrc, "TxtSource");
    auto* cmdBrowse = Named<QPushButton>(frmSrc, "CmdBrowse");
    cmdBrowse->setText(QStringLiteral("+"));
    cmdBrowse->setFixedWidth(Px(375));
    auto* sizeStr = Named<QLabel>(frmSrc, "LblSizeStr");
    size_ = Named<QLabel>(frmSrc, "Size");
    size_->setText(QStringLiteral("0 octets"));
    auto* infoStr = Named<QLabel>(frmSrc, "LblInfoStr");
    status_ = Named<QLabel>(frmSrc, "Status");
    status_->setText(QStringLiteral("-"));
    auto* srcLayout = new QGridLayout(frmSrc);
    srcLayout->addWidget(txtSource_, 0, 0, 1, 2);
    srcLayout->addWidget(cmdBrowse, 0, 2);
    srcLayout->addWidget(sizeStr, 1, 0);
    srcLayout->addWidget(size_, 1, 1, 1, 2);
    srcLayout->addWidget(infoStr, 2, 0);
    srcLayout->addWidget(status_, 2, 1, 1, 2);
    srcLayout->setColumnStretch(1, 1);
    percent_ = Named<QProgressBar>(frmSearch, "Percent");
    percent_->setRange(0, 100);
    percent_->setValue(0);
    auto* frmOptions = Named<QGroupBox>(frmSearch, "FrmOptions");
    chkSKFile_ = Named<QCheckBox>(frmOptions, "ChkSKFile");
    txtSKFile_ = Named<QLineEdit>(frmOptions, "TxtSKFile");
    cmdBrowse2_ = Named<QPushButton>(frmOptions, "CmdBrowse2");
    cmdBrowse2_->setText(QStringLiteral("+"));
    cmdBrowse2_->setFixedWidth(Px(375));
    txtSKFile_->setEnabled(false);
    cmdBrowse2_->setEnabled(false);
    auto* optionsLayout = new QGridLayout(frmOptions);
    optionsLayout->addWidget(chkSKFile_, 0, 0, 1, 2);
    optionsLayout->addWidget(txtSKFile_, 1, 0);
    optionsLayout->addWidget(cmdBrowse2_, 1, 1);
    cmdGo_ = Named<QPushButton>(frmSearch, "CmdGo");
    cmdGo_->setEnabled(false);
    cmdGo_->setProperty("tag", QString());
    cmdGo_->setMinimumHeight(Px(495));
    auto* strStatus = Named<QLabel>(frmSearch, "StrStatus");
    lblStatus_ = Named<QLabel>(frmSearch, "LblStatus");
    lblStatus_->setStyleSheet(QStringLiteral("background: white; color: black"));
    lblStatus_->setFrameShape(QFrame::Box);
    lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatus_->setMinimumHeight(Px(900));
    auto* searchLayout = new QGridLayout(frmSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(frmSrc, 0, 0, 1, 2);
    searchLayout->addWidget(percent_, 1, 0, 1, 2);
    searchLayout->addWidget(frmOptions, 2, 0);
    searchLayout->addWidget(cmdGo_, 2, 1);
    searchLayout->addWidget(strStatus, 3, 0, 1, 2);
    searchLayout->addWidget(lblStatus_, 4, 0, 1, 2);
    searchLayout->setColumnStretch(0, 1);

    connect(txtSource_, &QLineEdit::textChanged, this, &Siftrake::SourceChanged);
    connect(cmdBrowse, &QPushButton::clicked, this, &Siftrake::BrowseSource);
    connect(chkSKFile_, &QCheckBox::stateChanged, this, [this] {
        const int value = BoxValue(chkSKFile_);
        settings::CreerSKF.WriteNumber(value);
        txtSKFile_->setEnabled(value != 0);
        cmdBrowse2_->setEnabled(value != 0);
    });
    connect(txtSKFile_, &QLineEdit::textChanged, this, &Siftrake::SkfNameChanged);
    connect(cmdBrowse2_, &QPushButton::clicked, this, &Siftrake::BrowseSkf);
    connect(cmdGo_, &QPushButton::clicked, this, &Siftrake::CmdGoClick);

    // The formats tab.
    auto* frmFormat = Named<QGroupBox>(this, "frmFormat");
    auto* formatLayout = new QGridLayout(frmFormat);
    struct ListParts {
        FormatList list;
        const char* label;
        const char* labelText;
        const char* name;
        const char* all;
        const char* none;
    };
    const ListParts parts[] = {
        {FormatList::Pictures, "LblFImg", "Images:", "LstFImg", "cmdFImgAll", "cmdFImgNone"},
        {FormatList::Sounds, "lblFSnd", "Sons et Musiques:", "LstFSnd", "cmdFSndAll", "cmdFSndNone"},
        {FormatList::Animations, "lblAnim", "Animations:", "LstFAnim", "cmdFAnimAll", "cmdFAnimNone"},
    };
    int column = 0;
    for (const ListParts& p : parts) {
        auto* label = Named<QLabel>(frmFormat, p.label);
        label->setText(QString::fromUtf8(p.labelText));
        auto* list = Named<QListWidget>(frmFormat, p.name);
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        auto* all = Named<QPushButton>(frmFormat, p.all);
        all->setText(QStringLiteral("Tous"));
        auto* none = Named<QPushButton>(frmFormat, p.none);
        none->setText(QStringLiteral("Aucun"));
        lists_[static_cast<std::size_t>(p.list)] = list;
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(all);
        buttons->addWidget(none);
        formatLayout->addWidget(label, 0, column);
        formatLayout->addWidget(list, 1, column);
        formatLayout->addLayout(buttons, 2, column);
        ++column;
        connect(list, &QListWidget::itemChanged, this, [this, list] { ItemCheck(list); });
        connect(list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            lblInfoFormat_->setText(item ? QText(DescriptionOf(item->text().toStdString())) : QString());
        });
        for (auto [button, state] : {std::pair{all, Qt::Checked}, std::pair{none, Qt::Unchecked}})
            connect(button, &QPushButton::clicked, this, [list, state = state] {
                for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(state);
            });
    }
    lblInfoFormat_ = Named<QLabel>(frmFormat, "lblInfoFormat");
    lblInfoFormat_->setFrameShape(QFrame::Box);
    lblInfoFormat_->setAlignment(Qt::AlignCenter);
    formatLayout->addWidget(lblInfoFormat_, 3, 0, 1, 3);

    auto* frmMpeg = Named<QWidget>(this, "FrmMPEGa");
    BuildMpegTab(frmMpeg);
    auto* frmSiftOptions = Named<QWidget>(this, "FrmSiftOptions");
    BuildSkfTab(frmSiftOptions);

    frames_ = {frmSearch, frmFormat, frmMpeg, frmSiftOptions};
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(banner);
    layout->addWidget(rule);
    layout->addWidget(warning);
    layout->addWidget(tabSK_);
    auto* stack = new QGridLayout;
    stack->addWidget(frmInfo_, 0, 0);
    for (QWidget* frame : frames_) stack->addWidget(frame, 0, 0);
    layout->addLayout(stack, 1);
    setMinimumSize(Px(6735), Px(5220));
    connect(tabSK_, &QTabBar::currentChanged, this, &Siftrake::ShowTab);
}

void Siftrake::BuildMpegTab(QWidget* frame) {
    auto* box1 = Named<QGroupBox>(frame, "FrmMPEGa_1");
    auto* grid1 = new QGridLayout(box1);
    const auto& stored = MpegSettings();
    const char* versions[] = {"1.0", "2.0", "2.5"};
    const char* layerNames[] = {"I", "II", "III"};
    const char* versionDigits[] = {"10", "20", "25"};
    for (int v = 0; v < 3; ++v)
        for (int l = 0; l < 3; ++l) {
            const std::string name = std::string("ChkMP") + versionDigits[v] + std::to_string(l + 1);
            auto* box = Named<QCheckBox>(box1, name.c_str());
            box->setText(QStringLiteral("MPEG %1 Layer %2").arg(QLatin1String(versions[v]), QLatin1String(layerNames[l])));
            layerBoxes_[static_cast<std::size_t>(v * 3 + l)] = box;
            StoreBox(box, *stored[static_cast<std::size_t>(v * 3 + l)]);
            grid1->addWidget(box, l, v);
        }
    for (int l = 1; l <= 3; ++l) {
        const std::string name = "CmdLayer" + std::to_string(l);
        auto* button = Named<QPushButton>(box1, name.c_str());
        button->setText(QString::number(l));
        button->setFixedWidth(Px(375));
        grid1->addWidget(button, l - 1, 3);
        connect(button, &QPushButton::clicked, this, [this, l] { ToggleLayerBoxes(l); });
    }

    auto* box2 = Named<QGroupBox>(frame, "FrmMPEGa_2");
    auto* grid2 = new QGridLayout(box2);
    struct Limit {
        const char* check;
        const char* text;
        const char* unit;
        std::size_t onSetting;
        QCheckBox** box;
        QLineEdit** edit;
    };
    const Limit limits[] = {
        {"ChkMPAFrmMin", "TxtMPAFrmMin", "LblFrames1", 9, &chkFrmMin_, &txtFrmMin_},
        {"ChkMPAFrmMax", "TxtMPAFrmMax", "LblFrames2", 11, &chkFrmMax_, &txtFrmMax_},
        {"ChkMPASizeMin", "TxtMPASizeMin", "LblOctets1", 13, &chkSizeMin_, &txtSizeMin_},
        {"ChkMPASizeMax", "TxtMPASizeMax", "LblOctets2", 15, &chkSizeMax_, &txtSizeMax_},
    };
    int row = 0;
    for (const Limit& limit : limits) {
        if (row == 2) {
            auto* line = new QFrame(box2);
            line->setFrameShape(QFrame::HLine);
            grid2->addWidget(line, row++, 0, 1, 3);
        }
        auto* box = Named<QCheckBox>(box2, limit.check);
        auto* edit = Named<QLineEdit>(box2, limit.text);
        edit->setAlignment(Qt::AlignRight);
        auto* unit = Named<QLabel>(box2, limit.unit);
        *limit.box = box;
        *limit.edit = edit;
        // As designed: the minima apply, the maxima do not.
        const bool minimum = limit.onSetting == 9 || limit.onSetting == 13;
        box->setChecked(minimum);
        edit->setEnabled(minimum);
        StoreBox(box, *stored[limit.onSetting], [edit](int value) { edit->setEnabled(value != 0); });
        const foundation::Setting& valueSetting = *stored[limit.onSetting + 1];
        connect(edit, &QLineEdit::textChanged, this, [this, edit, &valueSetting] { LimitChanged(edit, valueSetting); });
        grid2->addWidget(box, row, 0);
        grid2->addWidget(edit, row, 1);
        grid2->addWidget(unit, row, 2);
        ++row;
    }

    auto* box3 = Named<QGroupBox>(frame, "FrmMPEGa_3");
    auto* row3 = new QHBoxLayout(box3);
    chkVbr_ = Named<QCheckBox>(box3, "ChkMPAVBR");
    chkTag_ = Named<QCheckBox>(box3, "ChkMPATAG");
    StoreBox(chkVbr_, *stored[17]);
    StoreBox(chkTag_, *stored[18]);
    row3->addWidget(chkVbr_);
    row3->addWidget(chkTag_);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box1);
    layout->addWidget(box2);
    layout->addWidget(box3);
}

void Siftrake::BuildSkfTab(QWidget* frame) {
    auto* options = Named<QGroupBox>(frame, "FrmSKFiOptions");
    auto* grid = new QGridLayout(options);
    const char* revisions[] = {"v4.00.32+", "v4.00.38+", "v4.13.74+"};
    for (int v = 0; v < 3; ++v) {
        const std::string name = "ChkSKFi_v" + std::to_string(v);
        auto* button = Named<QRadioButton>(options, name.c_str());
        button->setText(QStringLiteral("Version %1").arg(v));
        versions_[static_cast<std::size_t>(v)] = button;
        auto* description = Named<QLabel>(options, ("LblSKFi_v" + std::to_string(v)).c_str());
        auto* revision = Named<QLabel>(options, ("LblSKFiRev_v" + std::to_string(v)).c_str());
        revision->setText(QLatin1String(revisions[v]));
        grid->addWidget(button, v, 0);
        grid->addWidget(description, v, 1);
        grid->addWidget(revision, v, 2);
    }
    grid->setColumnStretch(1, 1);
    // Version 2 is the one chosen as designed: choosing it again changes nothing.
    versions_[2]->setChecked(true);
    for (int v = 0; v < 3; ++v)
        connect(versions_[static_cast<std::size_t>(v)], &QRadioButton::toggled, this, [this, v](bool on) {
            if (on) VersionChosen(v);
        });

    auto* infos = Named<QGroupBox>(frame, "frmSKFInfos");
    auto* form = new QGridLayout(infos);
    auto label = [infos](const char* name) {
        auto* l = Named<QLabel>(infos, name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("background: black; color: white"));
        return l;
    };
    txtTitle_ = Named<QLineEdit>(infos, "txtTitle");
    txtAuthor_ = Named<QLineEdit>(infos, "txtAuthor");
    txtAuthor_->setMaxLength(64);
    txtUrl_ = Named<QLineEdit>(infos, "txtURL");
    txtUrl_->setMaxLength(128);
    chkSec_ = Named<QCheckBox>(infos, "chkSec");
    lstSecLvl_ = Named<QComboBox>(infos, "lstSecLvl");
    lstSecLvl_->setEditable(false);
    form->addWidget(label("strTitre"), 0, 0);
    form->addWidget(txtTitle_, 0, 1, 1, 3);
    form->addWidget(label("strAuteur"), 1, 0);
    form->addWidget(txtAuthor_, 1, 1, 1, 3);
    form->addWidget(label("strURL"), 2, 0);
    form->addWidget(txtUrl_, 2, 1, 1, 3);
    form->addWidget(label("strSec"), 3, 0);
    form->addWidget(chkSec_, 3, 1);
    form->addWidget(Named<QLabel>(infos, "strLevel"), 3, 2);
    form->addWidget(lstSecLvl_, 3, 3);
    DisableInfoFields(true);

    const std::pair<QLineEdit*, const foundation::Setting*> texts[] = {
        {txtTitle_, &settings::SKFi_Info_Title}, {txtAuthor_, &settings::SKFi_Info_Author}, {txtUrl_, &settings::SKFi_Info_URL}};
    for (const auto& [edit, setting] : texts)
        connect(edit, &QLineEdit::textChanged, this, [setting = setting](const QString& text) { setting->Write(TrimmedBlanks(text)); });
    connect(chkSec_, &QCheckBox::stateChanged, this, [this] { settings::SKFi_Sec.WriteNumber(BoxValue(chkSec_)); });
    connect(lstSecLvl_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loadDone_) settings::SKFi_SecLvl.WriteNumber(index);
    });

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(options);
    layout->addWidget(infos);
}

void Siftrake::Load() {
    loadDone_ = false;
    lblStatus_->setText(QString::fromUtf8(kIdleStatus));
    findChild<QLabel*>(QStringLiteral("lblRevision"))->setText(QString::fromLatin1(kRevision));
    TranslateSiftrake(this);

    adjustSize();
    move(main_.geometry().center() - rect().center());
    if (settings::SavePos.On()) {
        const std::int64_t x = settings::Sift_X.Number();
        const std::int64_t y = settings::Sift_Y.Number();
        // A stored edge outside the range the settings were made for keeps the centred place.
        if (x != 0 && InShortRange(x)) move(Px(static_cast<int>(x)), this->y());
        if (y != 0 && InShortRange(y)) move(this->x(), Px(static_cast<int>(y)));
    }

    for (FormatList list : {FormatList::Animations, FormatList::Pictures, FormatList::Sounds}) {
        QListWidget* widget = lists_[static_cast<std::size_t>(list)];
        QSignalBlocker quiet(widget);
        for (const FormatItem& item : ItemsOf(list)) {
            auto* entry = new QListWidgetItem(QText(ItemText(item.kind)), widget);
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
            entry->setData(Qt::UserRole, static_cast<int>(Qt::Unchecked));
        }
    }
    MigrateKindSettings();
    for (FormatList list : kTickOrder) {
        const auto items = ItemsOf(list);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (StoredTick(items[i].kind)) lists_[static_cast<std::size_t>(list)]->item(static_cast<int>(i))->setCheckState(Qt::Checked);
    }

    txtSource_->setText(QText(settings::LastSift.Text()));
    SetBoxValue(chkSKFile_, static_cast<int>(settings::CreerSKF.Number()));

    const MpegOptions mpeg = LoadMpegOptions();
    const auto& stored = MpegSettings();
    for (std::size_t i = 0; i < 9; ++i) SetBoxValue(layerBoxes_[i], mpeg.layers[i / 3][i % 3]);
    SetBoxValue(chkFrmMin_, mpeg.frameMinOn);
    txtFrmMin_->setText(QText(stored[10]->Text()));
    SetBoxValue(chkFrmMax_, mpeg.frameMaxOn);
    txtFrmMax_->setText(QText(stored[12]->Text()));
    SetBoxValue(chkSizeMin_, mpeg.sizeMinOn);
    txtSizeMin_->setText(QText(stored[14]->Text()));
    SetBoxValue(chkSizeMax_, mpeg.sizeMaxOn);
    txtSizeMax_->setText(QText(stored[16]->Text()));
    SetBoxValue(chkVbr_, mpeg.vbr);
    SetBoxValue(chkTag_, mpeg.tag);

    const std::int64_t version = settings::SKFi_Version.Number();
    if (version == 2) VersionChosen(2);
    else versions_[version == 1 ? 1 : 0]->setChecked(true);

    const bool noticeAccepted = settings::Siftrake.Number() != 0;
    frmInfo_->setVisible(!noticeAccepted);
    tabSK_->setVisible(noticeAccepted);
    ShowTab(noticeAccepted ? tabSK_->currentIndex() : -1);

    txtTitle_->setText(QText(settings::SKFi_Info_Title.Text()));
    txtAuthor_->setText(QText(settings::SKFi_Info_Author.Text()));
    txtUrl_->setText(QText(settings::SKFi_Info_URL.Text()));
    SetBoxValue(chkSec_, static_cast<int>(settings::SKFi_Sec.Number()));
    const std::int64_t level = settings::SKFi_SecLvl.Number();
    if (level >= -1 && level <= 4) lstSecLvl_->setCurrentIndex(static_cast<int>(level));
    loadDone_ = true;
}

void Siftrake::ShowTab(int index) {
    // -1: no tab, while the notice is shown.
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i) frames_[static_cast<std::size_t>(i)]->setVisible(i == index);
}

void Siftrake::AcceptNotice() {
    frmInfo_->hide();
    tabSK_->show();
    ShowTab(tabSK_->currentIndex());
    settings::Siftrake.Write("1");
}

void Siftrake::ItemCheck(QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const int state = static_cast<int>(item->checkState());
        if (item->data(Qt::UserRole).toInt() == state) continue;
        {
            QSignalBlocker quiet(list);
            item->setData(Qt::UserRole, state);
        }
        for (FormatList l : kTickOrder)
            if (lists_[static_cast<std::size_t>(l)] == list)
                TickSetting(ItemsOf(l)[static_cast<std::size_t>(i)].kind).WriteFlag(state == Qt::Checked);
        TestCmdGo();
    }
}

void Siftrake::TestCmdGo() {
    const SourceCheck check = CheckSource(txtSource_->text().toStdString());
    // A file that is there but cannot be read changes nothing.
    if (check.state == SourceCheck::State::Unreadable) return;
    const bool valid = check.state == SourceCheck::State::Valid;
    size_->setText(QText(SizeText(valid ? check.length : 0)));
    bool ticked = false;
    for (FormatList l : kTickOrder) {
        QListWidget* list = lists_[static_cast<std::size_t>(l)];
        for (int i = 0; i < list->count() && !ticked; ++i) ticked = list->item(i)->checkState() == Qt::Checked;
    }
    // While a scan runs the button is its stop button, whatever the source box holds.
    if (!scanning_) cmdGo_->setEnabled(valid && ticked);
}

void Siftrake::SourceChanged() {
    TestCmdGo();
    if (auto proposal = ProposedSkfName(txtSource_->text().toStdString())) txtSKFile_->setText(QText(*proposal));
}

void Siftrake::SkfNameChanged() {
    const QString now = QText(SkfNameAfterChange(txtSKFile_->text().toStdString()));
    if (now != txtSKFile_->text()) txtSKFile_->setText(now);
}

void Siftrake::BrowseSource() {
    std::error_code ec;
    std::string start = std::filesystem::current_path(ec).string();
    if (settings::LastDir.On()) start = settings::LastSift.Text();
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("SFT300");
    request.startFolder = start;
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}};
    auto chosen = main_.Prompter().OpenFile(request);
    if (!chosen) return;
    settings::LastSift.Write(chosen->string());
    txtSource_->setText(foundation::QPath(*chosen));
}

void Siftrake::BrowseSkf() {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("SFT304");
    request.startFolder = txtSKFile_->text().toStdString();
    request.filters = {{"Siftrake File (*.SKF) ", {"*.skf"}}};
    auto chosen = main_.Prompter().SaveFile(request);
    if (chosen) txtSKFile_->setText(foundation::QPath(*chosen));
}

void Siftrake::VersionChosen(int version) {
    settings::SKFi_Version.WriteNumber(version);
    DisableInfoFields(version != 2);
}

void Siftrake::DisableInfoFields(bool disabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{txtTitle_, txtAuthor_, txtUrl_, chkSec_, lstSecLvl_}) w->setEnabled(!disabled);
}

void Siftrake::LimitChanged(QLineEdit* box, const foundation::Setting& setting) {
    const QString normal = QText(NormaliseLimitText(box->text().toStdString()));
    if (normal != box->text()) box->setText(normal);
    setting.Write(normal.toStdString());
}

void Siftrake::ToggleLayerBoxes(int layer) {
    MpegOptions options = CollectMpeg();
    ToggleLayer(options, layer);
    for (int v = 0; v < 3; ++v)
        SetBoxValue(layerBoxes_[static_cast<std::size_t>(v * 3 + layer - 1)], options.layers[v][layer - 1]);
}

MpegOptions Siftrake::CollectMpeg() const {
    MpegOptions o;
    for (std::size_t i = 0; i < 9; ++i) o.layers[i / 3][i % 3] = BoxValue(layerBoxes_[i]);
    o.frameMinOn = BoxValue(chkFrmMin_);
    o.frameMin = LimitValue(txtFrmMin_->text().toStdString());
    o.frameMaxOn = BoxValue(chkFrmMax_);
    o.frameMax = LimitValue(txtFrmMax_->text().toStdString());
    o.sizeMinOn = BoxValue(chkSizeMin_);
    o.sizeMin = LimitValue(txtSizeMin_->text().toStdString());
    o.sizeMaxOn = BoxValue(chkSizeMax_);
    o.sizeMax = LimitValue(txtSizeMax_->text().toStdString());
    o.vbr = BoxValue(chkVbr_);
    o.tag = BoxValue(chkTag_);
    return o;
}

SiftrakeForm Siftrake::Collect() const {
    SiftrakeForm form;
    form.source = txtSource_->text().toStdString();
    for (FormatList l : kTickOrder) {
        const auto items = ItemsOf(l);
        for (std::size_t i = 0; i < items.size(); ++i)
            form.kinds[KindIndex(items[i].kind)] =
                lists_[static_cast<std::size_t>(l)]->item(static_cast<int>(i))->checkState() == Qt::Checked;
    }
    form.createSkf = BoxValue(chkSKFile_) != 0;
    form.skfPath = txtSKFile_->text().toStdString();
    form.version = versions_[0]->isChecked() ? 0 : versions_[1]->isChecked() ? 1 : 2;
    form.title = txtTitle_->text().toStdString();
    form.author = txtAuthor_->text().toStdString();
    form.url = txtUrl_->text().toStdString();
    form.checksOn = BoxValue(chkSec_) != 0;
    form.checkLevel = lstSecLvl_->currentIndex();
    form.mpeg = CollectMpeg();
    return form;
}

void Siftrake::AddStatus(const std::string& line) {
    lines_.Add(line);
    lblStatus_->setText(Multiline(lines_.Text()));
}

void Siftrake::SetPercent(int percent) { percent_->setValue(percent); }

void Siftrake::CmdGoClick() {
    if (scanning_) {
        job_.RequestStop();
        return;
    }
    TestCmdGo();
    if (!cmdGo_->isEnabled()) return;
    const SiftrakeForm form = Collect();
    if (!SkfTargetAccepted(form, main_.Prompter())) return;

    ResetMainWindow(main_);
    lines_.Clear();
    lblStatus_->clear();
    status_->clear();
    percent_->setValue(0);
    scanning_ = true;
    cmdGo_->setProperty("tag", QStringLiteral("cancel"));
    cmdGo_->setText(foundation::LanguageText("SFTCM3"));
    tabSK_->setEnabled(false);
    skfPath_ = form.createSkf ? form.skfPath : std::string();
    job_.Start(ScanOptionsOf(form), *sink_);
    scanTimer_->start();
}

void Siftrake::FinishScan() {
    scanTimer_->stop();
    // What the worker reported reaches the window before the end is told.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    ScanOutcome outcome = job_.Wait();
    foundation::Prompter& prompter = main_.Prompter();
    const bool found = !outcome.findings.empty();
    bool keep = false;
    switch (outcome.end) {
        case ScanEnd::Finished: keep = found; break;
        case ScanEnd::Stopped:
            keep = found && prompter.Ask(KeepFindingsQuestion(), foundation::Buttons::YesNo) == foundation::Answer::Yes;
            break;
        case ScanEnd::Failed:
            prompter.Ask(ScanFailureMessage(outcome.error), foundation::Buttons::Abort);
            keep = found && prompter.Ask(KeepFindingsQuestion(), foundation::Buttons::YesNo) == foundation::Answer::Yes;
            break;
    }
    const int skfVersion = outcome.skfVersion;
    const foundation::Status concluded = ConcludeScan(outcome, keep);
    if (!concluded) prompter.Ask(ScanFailureMessage(concluded.error()), foundation::Buttons::Abort);
    if (keep) ShowScanResult(main_, outcome, concluded && skfVersion == 1 ? skfPath_ : std::string());
    else ResetMainWindow(main_);
    if (outcome.end == ScanEnd::Finished || keep) {
        status_->setText(QText(TimeAndSpeedText(outcome.seconds, outcome.sourceLength)));
        percent_->setValue(100);
        if (LoadScanSettings().beepAtEnd) QApplication::beep();
    }
    EndScanning();
}

void Siftrake::EndScanning() {
    scanning_ = false;
    cmdGo_->setProperty("tag", QString());
    cmdGo_->setText(foundation::LanguageText("SFTCM1"));
    tabSK_->setEnabled(true);
    TestCmdGo();
}

void Siftrake::WaitForScan() {
    while (scanning_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

void Siftrake::done(int result) {
    if (scanning_) {
        job_.RequestStop();
        return;
    }
    settings::Sift_X.Write(std::to_string(foundation::Twips(x())));
    settings::Sift_Y.Write(std::to_string(foundation::Twips(y())));
    QDialog::done(result);
}

void ShowSiftrake(browser::MainWindow& main, const std::string& source) {
    Siftrake window(main);
    if (!source.empty()) window.findChild<QLineEdit*>(QStringLiteral("TxtSource"))->setText(QText(source));
    window.exec();
}

void ApplyFindings(browser::MainWindow& main, drivers::OpenArchive archive) {
    main.ApplyArchive(std::move(archive));
    const browser::Listing listing = browser::DriverListing(*main.Archive());
    main.ShowListing(listing);
    main.SetPanel("nb", QText(browser::CountPanelText(static_cast<std::int64_t>(listing.rows.size()))));
    main.SetPanel("taille", QText(browser::BytesPanelText(listing.totalBytes)));
}

void ShowScanResult(browser::MainWindow& main, const ScanOutcome& outcome, const std::string& renamableSkf) {
    drivers::OpenArchive archive = ScanArchive(outcome);
    archive.renamableSkf = renamableSkf;
    ApplyFindings(main, std::move(archive));
}

void ResetMainWindow(browser::MainWindow& main) { main.CloseArchive(); }

namespace {

// A version-1 result takes new names in the list: the SKF file is rewritten
// and opened again.
void RenameFinding(browser::MainWindow& w, std::size_t entryIndex, const QString& typed) {
    const drivers::OpenArchive* archive = w.Archive();
    if (!archive || archive->renamableSkf.empty() || entryIndex >= archive->entries.size()) return;
    const std::string skf = archive->renamableSkf;
    const foundation::ArchiveEntry entry = archive->entries[entryIndex];
    if (auto refused = RenameSKFEntry(skf, foundation::NameBytes(typed), entry.Name, entry.Size, entry.Offset))
        w.Prompter().Show(*refused);
    w.CloseArchive();
    drivers::OpenOutcome reopened = OpenSKF(drivers::OpenRequest{skf, &w.Progress(), &w.Prompter()});
    if (!reopened.ok()) {
        if (!reopened.refusal().message.key.empty()) w.Prompter().Show(reopened.refusal().message);
        return;
    }
    ApplyFindings(w, std::move(reopened.archive()));
}

}  // namespace

CVC_MAIN_FEATURE(InstallScanner) {
    w.OnTriggered("Menu_Fichier_Ripper", [&w] { ShowSiftrake(w); });
    browser::SetScannerHandOff([](browser::MainWindow& main, const std::string& path) { ShowSiftrake(main, path); });
    QObject::connect(&w, &browser::MainWindow::archiveApplied, &w, [&w] {
        const drivers::OpenArchive* archive = w.Archive();
        if (!archive || archive->renamableSkf.empty()) return;
        if (QAction* rename = w.Action(QStringLiteral("Pop_Edit_Rename"))) rename->setEnabled(true);
        w.ContentModel()->SetNamesEditable(true);
        w.ContentList()->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    });
    // The rename rewrites and reopens the file, which must not happen while
    // the list is still inside the edit.
    QObject::connect(
        w.ContentModel(), &browser::EntryListModel::renameRequested, &w,
        [&w](int, std::size_t entryIndex, const QString& name) { RenameFinding(w, entryIndex, name); },
        Qt::QueuedConnection);
}

}  // namespace cvc::scanner

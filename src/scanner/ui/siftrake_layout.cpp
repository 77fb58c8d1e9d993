// The scanner window's controls and their layout; what they do is in
// siftrake_window.cpp.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "browser/ui/image_lists.h"
#include "foundation/options.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "scanner/ui/siftrake_boxes.h"
#include "scanner/ui/siftrake_window.h"

namespace cvc::scanner {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;

// Runs once, from the constructor and before Load. Controls are created here mostly without text;
// the names given to them are the keys under which kSiftrakeTexts later finds their captions, so a
// name changed here must change there too.
void Siftrake::Build() {
    QHBoxLayout* banner = BuildBanner();
    auto* warning = Named<QLabel>(this, "LblWarning");
    warning->setStyleSheet(QStringLiteral("color: red"));
    warning->setAlignment(Qt::AlignHCenter);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);

    tabSK_ = Named<QTabBar>(this, "TabSK");
    // Tabs start without a caption, since the language texts are set in Load. The order of the
    // keys fixes the tab numbers 0 to 3 used by the text table and by frames_.
    for (const char* key : {"search", "formats", "mpa", "skfi"}) tabSK_->setTabData(tabSK_->addTab(QString()), QString::fromLatin1(key));
    tabSK_->setTabText(1, QStringLiteral("Formats"));
    tabSK_->setTabToolTip(1, QStringLiteral("Formats a rechercher"));

    BuildNotice();
    QWidget* frmSearch = BuildSearchTab();
    QWidget* frmFormat = BuildFormatsTab();
    auto* frmMpeg = Named<QWidget>(this, "FrmMPEGa");
    BuildMpegTab(frmMpeg);
    auto* frmSiftOptions = Named<QWidget>(this, "FrmSiftOptions");
    BuildSkfTab(frmSiftOptions);

    // Same order as the tabs: ShowTab shows frames_[i] for tab i, so tab 2, "mpa", shows frmMpeg.
    // A new tab needs its frame at the matching place.
    frames_ = {frmSearch, frmFormat, frmMpeg, frmSiftOptions};
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(banner);
    layout->addWidget(rule);
    layout->addWidget(warning);
    layout->addWidget(tabSK_);
    auto* stack = new QGridLayout;
    // The notice and the four frames share one grid cell, so they lie on top of each other and
    // visibility alone decides which is seen. Load and AcceptNotice see to it that the notice and
    // a frame are not shown together.
    stack->addWidget(frmInfo_, 0, 0);
    for (QWidget* frame : frames_) stack->addWidget(frame, 0, 0);
    layout->addLayout(stack, 1);
    setMinimumSize(Px(6735), Px(5220));
    // Connected last, because adding the first tab to an empty bar already makes it current and
    // raises currentChanged, at a time when frames_ is not filled.
    connect(tabSK_, &QTabBar::currentChanged, this, &Siftrake::ShowTab);
}

// The labels belong to the window, but the layout returned has no parent yet; Build hands it to
// the window's layout, which then owns it.
QHBoxLayout* Siftrake::BuildBanner() {
    auto* image1 = Named<QLabel>(this, "Image1");
    image1->setPixmap(browser::ProgramIcon().pixmap(32, 32));
    auto* image2 = Named<QLabel>(this, "Image2");
    auto* image3 = Named<QLabel>(this, "Image3");
    for (QLabel* icon : {image2, image3}) icon->setPixmap(browser::IndexIcon(QStringLiteral("siftrake")).pixmap(32, 32));
    auto* revision = Named<QLabel>(this, "lblRevision");
    revision->setStyleSheet(QStringLiteral("color: gray"));
    auto* banner = new QHBoxLayout;
    banner->addWidget(image2);
    banner->addStretch(1);
    banner->addWidget(image1);
    banner->addWidget(revision, 0, Qt::AlignBottom);
    banner->addStretch(1);
    banner->addWidget(image3);
    return banner;
}

// The first-use notice, shown in place of the tabs until it is accepted.
void Siftrake::BuildNotice() {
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
    // Only this way out writes the setting that hides the notice. Cancel closes the window without
    // storing anything, so the notice comes back at the next opening.
    connect(cmdOk, &QPushButton::clicked, this, &Siftrake::AcceptNotice);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

// The two group builders connect the source and name boxes to slots that also use cmdGo_ and
// lblWhy_, which are created further down. That works because nothing changes those boxes' text
// until Load, when all the controls exist.
QWidget* Siftrake::BuildSearchTab() {
    auto* frmSearch = Named<QWidget>(this, "FrmSearch");
    QGroupBox* frmSrc = BuildSourceGroup(frmSearch);
    percent_ = Named<QProgressBar>(frmSearch, "Percent");
    percent_->setRange(0, 100);
    percent_->setValue(0);
    QGroupBox* frmOptions = BuildSkfFileGroup(frmSearch);
    cmdGo_ = Named<QPushButton>(frmSearch, "CmdGo");
    // Grey until TestCmdGo has found a valid source and at least one ticked kind.
    cmdGo_->setEnabled(false);
    // An empty tag marks the button as the one that starts a scan; CmdGoClick sets it to "cancel"
    // for the length of a scan and EndScanning empties it again.
    cmdGo_->setProperty("tag", QString());
    cmdGo_->setMinimumHeight(Px(495));
    lblWhy_ = Named<QLabel>(frmSearch, "LblWhy");
    lblWhy_->setWordWrap(true);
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
    searchLayout->addWidget(lblWhy_, 3, 0, 1, 2);
    searchLayout->addWidget(strStatus, 4, 0, 1, 2);
    searchLayout->addWidget(lblStatus_, 5, 0, 1, 2);
    searchLayout->setColumnStretch(0, 1);
    connect(cmdGo_, &QPushButton::clicked, this, &Siftrake::CmdGoClick);
    return frmSearch;
}

// The file to scan, its size and how its last scan went.
QGroupBox* Siftrake::BuildSourceGroup(QWidget* tab) {
    auto* frmSrc = Named<QGroupBox>(tab, "FrmSrc");
    txtSource_ = Named<QLineEdit>(frmSrc, "TxtSource");
    auto* cmdBrowse = foundation::BrowseButton(frmSrc, "CmdBrowse");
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
    // Fires for typed text, for a file picked with the browse button and for the path that Load or
    // ShowSiftrake puts in, so all of them go through the same check and the same proposal of an
    // SKF name.
    connect(txtSource_, &QLineEdit::textChanged, this, &Siftrake::SourceChanged);
    connect(cmdBrowse, &QPushButton::clicked, this, &Siftrake::BrowseSource);
    return frmSrc;
}

// Whether the findings are written to an SKF file, and which.
QGroupBox* Siftrake::BuildSkfFileGroup(QWidget* tab) {
    auto* frmOptions = Named<QGroupBox>(tab, "FrmOptions");
    chkSKFile_ = Named<QCheckBox>(frmOptions, "ChkSKFile");
    txtSKFile_ = Named<QLineEdit>(frmOptions, "TxtSKFile");
    cmdBrowse2_ = foundation::BrowseButton(frmOptions, "CmdBrowse2");
    // Matches the box's unticked start. When the stored value is 0, Load changes nothing on the
    // box, no signal comes, and the name and its button must already be grey.
    txtSKFile_->setEnabled(false);
    cmdBrowse2_->setEnabled(false);
    auto* optionsLayout = new QGridLayout(frmOptions);
    optionsLayout->addWidget(chkSKFile_, 0, 0, 1, 2);
    optionsLayout->addWidget(txtSKFile_, 1, 0);
    optionsLayout->addWidget(cmdBrowse2_, 1, 1);
    // Grey counts as ticked here: 0 disables the name box and its button, while 1 and 2 both
    // enable them. The value itself is stored unchanged, so a 2 stays a 2.
    connect(chkSKFile_, &QCheckBox::stateChanged, this, [this] {
        const int value = BoxValue(chkSKFile_);
        settings::CreerSKF.WriteNumber(value);
        txtSKFile_->setEnabled(value != 0);
        cmdBrowse2_->setEnabled(value != 0);
    });
    connect(txtSKFile_, &QLineEdit::textChanged, this, &Siftrake::SkfNameChanged);
    connect(cmdBrowse2_, &QPushButton::clicked, this, &Siftrake::BrowseSkf);
    return frmOptions;
}

// The three lists of kinds to look for, each with its all and none buttons.
QWidget* Siftrake::BuildFormatsTab() {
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
    // One row for each column of the tab, from left to right. The enum value, not the column, says
    // where the list is kept in lists_, so columns can be moved without touching the methods that
    // read the ticks.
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
        // The lists stay empty here; LoadFormatLists fills them, in the order of ItemsOf, which
        // the row numbers depend on later.
        lists_[static_cast<std::size_t>(p.list)] = list;
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(all);
        buttons->addWidget(none);
        formatLayout->addWidget(label, 0, column);
        formatLayout->addWidget(list, 1, column);
        formatLayout->addLayout(buttons, 2, column);
        ++column;
        // The signal is raised for any change to an item's data, not just its tick, so ItemCheck
        // works out for itself which ticks really changed.
        connect(list, &QListWidget::itemChanged, this, [this, list] { ItemCheck(list); });
        // The item is null when the list loses its current row, and the description is then
        // cleared. The label is created only after this loop, which is early enough because an
        // empty list has no current item to report.
        connect(list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            lblInfoFormat_->setText(item ? QText(DescriptionOf(item->text().toStdString())) : QString());
        });
        // Each item whose state really changes raises itemChanged and is stored through ItemCheck.
        // In a list of three with one already ticked, the "Tous" button therefore writes two
        // settings. The state is copied into the handler, as the loop's pair is gone by the time
        // of a click.
        for (auto [button, state] : {std::pair{all, Qt::Checked}, std::pair{none, Qt::Unchecked}})
            connect(button, &QPushButton::clicked, this, [list, state = state] {
                for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(state);
            });
    }
    lblInfoFormat_ = Named<QLabel>(frmFormat, "lblInfoFormat");
    lblInfoFormat_->setFrameShape(QFrame::Box);
    lblInfoFormat_->setAlignment(Qt::AlignCenter);
    formatLayout->addWidget(lblInfoFormat_, 3, 0, 1, 3);
    return frmFormat;
}

// The whole tab relies on positions in MpegSettings: 0 to 8 are the layer boxes, 9 to 16 the four
// limits as pairs of switch and value, 17 and 18 the two boxes below. LoadMpeg uses the same
// positions, so the order must change in both places or not at all.
void Siftrake::BuildMpegTab(QWidget* frame) {
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildLayerGroup(frame));
    layout->addWidget(BuildLimitGroup(frame));
    auto* box3 = Named<QGroupBox>(frame, "FrmMPEGa_3");
    auto* row3 = new QHBoxLayout(box3);
    chkVbr_ = Named<QCheckBox>(box3, "ChkMPAVBR");
    chkTag_ = Named<QCheckBox>(box3, "ChkMPATAG");
    StoreBox(chkVbr_, *MpegSettings()[17]);
    StoreBox(chkTag_, *MpegSettings()[18]);
    row3->addWidget(chkVbr_);
    row3->addWidget(chkTag_);
    layout->addWidget(box3);
}

// A box per MPEG version and layer, and a button per layer that turns the
// layer's three boxes together.
QGroupBox* Siftrake::BuildLayerGroup(QWidget* frame) {
    auto* box1 = Named<QGroupBox>(frame, "FrmMPEGa_1");
    auto* grid1 = new QGridLayout(box1);
    const auto& stored = MpegSettings();
    const char* versions[] = {"1.0", "2.0", "2.5"};
    const char* layerNames[] = {"I", "II", "III"};
    const char* versionDigits[] = {"10", "20", "25"};
    for (int v = 0; v < 3; ++v)
        for (int l = 0; l < 3; ++l) {
            // For v = 1 and l = 2 this gives the name ChkMP203, the text "MPEG 2.0 Layer III", and
            // the grid cell in row 2, column 1.
            const std::string name = std::string("ChkMP") + versionDigits[v] + std::to_string(l + 1);
            auto* box = Named<QCheckBox>(box1, name.c_str());
            box->setText(QStringLiteral("MPEG %1 Layer %2").arg(QLatin1String(versions[v]), QLatin1String(layerNames[l])));
            // The place v * 3 + l serves for the box and for its setting alike; v = 1 and l = 2
            // give 5. LoadMpeg, CollectMpeg and ToggleLayerBoxes count the same way.
            layerBoxes_[static_cast<std::size_t>(v * 3 + l)] = box;
            StoreBox(box, *stored[static_cast<std::size_t>(v * 3 + l)]);
            grid1->addWidget(box, l, v);
        }
    // Layers count from 1 here, as ToggleLayerBoxes expects, so the button for layer l goes into
    // row l - 1, next to the three boxes it turns.
    for (int l = 1; l <= 3; ++l) {
        const std::string name = "CmdLayer" + std::to_string(l);
        auto* button = Named<QPushButton>(box1, name.c_str());
        button->setText(QString::number(l));
        button->setFixedWidth(Px(375));
        grid1->addWidget(button, l - 1, 3);
        connect(button, &QPushButton::clicked, this, [this, l] { ToggleLayerBoxes(l); });
    }
    return box1;
}

// The frame count and size limits, each with its box.
QGroupBox* Siftrake::BuildLimitGroup(QWidget* frame) {
    auto* box2 = Named<QGroupBox>(frame, "FrmMPEGa_2");
    auto* grid2 = new QGridLayout(box2);
    const auto& stored = MpegSettings();
    // A row of the table. onSetting is the position of the switch in MpegSettings, and the limit's
    // value is always the next one: 9 switches the least frame count on, 10 holds it. box and edit
    // point at the window's members, which the loop fills in.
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
        // The dividing line takes a grid row of its own. The frame limits use rows 0 and 1, the
        // line row 2, and the size limits rows 3 and 4; as row has then passed 2, the line is
        // added once.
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
        // Set before StoreBox connects the box, so that the default is not written over the user's
        // stored choice. The text box is enabled by hand for the same reason: the handler that
        // would do it is not there yet, and Load raises no signal where the stored value equals
        // this default.
        box->setChecked(minimum);
        edit->setEnabled(minimum);
        // A limit's value can be edited while its box is ticked or grey, and not when it is empty.
        StoreBox(box, *stored[limit.onSetting], [edit](int value) { edit->setEnabled(value != 0); });
        // The handlers keep references to the settings themselves, so the settings have to outlive
        // the window.
        const foundation::Setting& valueSetting = *stored[limit.onSetting + 1];
        connect(edit, &QLineEdit::textChanged, this, [this, edit, &valueSetting] { LimitChanged(edit, valueSetting); });
        grid2->addWidget(box, row, 0);
        grid2->addWidget(edit, row, 1);
        grid2->addWidget(unit, row, 2);
        ++row;
    }
    return box2;
}

// The choice in the first group governs the second: the info fields can be used for version 2
// only, which VersionChosen sees to.
void Siftrake::BuildSkfTab(QWidget* frame) {
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildVersionGroup(frame));
    layout->addWidget(BuildSkfInfoGroup(frame));
}

// The SKF version the scan writes, one button each.
QGroupBox* Siftrake::BuildVersionGroup(QWidget* frame) {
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
            // A change raises toggled on two buttons. Going from version 2 to 0, button 2 reports
            // off and is ignored, and button 0 reports on and stores the new version.
            if (on) VersionChosen(v);
        });
    return options;
}

// The texts and checks that version 2 adds to the file.
QGroupBox* Siftrake::BuildSkfInfoGroup(QWidget* frame) {
    auto* infos = Named<QGroupBox>(frame, "frmSKFInfos");
    auto* form = new QGridLayout(infos);
    // Makes a caption for the left column; its text comes from kSiftrakeTexts under the given
    // name.
    auto label = [infos](const char* name) {
        auto* l = Named<QLabel>(infos, name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("background: black; color: white"));
        return l;
    };
    txtTitle_ = Named<QLineEdit>(infos, "txtTitle");
    txtAuthor_ = Named<QLineEdit>(infos, "txtAuthor");
    // The limit also cuts text set by the program: a stored author of 70 characters shows as its
    // first 64.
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
    // Grey to begin with, although version 2 is checked; VersionChosen(2), called by Load or by
    // the user's choice, enables the fields.
    DisableInfoFields(true);

    // Stored at every change without the blanks around the text, while the box keeps what was
    // typed. Typing "My scan" passes through "My " with the blank still in the box, but stored as
    // "My".
    const std::pair<QLineEdit*, const foundation::Setting*> texts[] = {
        {txtTitle_, &settings::SKFi_Info_Title}, {txtAuthor_, &settings::SKFi_Info_Author}, {txtUrl_, &settings::SKFi_Info_URL}};
    for (const auto& [edit, setting] : texts)
        connect(edit, &QLineEdit::textChanged, this, [setting = setting](const QString& text) { setting->Write(TrimmedBlanks(text)); });
    connect(chkSec_, &QCheckBox::stateChanged, this, [this] { settings::SKFi_Sec.WriteNumber(BoxValue(chkSec_)); });
    // Filling the list moves its index, to -1 when it is cleared and to 1 when the default is
    // chosen. Load does this before it reads the stored level, which would be overwritten if these
    // changes were written too.
    connect(lstSecLvl_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loadDone_) settings::SKFi_SecLvl.WriteNumber(index);
    });
    return infos;
}

}  // namespace cvc::scanner

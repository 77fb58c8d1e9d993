/*
 * Runs the scanner window: it loads the settings into the controls, writes changes back as they
 * are made, and carries out one scan at a time. CmdGoClick collects the controls into a form and
 * starts the job, whose worker reports through Sink as events queued for the window. A timer
 * notices the end of the job, and FinishScan then settles what to keep, passes the findings to the
 * main window and lets EndScanning restore the controls. Throughout, scanning_ turns the search
 * button into a stop button and keeps the window from closing.
 */
#include "scanner/ui/siftrake_window.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "scanner/ui/scan_findings.h"
#include "scanner/ui/siftrake_boxes.h"

namespace cvc::scanner {

namespace {

namespace settings = foundation::settings;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

constexpr const char* kRevision = "v4.2";
// How often the window looks whether the job has ended, so the end is noticed about this much late
// at worst while events are flowing.
constexpr int kScanPollMs = 20;

// The size line before any source was checked.
QString NoBytes(const QString& word) { return QStringLiteral("0 ") + word; }

// Drops every carriage return, so "a\r\nb" becomes "a\nb".
QString PlainLines(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    return plain;
}

// Each row names a control as Build created it, the part of it that takes the text, and the text's
// key; then, where needed, a tab number and a function that shapes the text. The tab keys do not
// follow the tab order: tab 1 takes SFTC04, tabs 2 and 3 take SFTC02 and SFTC03.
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
    {"Size", TextTarget::Caption, "SFT102", 0, NoBytes},
    {"LblInfoStr", TextTarget::Caption, "SFT103"},
    {"FrmOptions", TextTarget::Caption, "SFT200"},
    {"frmFormat", TextTarget::Caption, "SFT201"},
    {"LblFImg", TextTarget::Caption, "SFT210"},
    {"lblFSnd", TextTarget::Caption, "SFT211"},
    {"lblAnim", TextTarget::Caption, "SFT212"},
    {"cmdFImgAll", TextTarget::Caption, "SFT213"},
    {"cmdFSndAll", TextTarget::Caption, "SFT213"},
    {"cmdFAnimAll", TextTarget::Caption, "SFT213"},
    {"cmdFImgNone", TextTarget::Caption, "SFT214"},
    {"cmdFSndNone", TextTarget::Caption, "SFT214"},
    {"cmdFAnimNone", TextTarget::Caption, "SFT214"},
    {"ChkSKFile", TextTarget::Caption, "SFT202"},
    {"ChkSKFile", TextTarget::ToolTip, "SFT203"},
    {"StrStatus", TextTarget::Caption, "SFT204"},
    {"TabSK", TextTarget::TabCaption, "SFTC01", 0},
    {"TabSK", TextTarget::TabToolTip, "SFTT01", 0},
    {"TabSK", TextTarget::TabCaption, "SFTC04", 1},
    {"TabSK", TextTarget::TabToolTip, "SFTT04", 1},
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

// The two arrays run in parallel, one entry for each level. The position in the list is what gets
// stored as the level, so reordering them would change the meaning of stored settings.
constexpr const char* kLevelKeys[] = {"SFT630", "SFT631", "SFT632", "SFT633", "SFT634"};
constexpr const char* kLevelBits[] = {" (8 bits)", " (16 bits)", " (32 bits)", " (64 bits)", " (128 bits)"};

// The window's texts, and the security levels, of which the second is chosen.
void TranslateSiftrake(QWidget* window) {
    foundation::ApplyTextSetters(window, kSiftrakeTexts);
    if (auto* levels = window->findChild<QComboBox*>(QStringLiteral("lstSecLvl"))) {
        // Cleared first, so that filling the list again does not leave each level in it twice.
        levels->clear();
        for (int i = 0; i < 5; ++i)
            levels->addItem(foundation::LanguageText(kLevelKeys[i]) + QLatin1String(kLevelBits[i]));
        levels->setCurrentIndex(1);
    }
}

// Turns only the pair of carriage return and line feed into a plain line feed; a carriage return
// on its own stays, unlike in PlainLines.
QString Multiline(const std::string& text) { return QText(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Accepts -32768 to 32767, so 40000 is refused. The test is made on the 64-bit value, before
// LoadPlace narrows it to an int.
bool InShortRange(std::int64_t v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

// Reports of the scan, passed from the engine's worker to the window.
class Siftrake::Sink : public ScanSink {
public:
    explicit Sink(Siftrake* window) : window_(window) {}
    void SetProgress(int percent) override {
        // The call comes from the worker, but widgets may be touched only in the window's thread,
        // so the value is copied into an event queued there. The worker does not wait for it to be
        // handled.
        QMetaObject::invokeMethod(window_, [w = window_, percent] { w->SetPercent(percent); }, Qt::QueuedConnection);
    }
    // A scan may find a file every few dozen bytes: the lines wait here, and
    // the window takes all that came since it last looked in one event. The
    // status box shows the last few lines only, so only those are kept.
    void AddStatus(const std::string& line) override {
        bool post = false;
        {
            const std::lock_guard lock(guard_);
            // Waiting lines mean that an event to fetch them is already posted or about to be.
            // Only the line that finds the queue empty posts one, so a burst of a thousand lines
            // between two looks costs the window a single event.
            post = pending_.empty();
            pending_.push_back(line);
            // Lines older than the last few shown leave nothing in the box
            // (an empty line does, by leaving a place empty).
            const auto shown = pending_.end() - static_cast<std::ptrdiff_t>(std::min(pending_.size(), StatusLines::kShown));
            // One empty line among the last few holds on to all the lines waiting, until newer
            // lines push it out of that group or the window fetches them.
            if (pending_.size() > StatusLines::kShown &&
                std::none_of(shown, pending_.end(), [](const std::string& l) { return l.empty(); }))
                pending_.erase(pending_.begin(), shown);
        }
        if (post) QMetaObject::invokeMethod(window_, [this] { Deliver(); }, Qt::QueuedConnection);
    }

private:
    void Deliver() {
        std::vector<std::string> lines;
        {
            const std::lock_guard lock(guard_);
            // Swapping empties the queue and takes its lines in one step under the lock, so the
            // next line reported posts a new event. The label is updated after the lock is
            // released, so that drawing does not hold up the worker.
            lines.swap(pending_);
        }
        window_->AddStatus(lines);
    }

    Siftrake* window_;
    std::mutex guard_;
    std::vector<std::string> pending_;
};

Siftrake::Siftrake(browser::MainWindow& main) : QDialog(&main), main_(main), sink_(std::make_unique<Sink>(this)) {
    setObjectName(QStringLiteral("Siftrake"));
    setWindowTitle(QStringLiteral("Siftrake"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    scanTimer_ = new QTimer(this);
    scanTimer_->setInterval(kScanPollMs);
    // Runs in the window's thread, so FinishScan may use the widgets and ask questions. The timer
    // itself is started by CmdGoClick.
    connect(scanTimer_, &QTimer::timeout, this, [this] {
        if (!job_.Running()) FinishScan();
    });
    // Build has to come first: Load only fills controls that exist, and depends on the connections
    // made with them.
    Build();
    Load();
}

Siftrake::~Siftrake() = default;

// Most controls are already connected here, so values set by Load travel through the same slots as
// the user's changes and are written back to their settings. The order matters: texts come first,
// as they reset the size line and the security level that later steps fill in.
void Siftrake::Load() {
    // While false, changes of the security level are not stored.
    loadDone_ = false;
    lblStatus_->setText(foundation::LanguageText("SFT308"));
    findChild<QLabel*>(QStringLiteral("lblRevision"))->setText(QString::fromLatin1(kRevision));
    TranslateSiftrake(this);
    LoadPlace();
    LoadFormatLists();
    // A path that is not empty runs SourceChanged, which checks the file, replaces the size line
    // and may propose an SKF name.
    txtSource_->setText(QText(settings::LastSift.Text()));
    SetBoxValue(chkSKFile_, static_cast<int>(settings::CreerSKF.Number()));
    LoadMpeg();

    SiftrakeForm stored;
    LoadSkfChoices(stored);
    // Button 2 is already checked by Build, so checking it again would raise no signal and leave
    // the info fields grey; the slot is called directly instead. For 0 and 1 the button's own
    // signal does the work. The version is used as an index, so it must lie between 0 and 2.
    if (stored.version == 2) VersionChosen(2);
    else versions_[static_cast<std::size_t>(stored.version)]->setChecked(true);

    // Any number other than 0 counts as accepted; until then the tab bar is hidden and no frame is
    // shown.
    const bool noticeAccepted = settings::Siftrake.Number() != 0;
    frmInfo_->setVisible(!noticeAccepted);
    tabSK_->setVisible(noticeAccepted);
    ShowTab(noticeAccepted ? tabSK_->currentIndex() : -1);

    txtTitle_->setText(QText(stored.title));
    txtAuthor_->setText(QText(stored.author));
    txtUrl_->setText(QText(stored.url));
    SetBoxValue(chkSec_, static_cast<int>(settings::SKFi_Sec.Number()));
    lstSecLvl_->setCurrentIndex(stored.checkLevel);
    // An empty source box changed nothing above: the button says why it is grey.
    TestCmdGo();
    loadDone_ = true;
}

// Centred over the main window, or where it was left when places are saved.
void Siftrake::LoadPlace() {
    // The window takes its final size first, because centring uses half of it.
    adjustSize();
    move(main_.geometry().center() - rect().center());
    if (!settings::SavePos.On()) return;
    const std::int64_t x = settings::Sift_X.Number();
    const std::int64_t y = settings::Sift_Y.Number();
    // A stored edge outside the range the settings were made for keeps the centred place.
    if (x != 0 && InShortRange(x)) move(Px(static_cast<int>(x)), this->y());
    // A stored 0 keeps the centred place, and each edge is judged alone: with 3000 for x and 40000
    // for y, the window moves sideways only.
    if (y != 0 && InShortRange(y)) move(this->x(), Px(static_cast<int>(y)));
}

void Siftrake::LoadFormatLists() {
    for (FormatList list : {FormatList::Animations, FormatList::Pictures, FormatList::Sounds}) {
        QListWidget* widget = lists_[static_cast<std::size_t>(list)];
        // Adding an entry and setting its flags and data would each raise itemChanged and run
        // ItemCheck on a list that is still being filled.
        QSignalBlocker quiet(widget);
        for (const FormatItem& item : ItemsOf(list)) {
            auto* entry = new QListWidgetItem(QText(ItemText(item.kind)), widget);
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
            // Holds the tick state that was last dealt with. ItemCheck compares it with the
            // visible one to find the items that changed.
            entry->setData(Qt::UserRole, static_cast<int>(Qt::Unchecked));
        }
    }
    // Comes before the stored ticks are read below, so that they are read as the migration leaves
    // them.
    MigrateKindSettings();
    // Signals are live again in this pass, so each tick set here goes through ItemCheck, which
    // brings the remembered state up to date. Row i of a list is taken to be entry i of ItemsOf,
    // so the lists must not be sorted.
    for (FormatList list : kTickOrder) {
        const auto items = ItemsOf(list);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (StoredTick(items[i].kind)) lists_[static_cast<std::size_t>(list)]->item(static_cast<int>(i))->setCheckState(Qt::Checked);
    }
}

void Siftrake::LoadMpeg() {
    // Read as a whole before any box is set, because setting a box writes its own setting straight
    // away.
    const MpegOptions mpeg = LoadMpegOptions();
    const auto& stored = MpegSettings();
    // Box 5, for example, is layers[1][2]: the second version and the third layer.
    for (std::size_t i = 0; i < 9; ++i) SetBoxValue(layerBoxes_[i], mpeg.layers[i / 3][i % 3]);
    SetBoxValue(chkFrmMin_, mpeg.frameMinOn);
    // The limits are shown from their stored text, not from the number read out of it, and pass
    // through LimitChanged, which brings them into normal form.
    txtFrmMin_->setText(QText(stored[10]->Text()));
    SetBoxValue(chkFrmMax_, mpeg.frameMaxOn);
    txtFrmMax_->setText(QText(stored[12]->Text()));
    SetBoxValue(chkSizeMin_, mpeg.sizeMinOn);
    txtSizeMin_->setText(QText(stored[14]->Text()));
    SetBoxValue(chkSizeMax_, mpeg.sizeMaxOn);
    txtSizeMax_->setText(QText(stored[16]->Text()));
    SetBoxValue(chkVbr_, mpeg.vbr);
    SetBoxValue(chkTag_, mpeg.tag);
}

void Siftrake::ShowTab(int index) {
    // -1: no tab, while the notice is shown.
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i) frames_[static_cast<std::size_t>(i)]->setVisible(i == index);
}

void Siftrake::AcceptNotice() {
    frmInfo_->hide();
    tabSK_->show();
    // Hiding the notice does not change the current tab, so no signal would bring its frame up.
    ShowTab(tabSK_->currentIndex());
    settings::Siftrake.Write("1");
}

// The signal does not say whether the tick or something else changed, so each row is compared with
// the state remembered for it. A row just ticked shows Checked against a remembered Unchecked: its
// setting is written as on, and the search button is checked again.
void Siftrake::ItemCheck(QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const int state = static_cast<int>(item->checkState());
        if (item->data(Qt::UserRole).toInt() == state) continue;
        {
            // Remembering the state is itself a change to the item and would call this method
            // again from within.
            QSignalBlocker quiet(list);
            item->setData(Qt::UserRole, state);
        }
        // Finds which of the lists this is, since the row number only leads to a kind together
        // with the list it belongs to.
        for (FormatList l : kTickOrder)
            if (lists_[static_cast<std::size_t>(l)] == list)
                TickSetting(ItemsOf(l)[static_cast<std::size_t>(i)].kind).WriteFlag(state == Qt::Checked);
        TestCmdGo();
    }
}

// A grey Search button says why, one line for each reason, under the
// button and on it, in the language of the moment.
void Siftrake::TestCmdGo() {
    const SourceCheck check = CheckSource(txtSource_->text().toStdString());
    // The size of a file that is there but cannot be read is not known: the
    // line keeps what it showed.
    if (check.state != SourceCheck::State::Unreadable)
        size_->setText(QText(SizeText(check.state == SourceCheck::State::Valid ? check.length : 0)));
    // Both reasons are gathered before anything is shown, so a user with no valid source and no
    // kind ticked sees both at once.
    QStringList why;
    if (check.state != SourceCheck::State::Valid) why << foundation::LanguageText(check.why);
    bool ticked = false;
    for (FormatList l : kTickOrder) {
        QListWidget* list = lists_[static_cast<std::size_t>(l)];
        for (int i = 0; i < list->count() && !ticked; ++i) ticked = list->item(i)->checkState() == Qt::Checked;
    }
    if (!ticked) why << foundation::LanguageText("SFT355");
    // While a scan runs the button is its stop button, whatever the source box holds.
    if (scanning_) return;
    // CmdGoClick reads the button's state right after calling this method, so what is decided here
    // is also what lets a scan start.
    foundation::ShowWhyGrey(why.join(QLatin1Char('\n')), lblWhy_, {cmdGo_});
}

// The source may be made, removed or tied up while the user is in another
// window: back here, the button and its reason are checked again.
bool Siftrake::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) TestCmdGo();
    return QDialog::event(event);
}

void Siftrake::SourceChanged() {
    TestCmdGo();
    // A proposal replaces whatever is in the name box, including a name the user typed; without
    // one, the name stays as it is.
    if (auto proposal = ProposedSkfName(txtSource_->text().toStdString())) txtSKFile_->setText(QText(*proposal));
}

void Siftrake::SkfNameChanged() {
    const QString now = QText(SkfNameAfterChange(txtSKFile_->text().toStdString()));
    // Setting the text raises textChanged and runs this method again. It comes to rest once
    // SkfNameAfterChange returns its own result unchanged, which that function therefore has to
    // do. The test also spares the cursor, which setText moves to the end.
    if (now != txtSKFile_->text()) txtSKFile_->setText(now);
}

void Siftrake::BrowseSource() {
    std::error_code ec;
    // If the current folder cannot be found, the path is empty and no exception is thrown.
    std::string start = std::filesystem::current_path(ec).string();
    if (settings::LastDir.On()) start = settings::LastSift.Text();
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("SFT300");
    request.startFolder = start;
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}};
    auto chosen = main_.Prompter().OpenFile(request);
    if (!chosen) return;
    // Written here and not in SourceChanged, so typing a path does not store every half-finished
    // version of it.
    settings::LastSift.Write(chosen->string());
    txtSource_->setText(foundation::QPath(*chosen));
}

void Siftrake::BrowseSkf() {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("SFT304");
    request.startFolder = txtSKFile_->text().toStdString();
    request.filters = {{"Siftrake File (*.SKF) ", {"*.skf"}}};
    auto chosen = main_.Prompter().SaveFile(request);
    // The chosen name goes through SkfNameChanged like a typed one. A cancelled dialog leaves the
    // box alone.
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
    // Corrected text runs this method a second time from within setText, and the value is then
    // written twice, both times in its normal form. As with the SKF name, normal text must come
    // back unchanged for this to end.
    if (normal != box->text()) box->setText(normal);
    setting.Write(normal.toStdString());
}

// Takes a layer from 1 to 3. The current boxes are read, ToggleLayer decides the new values, and
// only that layer's boxes are set again: layer 2 means boxes 1, 4 and 7. Boxes that change store
// themselves through StoreBox.
void Siftrake::ToggleLayerBoxes(int layer) {
    MpegOptions options = CollectMpeg();
    ToggleLayer(options, layer);
    for (int v = 0; v < 3; ++v)
        SetBoxValue(layerBoxes_[static_cast<std::size_t>(v * 3 + layer - 1)], options.layers[v][layer - 1]);
}

// Reads the controls, not the settings, and keeps grey as 2. It is the counterpart of LoadMpeg, so
// an option added to one belongs in the other.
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

// Takes a copy of all the choices at the moment of the click. What the user edits during the scan
// does not reach a form already collected.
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

void Siftrake::AddStatus(const std::vector<std::string>& lines) {
    // lines_ keeps the status text between calls, so the label is set once for a whole batch of
    // lines.
    for (const std::string& line : lines) lines_.Add(line);
    lblStatus_->setText(Multiline(lines_.Text()));
}

void Siftrake::SetPercent(int percent) { percent_->setValue(percent); }

void Siftrake::CmdGoClick() {
    if (scanning_) {
        // Only asks the job to stop. The window learns of the end from the timer, as with any
        // other scan, and FinishScan then offers to keep what was found.
        job_.RequestStop();
        return;
    }
    // Checked again at the last moment, as the file may have gone since the source box last
    // changed.
    TestCmdGo();
    if (!cmdGo_->isEnabled()) return;
    const SiftrakeForm form = Collect();
    // Asked before anything is cleared, so a refusal leaves the earlier findings and status as
    // they were.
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
    // Kept for FinishScan, because the name box stays editable during the scan and may hold
    // another name by then. Empty means that no SKF file was asked for.
    skfPath_ = form.createSkf ? form.skfPath : std::string();
    // The job reports to the sink until it ends, so the sink has to live at least that long.
    job_.Start(ScanOptionsOf(form), *sink_);
    scanTimer_->start();
}

void Siftrake::FinishScan() {
    // Stopped first, because the questions below let events through while they wait, and another
    // tick would enter this method again.
    scanTimer_->stop();
    // What the worker reported reaches the window before the end is told.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    ScanOutcome outcome = job_.Wait();
    foundation::Prompter& prompter = main_.Prompter();
    const bool found = !outcome.findings.empty();
    bool keep = false;
    switch (outcome.end) {
        // A finished scan keeps its findings without asking. In the other two cases the question
        // is put only if something was found, and with nothing found the main window is simply
        // reset.
        case ScanEnd::Finished: keep = found; break;
        case ScanEnd::Stopped:
            keep = found && prompter.Ask(KeepFindingsQuestion(), foundation::Buttons::YesNo) == foundation::Answer::Yes;
            break;
        case ScanEnd::Failed:
            prompter.Ask(ScanFailureMessage(outcome.error), foundation::Buttons::Abort);
            keep = found && prompter.Ask(KeepFindingsQuestion(), foundation::Buttons::YesNo) == foundation::Answer::Yes;
            break;
    }
    // Taken before ConcludeScan is given the outcome, so the test below rests on the version the
    // scan itself reported.
    const int skfVersion = outcome.skfVersion;
    const foundation::Status concluded = ConcludeScan(outcome, keep);
    if (!concluded) prompter.Ask(ScanFailureMessage(concluded.error()), foundation::Buttons::Abort);
    // Findings are shown even if concluding failed, but the SKF path goes with them only after
    // success and for version 1. Otherwise the empty name leaves renaming switched off in the main
    // window's list.
    if (keep) ShowScanResult(main_, outcome, concluded && skfVersion == 1 ? skfPath_ : std::string());
    else ResetMainWindow(main_);
    if (outcome.end == ScanEnd::Finished || keep) {
        status_->setText(QText(TimeAndSpeedText(outcome.seconds, outcome.reached)));
        // A scan that was stopped or failed did not read to the end: its bar
        // stays where the scan left off.
        if (outcome.end == ScanEnd::Finished) percent_->setValue(100);
        if (LoadScanSettings().beepAtEnd) QApplication::beep();
    }
    // Comes last, so that scanning_ stays true during the questions above: the window cannot be
    // closed from under them, and WaitForScan goes on waiting.
    EndScanning();
}

void Siftrake::EndScanning() {
    // Cleared before TestCmdGo below, which leaves the button untouched as long as a scan is
    // marked as running.
    scanning_ = false;
    cmdGo_->setProperty("tag", QString());
    cmdGo_->setText(foundation::LanguageText("SFTCM1"));
    tabSK_->setEnabled(true);
    TestCmdGo();
}

// Has to run in the window's thread: processing events here is what lets the timer fire and
// FinishScan clear scanning_. The short sleep keeps the loop from taking up a whole processor
// core. Returns at once when no scan is running.
void Siftrake::WaitForScan() {
    while (scanning_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// The close button, Escape and the notice's Cancel all end up here. During a scan the first
// attempt only asks it to stop and the window stays open, so the user has to close it again
// afterwards.
void Siftrake::done(int result) {
    if (scanning_) {
        job_.RequestStop();
        return;
    }
    // The place is written at every close, whether or not places are to be restored; LoadPlace
    // looks at that option. It is stored in the unit that LoadPlace turns back with Px.
    settings::Sift_X.Write(std::to_string(foundation::Twips(x())));
    settings::Sift_Y.Write(std::to_string(foundation::Twips(y())));
    QDialog::done(result);
}

void ShowSiftrake(browser::MainWindow& main, const std::string& source) {
    Siftrake window(main);
    // Set after the constructor has loaded the last source, so the given file replaces it and is
    // checked through SourceChanged like a typed one.
    if (!source.empty()) window.findChild<QLineEdit*>(QStringLiteral("TxtSource"))->setText(QText(source));
    window.exec();
}

}  // namespace cvc::scanner

/*
 * Builds the settings window, keeps its switch boxes in step with the stored settings, and opens
 * it from the main window's menu. Page installers are collected in one shared list during static
 * initialisation; the constructor makes the tabs, runs the installers on them, and only then loads
 * the settings, because loading looks for the boxes the installers made. A changed box goes
 * through SwitchChanged, which stores the state before telling the page. Closing runs Unload once,
 * whichever way the window ends.
 */
#include "settings_ui/ui/options_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/ui/window_texts.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::TextSetter;
using foundation::TextTarget;

// The number at the end of a tab entry is the tab's position counted from zero, one less than its
// OptionsTab value: MNU2S3 goes to position 2, which is Associations (3).
const TextSetter kOptionsTexts[] = {
    {"CmdRetour", TextTarget::Caption, "OPTC01"},
    {"TabOptions", TextTarget::TabCaption, "MNU2S1", 0},
    {"TabOptions", TextTarget::TabCaption, "MNU2S2", 1},
    {"TabOptions", TextTarget::TabCaption, "MNU2S3", 2},
    {"TabOptions", TextTarget::TabCaption, "MNU2S4", 3},
    {"TabOptions", TextTarget::TabCaption, "MNU2S5", 4},
    {"TabOptions", TextTarget::TabCaption, "MNU2S6", 5},
    {"", TextTarget::Caption, "OPC000"},
    // The associations page's controls, when that page has put them in.
    {"FrmAss1", TextTarget::Caption, "OPC200"},
    {"OptAssVerif", TextTarget::Caption, "OPC203"},
    {"OptAssIconExt", TextTarget::Caption, "OPC204"},
    {"OptAssTextChg", TextTarget::Caption, "OPC205"},
    {"LblAssInfo", TextTarget::Caption, "OPC201"},
    {"ChkExplorerAdd", TextTarget::Caption, "OPC206"},
    {"OptAssVerif", TextTarget::ToolTip, "OPT203"},
};

// The return after the switch serves Set, and also any value outside the enumeration.
Qt::CheckState QtState(BoxState state) {
    switch (state) {
        case BoxState::Clear: return Qt::Unchecked;
        case BoxState::Greyed: return Qt::PartiallyChecked;
        case BoxState::Set: break;
    }
    return Qt::Checked;
}

// The selection of a list that does not select whole rows shows in its first
// column only.
class RowSelectDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool fullRow = true;

protected:
    // The base class fills in the state first, so the selected flag must be cleared after it. Only
    // the drawing changes: the other columns stay selected in the list's selection model.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!fullRow && index.column() > 0) option->state &= ~QStyle::State_Selected;
    }
};

// The list lives inside the function because the registrars of other source files call it during
// static initialisation, whose order between files is not fixed. The first call creates it,
// whoever makes that call.
std::vector<OptionsPageInstaller>& Installers() {
    static std::vector<OptionsPageInstaller> installers;
    return installers;
}

}  // namespace

OptionsPageRegistrar::OptionsPageRegistrar(OptionsPageInstaller installer) { Installers().push_back(installer); }

const std::vector<OptionsPageInstaller>& OptionsPageInstallers() { return Installers(); }

// The first call gives the list its own delegate, and later calls only change the flag on it. The
// list is made the delegate's parent because setItemDelegate does not take ownership. Changing the
// flag does not repaint anything by itself, hence the update at the end.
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

// A list that SetFullRowSelect has not touched has no such delegate, so the answer then comes from
// the view's own focus setting.
bool FullRowSelect(const QTreeView* list) {
    const auto* delegate = dynamic_cast<const RowSelectDelegate*>(list->itemDelegate());
    return delegate ? delegate->fullRow : list->allColumnsShowFocus();
}

BoxState BoxStateOfCheck(int qtState) {
    if (qtState == Qt::Unchecked) return BoxState::Clear;
    if (qtState == Qt::PartiallyChecked) return BoxState::Greyed;
    return BoxState::Set;
}

// An invalid `background`, which is the default, leaves the present background and its filling as
// they are. Filling has to be switched on for a given one, or a child widget would not paint it.
void Colour(QWidget* w, const QColor& text, const QColor& background) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        w->setAutoFillBackground(true);
    }
    w->setPalette(palette);
}

Options::Options(browser::MainWindow& main) : QDialog(nullptr), main_(main) {
    setObjectName(QStringLiteral("Options"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // Boxes go over this window, not behind it, unless a test answers them.
    if (dynamic_cast<foundation::QtPrompter*>(&main_.Prompter()))
        ownPrompter_ = std::make_unique<foundation::QtPrompter>(this);

    tabOptions_ = Named<QTabWidget>(this, "TabOptions");
    // Both arrays must keep the order of OptionsTab, since Page, SelectTab and CurrentTab convert
    // between value and position by one: Associations is 3, so position 2, so FrmExt.
    const char* pages[] = {"FrmGen", "FrmAdv", "FrmExt", "FrmHis", "frmForm", "frmPreview"};
    const char* keys[] = {"generales", "advanced", "extension", "history", "formats", "preview"};
    for (int i = 0; i < 6; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(pages[i]));
        tabOptions_->addTab(page, QString());
        tabOptions_->tabBar()->setTabData(i, QLatin1String(keys[i]));
    }
    // Connected after the tabs are added, so the first tab becoming current during the building is
    // not reported as a choice.
    connect(tabOptions_, &QTabWidget::currentChanged, this,
            [this](int index) { emit tabSelected(static_cast<OptionsTab>(index + 1)); });
    // Has to run before Load, which finds switch boxes by name and then emits loading() for the
    // handlers connected here.
    for (OptionsPageInstaller install : OptionsPageInstallers()) install(*this);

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

    Load();
    PlaceWindow();
}

// Covers a window destroyed without passing through done(). The pages can still answer
// unloading(), because the child widgets are deleted later, by the base class destructor.
Options::~Options() {
    if (!unloaded_) Unload();
}

QWidget* Options::Page(OptionsTab tab) const { return tabOptions_->widget(static_cast<int>(tab) - 1); }

void Options::SelectTab(OptionsTab tab) { tabOptions_->setCurrentIndex(static_cast<int>(tab) - 1); }

OptionsTab Options::CurrentTab() const { return static_cast<OptionsTab>(tabOptions_->currentIndex() + 1); }

foundation::Prompter& Options::Prompter() const { return ownPrompter_ ? *ownPrompter_ : main_.Prompter(); }

// For a name that FindSwitch does not know, the box is still made, but SwitchChanged returns
// early: nothing is stored and `applied` is not called.
QCheckBox* Options::SwitchCheck(QWidget* parent, const char* name, std::function<void(BoxState)> applied) {
    auto* box = Named<QCheckBox>(parent, name);
    // The initial state is set before the signal is connected, so that it is neither stored over
    // the user's setting nor applied.
    if (const SwitchBox* s = FindSwitch(name)) box->setCheckState(QtState(s->initial));
    connect(box, &QCheckBox::stateChanged, this,
            [this, box, applied = std::move(applied)](int state) { SwitchChanged(box, state, applied); });
    return box;
}

void Options::SwitchChanged(QCheckBox* box, int qtState, const std::function<void(BoxState)>& applied) {
    const SwitchBox* s = FindSwitch(box->objectName().toStdString());
    if (!s) return;
    const BoxState state = BoxStateOfCheck(qtState);
    // Once it has a value of its own a greyed box offers only set and clear.
    if (state != BoxState::Greyed) box->setTristate(false);
    // Stored first, so that `applied` finds the new value if it reads the setting.
    StoreState(*s, state);
    if (applied) applied(state);
}

// Qt reports only real changes of state. A box that starts Clear with Set stored therefore runs
// SwitchChanged, which stores Set again and applies it, while one whose stored state equals its
// initial state does nothing. Switches without a box in the window are skipped.
void Options::Load() {
    for (const SwitchBox& s : OptionsSwitches())
        if (auto* box = findChild<QCheckBox*>(QLatin1String(s.name))) box->setCheckState(QtState(StoredState(s)));
    emit loading();
}

void Options::TranslateOptions() {
    foundation::ApplyTextSetters(this, kOptionsTexts);
    emit textsApplied();
}

// The size is settled first because centring depends on it. With a main window of 1000 by 800 at
// (0, 0) the centre is (499, 399); a window of 400 by 300 has its own centre at (199, 149), so it
// goes to (300, 250).
void Options::PlaceWindow() {
    adjustSize();
    setFixedSize(size().expandedTo(QSize(Px(6945), Px(4800))));
    QRect around = main_.isVisible() ? main_.frameGeometry() : QRect();
    if (around.isEmpty() && screen()) around = screen()->availableGeometry();
    QPoint place = around.center() - rect().center();
    const SavedPlace saved = ReadSavedPlace();
    // Each coordinate is replaced on its own, so when only one is saved the other stays centred.
    if (saved.left) place.setX(Px(*saved.left));
    if (saved.top) place.setY(Px(*saved.top));
    move(place);
}

void Options::Unload() {
    // Set before the signal, so that a handler which closes the window cannot start a second
    // unloading through done().
    unloaded_ = true;
    emit unloading();
    // Stored in twips because PlaceWindow converts the saved numbers back with Px.
    StorePlace(foundation::Twips(x()), foundation::Twips(y()));
}

// Accepting, rejecting and closing a shown dialog all arrive here. Unloading comes before the base
// class hides the window, and the flag keeps the destructor from repeating it.
void Options::done(int result) {
    if (!unloaded_) Unload();
    QDialog::done(result);
}

void ShowOptions(browser::MainWindow& main, OptionsTab tab) {
    Options window(main);
    // Pages already listen by now, so opening on a tab other than the first emits tabSelected;
    // General is current from the start and emits nothing.
    window.SelectTab(tab);
    window.exec();
}

CVC_MAIN_FEATURE(InstallOptionsMenu) {
    const std::pair<const char*, OptionsTab> items[] = {
        {"Menu_Options_Generales", OptionsTab::General},  {"Menu_Options_Advanced", OptionsTab::Advanced},
        {"Menu_Options_Associations", OptionsTab::Associations}, {"Menu_Options_History", OptionsTab::History},
        {"Menu_Options_Formats", OptionsTab::Formats},    {"Menu_Options_Preview", OptionsTab::Preview},
    };
    // Each handler copies its `tab`, since `items` is gone when the menu is used, but holds the
    // main window by reference.
    for (const auto& [name, tab] : items) w.OnTriggered(QLatin1String(name), [&w, tab] { ShowOptions(w, tab); });
}

}  // namespace cvc::settings_ui

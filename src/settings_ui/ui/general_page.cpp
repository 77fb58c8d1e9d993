// The general page of the options window: the program's switches and the
// language, which retranslates this window and the main one at once.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/language_list.h"
#include "settings_ui/ui/open_address.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

// A widget may have two rows, one for its caption and one for its tooltip. LblAuthor and LblURL
// have none, since their texts come from the credit of the chosen language.
const TextSetter kGeneralTexts[] = {
    {"StrURL", TextTarget::Caption, "ABT004"},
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
};

class GeneralPage : public QObject {
public:
    GeneralPage(Options& o, QWidget* page);

private:
    QGroupBox* BuildSwitches(QWidget* page);
    QGroupBox* BuildLanguage(QWidget* page);
    void LoadLanguages();
    void LanguageChosen(int item);
    void FitAddress();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Options& o_;
    // Runs one behind the combo box: item 0 is the built-in language, and item n is
    // languageFiles_[n - 1]. List and vector must therefore be refilled together.
    std::vector<LanguageChoice> languageFiles_;
    // True while LoadLanguages fills the list, so that changes of the current item are not taken
    // for a choice by the user.
    bool loadingLanguages_ = false;
    QComboBox* lstLangue_ = nullptr;
    QLabel* lblAuthor_ = nullptr;
    QLabel* strUrl_ = nullptr;
    QLabel* lblUrl_ = nullptr;
};

GeneralPage::GeneralPage(Options& o, QWidget* page) : QObject(page), o_(o) {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(BuildSwitches(page));
    layout->addWidget(BuildLanguage(page));
    layout->addStretch(1);
    connect(&o_, &Options::loading, this, &GeneralPage::LoadLanguages);
    connect(&o_, &Options::textsApplied, this, [this] {
        foundation::ApplyTextSetters(&o_, kGeneralTexts);
        // Must follow the texts, because the room left for the address depends on the width of the
        // translated StrURL caption.
        FitAddress();
    });
}

QGroupBox* GeneralPage::BuildSwitches(QWidget* page) {
    browser::MainWindow& main = o_.Main();
    auto* frmGen1 = Named<QGroupBox>(page, "FrmGen1");
    auto* boxes = new QVBoxLayout(frmGen1);
    boxes->setSpacing(0);
    // The order of the names is the order of the boxes on the page.
    for (const char* name : {"ChkSplash", "ChkSearchSound", "ChkNoSkin", "ChkSavePos", "ChkFullRowSelect",
                             "ChkElseOpen", "ChkLastDir", "ChkElseSift"}) {
        // Stays empty for switches that need nothing done at once; two of them change the main
        // window as soon as they are switched.
        std::function<void(BoxState)> applied;
        // The string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        if (name == std::string_view("ChkNoSkin")) {
            // The switch is a negative one: setting it removes the list background, and clearing
            // it brings the background back. The captured reference is to the main window itself,
            // so it stays valid after this function returns.
            applied = [&main](BoxState state) {
                if (state == BoxState::Set) main.ClearListBackground();
                else main.SetListBackground();
            };
        } else if (name == std::string_view("ChkFullRowSelect")) {
            applied = [&main](BoxState state) { SetFullRowSelect(main.ContentList(), state == BoxState::Set); };
        }
        boxes->addWidget(o_.SwitchCheck(frmGen1, name, std::move(applied)));
    }
    return frmGen1;
}

QGroupBox* GeneralPage::BuildLanguage(QWidget* page) {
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
    // A QLabel has no clicked signal, so clicks on the address are caught in eventFilter.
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
    return frmGen2;
}

// Clearing the list, adding the first item and selecting one each emit currentIndexChanged.
// Without the flag those signals would apply a language before the stored setting is read to find
// the right item.
void GeneralPage::LoadLanguages() {
    loadingLanguages_ = true;
    lstLangue_->clear();
    lstLangue_->addItem(QString::fromUtf8(kBuiltinLanguageItem));
    languageFiles_ = ListLanguageFiles();
    for (const LanguageChoice& file : languageFiles_) lstLangue_->addItem(QText(file.name));
    lstLangue_->setCurrentIndex(static_cast<int>(LanguageItemOf(languageFiles_, settings::Language.Text("*"))));
    loadingLanguages_ = false;
    // Called by hand because the flag held the signals back; it fills in author and address and
    // translates the windows even when the selected item is the same as before.
    LanguageChosen(lstLangue_->currentIndex());
}

void GeneralPage::LanguageChosen(int item) {
    // An emptied combo box reports -1, which would become a huge index when cast to size_t.
    if (item < 0) return;
    browser::MainWindow& main = o_.Main();
    // Read before ApplyLanguage so that the two values can be compared at the end: choosing the
    // language already in use does not rebuild the listing.
    const std::string before = settings::Language.Text("*");
    const LanguageCredit credit = ApplyLanguage(languageFiles_, static_cast<std::size_t>(item));
    lblAuthor_->setText(QText(credit.author));
    // Set before the retranslation, since FitAddress measures whatever address the label holds
    // when the texts are applied.
    lblUrl_->setText(QText(credit.address));
    o_.TranslateOptions();
    main.RetranslateUi();
    // The list's descriptions are texts of the language they were made in.
    if (settings::Language.Text("*") != before && main.Archive()) browser::RefreshListing(main);
}

// Px(50) repeats the spacing of the address row and has to change with it. If the first two terms
// leave 420 pixels, the caption takes 77 and the gap 3, the limit is 340: an address 400 wide is
// cut off and gets a tooltip with its full text, while one 300 wide has its tooltip cleared.
void GeneralPage::FitAddress() {
    const int limit = Px(6420) - Px(120) - strUrl_->sizeHint().width() - Px(50);
    const QString text = lblUrl_->text();
    const bool tooWide = lblUrl_->fontMetrics().horizontalAdvance(text) > limit;
    lblUrl_->setToolTip(tooWide ? text : QString());
    // A wide caption can push the limit below zero, and Qt does not accept a negative maximum
    // width.
    lblUrl_->setMaximumWidth(std::max(0, limit));
}

bool GeneralPage::eventFilter(QObject* watched, QEvent* event) {
    // Any mouse button counts, and the click is ignored when the language gives no address. The
    // event is not consumed: the base class result is returned, so the label still receives it.
    if (watched == lblUrl_ && event->type() == QEvent::MouseButtonRelease && !lblUrl_->text().isEmpty())
        OpenAddress(&o_, lblUrl_->text());
    return QObject::eventFilter(watched, event);
}

}  // namespace

CVC_OPTIONS_PAGE(InstallGeneralPage) { new GeneralPage(o, o.Page(OptionsTab::General)); }

}  // namespace cvc::settings_ui

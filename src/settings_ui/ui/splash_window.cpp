/*
 * Shows the start window during start-up and settles the language again when the user picks
 * another. A start-up step works out from the settings and the command line whether to show the
 * window and in which form, then hands it to the presenter. The form is fixed at construction: one
 * starts a timer that closes the window, the other waits for Choose, which writes the language
 * setting. The step compares that setting before and after to learn whether it changed. A second
 * step, independent of the window, rewrites the desktop's associations.
 */
#include "settings_ui/ui/splash_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/ui/main_start_up.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "foundation/web_addresses.h"
#include "settings_ui/associations.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Px;
using foundation::QText;

// The parent owns the new widget and deletes it, so callers keep plain pointers.
template <typename W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* Text(QWidget* parent, const char* name, const QString& text, const char* style) {
    auto* label = Named<QLabel>(parent, name);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

// Created on first use and handed out by reference, which is how SetSplashPresenter replaces it. A
// replacement has to be set before the start-up step runs.
SplashPresenter& Presenter() {
    static SplashPresenter presenter = [](Splash& splash) { splash.exec(); };
    return presenter;
}

// "*" needs no file and counts as present. An empty setting counts as missing, and any other value
// is present only if its data file is found.
bool LanguagePresent(const std::string& language) {
    return language == "*" || (!language.empty() && foundation::FindDataFile(language).has_value());
}

}  // namespace

void SetSplashPresenter(SplashPresenter presenter) { Presenter() = std::move(presenter); }

Splash::Splash(QWidget* owner, bool chooser) : QDialog(owner), chooser_(chooser) {
    setObjectName(QStringLiteral("Splash"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    setFixedSize(Px(4800), Px(3600));
    QPalette background = palette();
    QLinearGradient gradient(0, 0, 0, Px(3600));
    gradient.setColorAt(0, QColor(40, 44, 60));
    gradient.setColorAt(0.35, QColor(200, 200, 210));
    gradient.setColorAt(1, QColor(235, 235, 240));
    background.setBrush(QPalette::Window, gradient);
    setPalette(background);
    setAutoFillBackground(true);

    auto* lblVersion = Text(this, "LblVersion", QText(foundation::GetVersion() + foundation::GetReleaseSuffix()),
                            "font-weight: bold; color: #c0c0c0; background: black;");
    auto* lblLng = Text(this, "LblLng", QStringLiteral("Select language:"), "color: black;");
    lblLng->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lstLangue_ = Named<QComboBox>(this, "LstLangue");
    auto* cmdOk = Named<QPushButton>(this, "CmdOk");
    cmdOk->setText(QStringLiteral("Ok"));
    auto* lblUrl = Text(this, "LblURL", QText(foundation::kProgramWebPage), "color: #000080; text-decoration: underline;");
    lblAuteur_ = Text(this, "LblAuteur", QString(), "color: #c00000;");
    lblAuteur_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_ = Text(this, "Status", QString(), "color: black;");
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    auto* lblcopy = Text(this, "lblcopy", QString(QChar(169)) + QStringLiteral(" Corvid Software"), "color: #800000;");

    auto* choose = new QHBoxLayout;
    choose->addWidget(lstLangue_, 1);
    choose->addWidget(cmdOk);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(360), Px(975), Px(360), Px(120));
    layout->addWidget(lblVersion);
    layout->addStretch(1);
    layout->addWidget(lblLng);
    layout->addLayout(choose);
    layout->addWidget(lblUrl);
    layout->addWidget(lblAuteur_);
    layout->addStretch(1);
    layout->addWidget(status_);
    layout->addWidget(line);
    layout->addWidget(lblcopy);

    // Both forms get the timer, but only the plain one starts it, at the end of the constructor.
    // The chooser stays open until it is answered.
    timerHide_ = new QTimer(this);
    timerHide_->setObjectName(QStringLiteral("TimerHide"));
    timerHide_->setSingleShot(true);
    timerHide_->setInterval(2000);
    connect(timerHide_, &QTimer::timeout, this, &QDialog::accept);
    connect(cmdOk, &QPushButton::clicked, this, &Splash::Choose);

    // The splash comes before the main window is shown, so it cannot be
    // centred over it: it takes its place in the middle of the screen before
    // it is shown. Left to the window system instead, it could be placed
    // elsewhere than where its controls believe they are, and the language
    // list would drop down far from its box.
    if (const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Both forms build the same controls, and hiding the unused ones here gives each its look.
    for (QWidget* w : std::initializer_list<QWidget*>{lblLng, lstLangue_, cmdOk, lblAuteur_}) w->setVisible(chooser_);
    lblUrl->setVisible(!chooser_);
    if (chooser_) {
        status_->setText(QStringLiteral("Waiting for user to select language..."));
        languages_ = ListLanguageFiles();
        // The built-in language takes row 0, so a language file at position n of languages_ stands
        // in row n + 1. ShowAuthor and Choose rely on this shift, so the list must not be sorted
        // or added to separately.
        lstLangue_->addItem(QString::fromUtf8(kBuiltinLanguageItem));
        for (const auto& l : languages_) lstLangue_->addItem(QText(l.name));
        lstLangue_->setCurrentIndex(0);
        // Called by hand because the signal is connected only afterwards, and row 0 is already
        // current, so selecting it would report no change.
        ShowAuthor(0);
        connect(lstLangue_, &QComboBox::currentIndexChanged, this, &Splash::ShowAuthor);
        return;
    }
    status_->setText(QStringLiteral("Loading.. PLease wait..."));
    const std::string language = settings::Language.Text();
    if (language != "*" && !language.empty()) {
        if (auto file = foundation::FindDataFile(language)) {
            // Loads the file only when no language is loaded yet, so one that is already in use is
            // left alone.
            if (foundation::LanguageCount() == 0) foundation::LoadLanguageFile(*file);
        }
    }
    // Read after the loading, so that the text can come from the language just loaded.
    status_->setText(foundation::LanguageText("LOAD00"));
    // The two seconds count from here, but the timeout is delivered only while an event loop runs,
    // as it does in exec().
    timerHide_->start();
}

// Row 0, no selection (-1) and a row past the end all give the built-in language's credit. With
// three files the rows run from 0 to 3, and row 3 shows the author of languages_[2].
void Splash::ShowAuthor(int row) {
    if (row <= 0 || row > static_cast<int>(languages_.size())) {
        lblAuteur_->setText(QText(BuiltinLanguageCredit().author));
        return;
    }
    lblAuteur_->setText(QText(languages_[static_cast<std::size_t>(row) - 1].author));
}

void Splash::Choose() {
    const int row = lstLangue_->currentIndex();
    // Uses the same row rule as ShowAuthor, so what is stored matches the credit on show. It is
    // written before accept() because the start-up step reads the setting once the window has
    // closed.
    settings::Language.Write(row <= 0 || row > static_cast<int>(languages_.size())
                                 ? std::string(kBuiltinLanguageValue)
                                 : languages_[static_cast<std::size_t>(row) - 1].fileName);
    accept();
}

// After the language has been settled: the splash by ShowSplash (2 on the
// first run, when the stored language is missing, or with "/lng"), and the
// language settled again when the chooser stored a new one.
CVC_START_UP_STEP(browser::kStartLanguage + 10, ShowSplashWindow) {
    // Kept from before the window is shown, for the comparison that detects a new choice.
    const std::string language = settings::Language.Text();
    std::int64_t show = settings::ShowSplash.Number();
    const bool missing = !LanguagePresent(language);
    // A missing language or the command line switch overrides the stored number, so even a stored
    // 1, which otherwise skips the window, shows it.
    if (missing || commandLine.forceLanguageChooser) show = 2;
    if (show != 0 && show != 2) return true;
    // The chooser also needs at least one entry in the key base; without one the plain form
    // appears. A stored 2 with the language present and no switch gives the plain form too.
    const bool chooser = (missing || commandLine.forceLanguageChooser) && foundation::KeyBaseCount() >= 1;
    // Writing 1 makes later starts skip the window. A stored 0 is not rewritten, so it shows the
    // window at each start.
    if (show == 2) settings::ShowSplash.Write("1");
    Splash splash(&w, chooser);
    Presenter()(splash);
    if (show == 2 && settings::Language.Text() != language) {
        // The old language is unloaded before the settling step runs again with the new setting.
        // That step's result becomes this one's, and if no step has that name the result is true.
        foundation::UnloadLanguage();
        for (const auto& step : browser::StartUpSteps())
            if (step.name == "SettleLanguage") return step.run(w, commandLine);
    }
    return true;
}

// The association repair of the start-up also tells the desktop.
CVC_START_UP_STEP(browser::kStartRepairAssociations + 10, RepairDesktopAssociations) {
    if (settings::AssVerif.Number() != 1) return true;
    // A failure is shown to the user, yet the step returns true all the same.
    if (const auto repaired = WriteDesktopAssociations(CurrentAssociations()); !repaired)
        w.Prompter().Show(AssociationFailure(repaired, true));
    return true;
}

}  // namespace cvc::settings_ui

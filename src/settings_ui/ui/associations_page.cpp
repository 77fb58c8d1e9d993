// The associations page of the options window: each control writes its
// settings and classes keys at once, and the desktop's files follow.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "settings_ui/associations.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;

// An empty style sheet gives the box back its normal look; the grey background is set only while
// it is disabled.
void Grey(QLineEdit* box, bool enabled) {
    box->setEnabled(enabled);
    box->setStyleSheet(enabled ? QString() : QStringLiteral("background: rgb(192,192,192);"));
}

// Works from the stored settings, not from the controls, so callers must store a change before
// calling it. The file is loaded only if external icons are on and the path isn't empty; if one of
// these fails or the picture can't be read, the window's own icon is shown. The picture is
// stretched to the preview's size without keeping its proportions.
void ShowIcon(QLabel* preview, QWidget* window) {
    const std::string path = settings::AssIcon.Text();
    QPixmap picture;
    if (settings::AssIconExt.On() && !path.empty() && picture.load(QText(path)))
        preview->setPixmap(picture.scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        preview->setPixmap(window->windowIcon().pixmap(preview->size()));
}

// A failed change says why. The same failure again (the loading's steps and
// every key typed in a text box meet it in turn) is said once while it
// lasts; a tick that springs back always says why.
void ShowFailure(Options& o, const foundation::Status& status, bool always = false) {
    // Static, so one memory serves all controls of the page. A success from one of them clears it:
    // the same failure twice in a row is shown once, but failure, success, failure is shown twice.
    static std::string lastShown;
    if (status) {
        lastShown.clear();
        return;
    }
    if (!always && status.error().detail == lastShown) return;
    lastShown = status.error().detail;
    o.Prompter().Show(AssociationFailure(status, false));
}

}  // namespace

// Builds the page, fills it from the settings and connects the controls. Stored states are put in
// before the matching signal is connected, so that loading doesn't run the handlers and write the
// settings back. The handlers hold the options window by reference and the controls by pointer,
// and each connection ends with the control named as its context.
CVC_OPTIONS_PAGE(AssociationsPage) {
    QWidget* page = o.Page(OptionsTab::Associations);
    auto* frame = Named<QGroupBox>(page, "FrmAss1");
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(frame);

    auto* list = Named<QListWidget>(frame, "LstExt");
    list->setFixedWidth(Px(975) + 20);
    auto* info = Named<QLabel>(frame, "LblAssInfo");
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color: rgb(0,0,128);"));
    auto* verif = Named<QCheckBox>(frame, "OptAssVerif");
    auto* iconExt = Named<QCheckBox>(frame, "OptAssIconExt");
    auto* preview = Named<QLabel>(frame, "IconPreview");
    preview->setFixedSize(Px(285) + 4, Px(285) + 4);
    preview->setFrameShape(QFrame::Box);
    auto* iconPath = Named<QLineEdit>(frame, "AssIcon");
    auto* browse = Named<QPushButton>(frame, "CmdBrowseIcon");
    browse->setText(QStringLiteral("+"));
    browse->setFixedWidth(Px(375));
    auto* textChange = Named<QCheckBox>(frame, "OptAssTextChg");
    auto* text = Named<QLineEdit>(frame, "AssText");
    text->setText(QText(kAssociationClassText));
    auto* explorer = Named<QCheckBox>(frame, "ChkExplorerAdd");
    auto* games = Named<QLabel>(frame, "LblJeu");
    games->setTextFormat(Qt::PlainText);
    games->setAlignment(Qt::AlignCenter);
    games->setStyleSheet(QStringLiteral("color: white; background: rgb(128,128,128); border: 1px solid black;"));
    games->setText(QStringLiteral("-"));
    for (QCheckBox* box : {verif, iconExt, textChange, explorer}) box->setStyleSheet(QStringLiteral("color: rgb(128,0,0);"));

    auto* right = new QVBoxLayout;
    right->addWidget(info);
    right->addWidget(verif);
    right->addWidget(iconExt);
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(preview);
    iconRow->addWidget(iconPath, 1);
    iconRow->addWidget(browse);
    right->addLayout(iconRow);
    right->addWidget(textChange);
    right->addWidget(text);
    right->addWidget(explorer);
    right->addStretch(1);
    right->addWidget(games);
    auto* layout = new QHBoxLayout(frame);
    layout->addWidget(list);
    layout->addLayout(right, 1);

    // Loading: the ticks from the settings (class keys written for each
    // ticked one, as a tick does), then the other controls.
    for (const auto& e : AssociationPageExtensions()) {
        // Passing the list to the constructor already adds the item, so no separate call follows.
        auto* item = new QListWidgetItem(QText(e.extension), list);
        const bool ticked = settings::AssociationOf(e.extension).Text() == "1";
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    // Rows are now in text order rather than table order, so later code finds an extension by the
    // item's text and not by its row.
    list->sortItems();
    ShowFailure(o, ApplyStoredAssociations());
    // A null item, as in an empty list, leaves the label unchanged.
    auto showGames = [games](QListWidgetItem* item) {
        if (!item) return;
        for (const auto& e : AssociationPageExtensions())
            if (QText(e.extension) == item->text()) games->setText(QText(e.games));
    };
    QObject::connect(list, &QListWidget::currentItemChanged, games, [showGames](QListWidgetItem* item) { showGames(item); });
    // This signal reports a change made by code as well as one by the user. That is why the
    // correction after a failure runs under a blocker: setting the tick back would otherwise enter
    // this handler again and call CheckExtension a second time.
    QObject::connect(list, &QListWidget::itemChanged, list, [list, &o](QListWidgetItem* item) {
        const std::string extension = item->text().toStdString();
        const foundation::Status done = CheckExtension(extension, item->checkState() == Qt::Checked);
        if (!done) {
            // The box shows what is stored: the change was undone.
            const QSignalBlocker quiet(list);
            item->setCheckState(settings::AssociationOf(extension).Text() == "1" ? Qt::Checked : Qt::Unchecked);
        }
        ShowFailure(o, done, true);
    });
    list->setCurrentRow(0);
    // Called directly because selecting a row that is already current sends no signal. With an
    // empty list the label keeps its "-".
    showGames(list->currentItem());

    verif->setChecked(settings::AssVerif.Number() == 1);
    QObject::connect(verif, &QCheckBox::toggled, verif, [](bool on) { settings::AssVerif.WriteFlag(on); });

    const bool external = settings::AssIconExt.On();
    iconExt->setChecked(external);
    Grey(iconPath, external);
    browse->setEnabled(external);
    iconPath->setText(QText(settings::AssIcon.Text()));
    ShowIcon(preview, &o.Main());
    // The preview comes last because ShowIcon reads the settings, which SetExternalIcon has to
    // change first.
    QObject::connect(iconExt, &QCheckBox::toggled, iconExt, [iconPath, browse, preview, &o](bool on) {
        Grey(iconPath, on);
        browse->setEnabled(on);
        ShowFailure(o, SetExternalIcon(on));
        ShowIcon(preview, &o.Main());
    });
    // Runs for every edit, and also when the browse button fills the box. While a path is half
    // typed and no picture loads from it, the preview falls back to the window's icon.
    QObject::connect(iconPath, &QLineEdit::textChanged, iconPath, [preview, &o](const QString& path) {
        ShowFailure(o, SetIconPath(foundation::StdText(path)));
        ShowIcon(preview, &o.Main());
    });
    QObject::connect(browse, &QPushButton::clicked, browse, [iconPath, &o] {
        foundation::FileDialogRequest request;
        request.title = foundation::GetLanguageText("OPC210");
        const std::string last = settings::LastIcon.Text();
        // The dialog opens in the folder of the last chosen icon: "/a/b/x.png" gives "/a/b".
        // Without an earlier choice the start folder is left unset.
        if (!last.empty()) request.startFolder = std::filesystem::path(last).parent_path();
        request.filters = {{foundation::GetLanguageText("OPC211"), {"*.ico", "*.png", "*.svg"}}};
        auto chosen = o.Prompter().OpenFile(request);
        if (!chosen) return;
        settings::LastIcon.Write(chosen->string());
        // Setting the text is enough to apply the icon, since the textChanged handler above stores
        // the path and redraws the preview.
        iconPath->setText(foundation::QPath(*chosen));
    });

    // The tick box is not loaded from a setting and starts unticked, so its text box starts
    // disabled too.
    Grey(text, false);
    QObject::connect(textChange, &QCheckBox::toggled, textChange, [text, &o](bool on) {
        Grey(text, on);
        // If the text differs from the standard one, this runs the textChanged handler below
        // before SetClassTextChange is called. The tick box already reports its new state by then,
        // so SetClassText gets false.
        if (!on) text->setText(QText(kAssociationClassText));
        ShowFailure(o, SetClassTextChange(on, foundation::StdText(text->text())));
    });
    QObject::connect(text, &QLineEdit::textChanged, text, [textChange, &o](const QString& value) {
        ShowFailure(o, SetClassText(foundation::StdText(value), textChange->isChecked()));
    });

    const bool verb = settings::ExplorerAdd.On();
    explorer->setChecked(verb);
    // A stored tick is applied again each time the page is built; a stored "off" touches nothing
    // at this point.
    if (verb) ShowFailure(o, SetExplorerAdd(true));
    QObject::connect(explorer, &QCheckBox::toggled, explorer, [&o](bool on) { ShowFailure(o, SetExplorerAdd(on)); });
}

}  // namespace cvc::settings_ui

/*
 * Builds the search dialog and runs it modally over the main window. Each change of the text or
 * the case box goes to the settings at once, and the constructor reads them back, so a new window
 * starts where the last one stopped. Search turns the controls into a ListRequest, lets
 * ListEntries fill the main window's list and shows the number of rows it returned.
 */
#include "browser/ui/search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "browser/listing.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

using foundation::Px;
using foundation::QText;



}  // namespace

// Widgets made here have a Qt parent and are deleted with it, so the members are plain pointers
// and no destructor is needed. The order matters near the end: the slots are connected first, then
// the texts translated, then the stored values filled in.
Rechercher::Rechercher(MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Rechercher"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    // The designed sizes are the least each control takes; a longer text in
    // the language in use makes the window grow instead of being cut.
    txtSearch_ = new QLineEdit(this);
    txtSearch_->setObjectName(QStringLiteral("TxtSearch"));
    txtSearch_->setMinimumSize(Px(3375), Px(285) + 4);
    cmdSearch_ = new QPushButton(this);
    cmdSearch_->setObjectName(QStringLiteral("CmdSearch"));
    cmdSearch_->setMinimumSize(Px(735), Px(285) + 4);
    // Being the default button, it also answers Enter in the text field. It starts disabled and
    // TextChanged turns it on.
    cmdSearch_->setDefault(true);
    cmdSearch_->setEnabled(false);

    auto* frmOptions = new QGroupBox(this);
    frmOptions->setObjectName(QStringLiteral("FrmOptions"));
    frmOptions->setMinimumSize(Px(4215), Px(615) + 6);
    optCaseSensitive_ = new QCheckBox(frmOptions);
    optCaseSensitive_->setObjectName(QStringLiteral("OptCaseSensitive"));
    auto* frameLayout = new QVBoxLayout(frmOptions);
    frameLayout->setContentsMargins(Px(120), Px(120), Px(120), Px(60));
    frameLayout->addWidget(optCaseSensitive_);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("Status"));
    status->setSizeGripEnabled(false);
    status->setMinimumHeight(Px(255) + 2);
    statusPanel_ = new QLabel(status);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel1"));
    status->addWidget(statusPanel_, 1);

    auto* top = new QHBoxLayout;
    top->setSpacing(Px(105));
    top->addWidget(txtSearch_, 1);
    top->addWidget(cmdSearch_);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(Px(120), Px(120), Px(105), Px(120));
    body->setSpacing(Px(75));
    body->addLayout(top);
    body->addWidget(frmOptions);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body);
    layout->addWidget(status);
    // Holds the window at the size its layout asks for: it follows longer texts, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(txtSearch_, &QLineEdit::textChanged, this, &Rechercher::TextChanged);
    connect(optCaseSensitive_, &QCheckBox::toggled, this, &Rechercher::CaseToggled);
    connect(cmdSearch_, &QPushButton::clicked, this, &Rechercher::Search);

    foundation::TranslateRechercher(this);
    txtSearch_->setText(QText(foundation::settings::Srch_String.Text()));
    // An empty stored text changes nothing in the empty field, so textChanged is not emitted; the
    // direct call sets the button's state in that case too. Otherwise it writes the same value a
    // second time, which does no harm.
    TextChanged(txtSearch_->text());
    // The last search comes back selected: typing replaces it, and End or a
    // click keeps it for a change.
    txtSearch_->selectAll();
    txtSearch_->setFocus();
    optCaseSensitive_->setChecked(foundation::settings::Srch_CaseSensitive.On());
}

void Rechercher::TextChanged(const QString& text) {
    foundation::settings::Srch_String.Write(text.toStdString());
    // Blanks are trimmed for this test only: "  " is stored as typed but leaves the button off.
    cmdSearch_->setEnabled(!text.trimmed().isEmpty());
}

void Rechercher::CaseToggled(bool checked) {
    foundation::settings::Srch_CaseSensitive.WriteFlag(checked);
}

void Rechercher::Search() {
    // Looked up at each search, not kept. Without an archive the separator is chosen for an empty
    // format tag, and the listing comes back empty.
    const OpenArchive* archive = main_.Archive();
    ListRequest request;
    request.separator = SearchSeparator(archive ? archive->FormatTag : std::string());
    request.searchText = txtSearch_->text().toStdString();
    request.caseSensitive = optCaseSensitive_->isChecked();
    Listing listing = ListEntries(main_, request);
    statusPanel_->setText(QText(SearchResultText(static_cast<std::int64_t>(listing.rows.size()))));
    if (!foundation::settings::NoSearchSound.On()) QApplication::beep();
}

void ShowRechercher(MainWindow& main) {
    Rechercher window(main);
    // Puts one centre over the other: with the main window's centre at (800, 600) and the dialog's
    // own at (150, 60), its top left corner goes to (650, 540).
    window.move(main.geometry().center() - window.rect().center());
    window.exec();
}

}  // namespace cvc::browser

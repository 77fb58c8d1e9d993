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
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

constexpr int kTwips = 15;


}  // namespace

Rechercher::Rechercher(MainWindow& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Rechercher"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    txtSearch_ = new QLineEdit(this);
    txtSearch_->setObjectName(QStringLiteral("TxtSearch"));
    txtSearch_->setFixedSize(3375 / kTwips, 285 / kTwips + 4);
    cmdSearch_ = new QPushButton(this);
    cmdSearch_->setObjectName(QStringLiteral("CmdSearch"));
    cmdSearch_->setFixedSize(735 / kTwips, 285 / kTwips + 4);
    cmdSearch_->setDefault(true);
    cmdSearch_->setEnabled(false);

    auto* frmOptions = new QGroupBox(this);
    frmOptions->setObjectName(QStringLiteral("FrmOptions"));
    frmOptions->setFixedSize(4215 / kTwips, 615 / kTwips + 6);
    optCaseSensitive_ = new QCheckBox(frmOptions);
    optCaseSensitive_->setObjectName(QStringLiteral("OptCaseSensitive"));
    auto* frameLayout = new QVBoxLayout(frmOptions);
    frameLayout->setContentsMargins(120 / kTwips, 0, 120 / kTwips, 0);
    frameLayout->addWidget(optCaseSensitive_);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("Status"));
    status->setSizeGripEnabled(false);
    status->setFixedHeight(255 / kTwips + 2);
    statusPanel_ = new QLabel(status);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel1"));
    status->addWidget(statusPanel_, 1);

    auto* top = new QHBoxLayout;
    top->setSpacing(105 / kTwips);
    top->addWidget(txtSearch_);
    top->addWidget(cmdSearch_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(120 / kTwips, 120 / kTwips, 120 / kTwips, 0);
    layout->setSpacing(75 / kTwips);
    layout->addLayout(top);
    layout->addWidget(frmOptions);
    layout->addStretch(1);
    layout->addWidget(status);
    layout->setContentsMargins(120 / kTwips, 120 / kTwips, 0, 0);
    setFixedSize(4440 / kTwips, 1425 / kTwips + 10);

    connect(txtSearch_, &QLineEdit::textChanged, this, &Rechercher::TextChanged);
    connect(optCaseSensitive_, &QCheckBox::toggled, this, &Rechercher::CaseToggled);
    connect(cmdSearch_, &QPushButton::clicked, this, &Rechercher::Search);

    foundation::TranslateRechercher(this);
    txtSearch_->setText(QString::fromStdString(foundation::settings::Srch_String.Text()));
    TextChanged(txtSearch_->text());
    optCaseSensitive_->setChecked(foundation::settings::Srch_CaseSensitive.On());
}

void Rechercher::TextChanged(const QString& text) {
    foundation::settings::Srch_String.Write(text.toStdString());
    cmdSearch_->setEnabled(!text.trimmed().isEmpty());
}

void Rechercher::CaseToggled(bool checked) {
    foundation::settings::Srch_CaseSensitive.WriteFlag(checked);
}

void Rechercher::Search() {
    const OpenArchive* archive = main_.Archive();
    ListRequest request;
    request.separator = SearchSeparator(archive ? archive->FormatTag : std::string());
    request.searchText = txtSearch_->text().toStdString();
    request.caseSensitive = optCaseSensitive_->isChecked();
    Listing listing = ListEntries(main_, request);
    statusPanel_->setText(QString::fromStdString(SearchResultText(static_cast<std::int64_t>(listing.rows.size()))));
    if (!foundation::settings::NoSearchSound.On()) QApplication::beep();
}

void ShowRechercher(MainWindow& main) {
    Rechercher window(main);
    window.move(main.geometry().center() - window.rect().center());
    window.exec();
}

}  // namespace cvc::browser

// The formats page of the options window: the state of the 11th Hour index
// files, checked each time the page is chosen, and their import, activation
// and removal.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "drivers/gjd_index.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/gjd_formats.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

using foundation::Named;
using foundation::Px;
using foundation::TextSetter;
using foundation::TextTarget;

// strStatus1 has no row: its text follows the state of the files and is set by ShowFormatState.
// After a change of language it keeps its old words until the page is chosen again.
const TextSetter kFormatsTexts[] = {
    {"frmForm1", TextTarget::Caption, "OPC410"},     {"lblStatus1", TextTarget::Caption, "OPC401"},
    {"cmdImport1", TextTarget::Caption, "OPC406"},   {"cmdActivate1", TextTarget::Caption, "OPC404"},
    {"cmdDeactivate1", TextTarget::Caption, "OPC405"}, {"lblInfo1", TextTarget::Caption, "OPC411"},
};

// Splits a 0xRRGGBB value: 0xFF8000 gives red 255, green 128, blue 0.
QColor Rgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

class FormatsPage : public QObject {
public:
    FormatsPage(Options& o, QWidget* page);

private:
    void ShowFormatState(int code);

    Options& o_;
    QLabel* strStatus1_ = nullptr;
};

// The object is a child of the page and is deleted with it, which also ends its connections to the
// options window.
FormatsPage::FormatsPage(Options& o, QWidget* page) : QObject(page), o_(o) {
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
    // A starting look, red on black, that holds until the page is first chosen and the files are
    // checked.
    strStatus1_->setText(foundation::LanguageText("OPC403"));
    Colour(strStatus1_, QColor(255, 0, 0), QColor(0, 0, 0));
    for (QLabel* l : {lblStatus1, strStatus1_}) l->setMinimumWidth(Px(1455));
    auto* cmdImport1 = Named<QPushButton>(frmForm1, "cmdImport1");
    auto* cmdActivate1 = Named<QPushButton>(frmForm1, "cmdActivate1");
    auto* cmdDeactivate1 = Named<QPushButton>(frmForm1, "cmdDeactivate1");
    cmdActivate1->setDefault(true);
    connect(cmdImport1, &QPushButton::clicked, this, [this] {
        // Import and deactivation may return no code, and then the shown state is left as it was.
        // Activation returns a code each time, so its result is shown without a test.
        if (const auto code = ImportGJDFiles(o_.Prompter())) ShowFormatState(*code);
    });
    connect(cmdActivate1, &QPushButton::clicked, this, [this] { ShowFormatState(ActivateGJDFormat(o_.Prompter())); });
    connect(cmdDeactivate1, &QPushButton::clicked, this, [this] {
        if (const auto code = DeactivateGJDFormat(o_.Prompter())) ShowFormatState(*code);
    });
    auto* lblInfo1 = Named<QLabel>(frmForm1, "lblInfo1");
    lblInfo1->setWordWrap(true);
    Colour(lblInfo1, QColor(0, 0, 128));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The list type is spelled out because labels and buttons are different pointer types, from
    // which the compiler cannot deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{lblStatus1, strStatus1_, cmdImport1, cmdActivate1, cmdDeactivate1})
        row->addWidget(w);
    auto* form = new QVBoxLayout(frmForm1);
    form->addLayout(row);
    form->addWidget(lblInfo1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(frmForm1);
    layout->addStretch(1);

    connect(&o_, &Options::textsApplied, this, [this] { foundation::ApplyTextSetters(&o_, kFormatsTexts); });
    connect(&o_, &Options::tabSelected, this, [this](OptionsTab tab) {
        // The signal comes for the other tabs as well, so the files are only read when this one is
        // chosen.
        if (tab == OptionsTab::Formats) ShowFormatState(drivers::CheckGJDIndexFiles());
    });
}

// Only the low eight bits of the code select the look, so -1 would be looked up as 255.
// GJDStatusLook supplies the text key and both colours together.
void FormatsPage::ShowFormatState(int code) {
    const StatusLook look = GJDStatusLook(static_cast<std::uint8_t>(code));
    strStatus1_->setText(foundation::LanguageText(look.key));
    Colour(strStatus1_, Rgb(look.text), Rgb(look.background));
}

}  // namespace

// The pointer is not kept, because the page widget passed in becomes the parent and owns the
// object.
CVC_OPTIONS_PAGE(InstallFormatsPage) { new FormatsPage(o, o.Page(OptionsTab::Formats)); }

}  // namespace cvc::settings_ui

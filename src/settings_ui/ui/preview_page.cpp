// The preview page of the options window: the preview itself and the kinds
// of pictures it shows.
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "browser/ui/main_window.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/ui/options_window.h"

namespace cvc::settings_ui {

namespace {

using foundation::Named;
using foundation::Px;
using foundation::TextSetter;
using foundation::TextTarget;

// The captions of the picture kind boxes are not here: the installer sets them once, and they stay
// the same in every language.
const TextSetter kPreviewTexts[] = {
    {"chkPreviewEnable", TextTarget::Caption, "PREV00"},
    {"frmPreview1", TextTarget::Caption, "PREV10"},
    {"frmPreview2", TextTarget::Caption, "PREV20"},
};

}  // namespace

CVC_OPTIONS_PAGE(InstallPreviewPage) {
    QWidget* page = o.Page(OptionsTab::Preview);
    browser::MainWindow& main = o.Main();
    // Only Clear turns the preview off; a greyed box counts as on, just like a set one.
    auto* enable = o.SwitchCheck(page, "chkPreviewEnable",
                                 [&main](BoxState state) { main.SetPreviewEnabled(state != BoxState::Clear); });
    auto* frmPreview1 = Named<QGroupBox>(page, "frmPreview1");
    auto* types = new QHBoxLayout(frmPreview1);
    // The two arrays run in parallel: the caption at a position belongs to the box at the same
    // position, so a new kind needs an entry in both and a higher loop limit.
    const char* boxes[] = {"ChkPreviewART", "ChkPreviewBMP", "ChkPreviewGIF", "ChkPreviewJPG", "ChkPreviewWAD"};
    const char* captions[] = {"ART", "BMP", "GIF", "JPEG", "WAD"};
    for (int i = 0; i < 5; ++i) {
        // No `applied` function is given, so a change here is stored and nothing more is done.
        auto* box = o.SwitchCheck(frmPreview1, boxes[i]);
        box->setText(QLatin1String(captions[i]));
        types->addWidget(box);
    }
    auto* frmPreview2 = Named<QGroupBox>(page, "frmPreview2");
    frmPreview2->setMinimumHeight(Px(735));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(enable);
    layout->addWidget(frmPreview1);
    layout->addWidget(frmPreview2);
    layout->addStretch(1);
    // Naming `page` as the context ends the connection when the page is destroyed.
    QObject::connect(&o, &Options::textsApplied, page, [&o] { foundation::ApplyTextSetters(&o, kPreviewTexts); });
}

}  // namespace cvc::settings_ui

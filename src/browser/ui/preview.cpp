/*
 * Draws the picture of a clicked entry into the main window's preview label, or puts a notice
 * there or hides it. PreviewEntry sorts the kind into a class, gathers palettes for the two
 * classes that need them, gets the picture's bytes, decodes them with QImage and lets FitPreview
 * place the label before the pixmap goes in. Two dynamic properties on the label say what it
 * shows; PreviewTakesPalette and RetranslatePreview read them later, so they must be written
 * before anything new is displayed.
 */
#include "browser/ui/preview.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "pictures/palette_list.h"
#include "browser/preview_source.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace {

// A missing palette is said once a session; later previews go on quietly.
bool gPaletteWarningShown = false;

// The flag is set before the message goes up, so a preview started while it is still open would
// not raise a second one.
void WarnNoPalette(MainWindow& w) {
    if (gPaletteWarningShown) return;
    gPaletteWarningShown = true;
    foundation::Message m;
    m.key = "ERR101";
    m.icon = foundation::Icon::Critical;
    m.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("ERR100");
    w.Prompter().Ask(m, foundation::Buttons::Ok);
}

// What the preview shows is kept on the picture itself: whether its colours
// come from a palette (an ART tile, a WAD lump, or the notice asking for a
// palette), and the game named by that notice, which a change of language
// writes again.
constexpr const char* kTakesPalette = "cvcTakesPalette";
constexpr const char* kNoPaletteGame = "cvcNoPaletteGame";

void Hide(MainWindow& w) {
    if (QLabel* image = w.PreviewImage()) image->hide();
}

QString NoPaletteText(const QString& gameName) {
    return QString::fromStdString(foundation::GetLanguageText(kNoPreviewPalette) + "\n") + gameName;
}

// No colours are made up for a picture: the frame says what to do instead.
void ShowNoPalette(MainWindow& w, const std::string& gameName) {
    QLabel* image = w.PreviewImage();
    QWidget* frame = w.PreviewFrame();
    if (!image || !frame) return;
    // The bare name is kept, not the finished text, so that RetranslatePreview can build the
    // notice again in another language.
    image->setProperty(kNoPaletteGame, QString::fromStdString(gameName));
    const QString text = NoPaletteText(QString::fromStdString(gameName));
    image->setWordWrap(true);
    image->setAlignment(Qt::AlignCenter);
    image->setText(text);
    image->setToolTip(text);
    image->setGeometry(0, 0, frame->width(), frame->height());
    image->show();
}

}  // namespace

bool FitPreview(MainWindow& w, int width, int height) {
    QLabel* image = w.PreviewImage();
    QWidget* frame = w.PreviewFrame();
    if (!image || !frame) return false;
    auto rect = FitPicture(frame->width(), frame->height(), width, height);
    if (!rect) {
        image->hide();
        return false;
    }
    // The label may be smaller than the picture, but the tooltip gives the picture's own size.
    image->setGeometry(rect->left, rect->top, rect->width, rect->height);
    image->setToolTip(QString::number(width) + QLatin1Char('x') + QString::number(height));
    return true;
}

void PreviewEntry(MainWindow& w, std::size_t entryIndex, const std::string& kind) {
    if (!w.PreviewEnabled()) return;
    const OpenArchive* archive = w.Archive();
    if (!archive) return;
    const PreviewClass c = ClassifyPreview(kind);
    if (c == PreviewClass::None) {
        Hide(w);
        return;
    }
    pictures::PaletteList palettes;
    if (c == PreviewClass::Art || c == PreviewClass::Wad) {
        palettes = pictures::FillPaletteList();
        if (palettes.Count() == 0) WarnNoPalette(w);
    }
    // Leaving here touches neither the label nor its properties, so the two still agree.
    if (!PreviewSetting(c)->On()) return;
    auto bytes = PreviewBytes(*archive, entryIndex, c, palettes, &w.Prompter());
    const bool takesPalette = c == PreviewClass::Art || c == PreviewClass::Wad;
    // Written before the outcome is known, so that the notice counts as taking a palette just as a
    // drawn picture does. The invalid QVariant removes the game left by an earlier notice.
    w.PreviewImage()->setProperty(kTakesPalette, takesPalette);
    w.PreviewImage()->setProperty(kNoPaletteGame, QVariant());
    if (!bytes && bytes.error().key == kNoPreviewPalette) {
        ShowNoPalette(w, bytes.error().detail);
        return;
    }
    QImage picture;
    if (!bytes || !picture.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()))) {
        Hide(w);
        return;
    }
    // Hidden first, so the old content is not seen stretched into the new place. When FitPreview
    // refuses the size, the label simply stays hidden.
    Hide(w);
    if (!FitPreview(w, picture.width(), picture.height())) return;
    w.PreviewImage()->setPixmap(QPixmap::fromImage(picture));
    w.PreviewImage()->show();
}

bool PreviewTakesPalette(const MainWindow& w) {
    const QLabel* image = w.PreviewImage();
    // A hidden label keeps its last properties, hence the test. isHidden looks at the label's own
    // state, so a minimised window does not change the answer.
    return image && !image->isHidden() && image->property(kTakesPalette).toBool();
}

void RetranslatePreview(MainWindow& w) {
    QLabel* image = w.PreviewImage();
    if (!image || image->isHidden()) return;
    const QVariant game = image->property(kNoPaletteGame);
    // Only a notice has a valid value here; one with an empty game name still counts and is
    // written again.
    if (!game.isValid()) return;
    const QString text = NoPaletteText(game.toString());
    image->setText(text);
    image->setToolTip(text);
}

}  // namespace cvc::browser

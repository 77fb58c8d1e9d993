/*
 * Builds the two modal windows that convert entries, one for the current entry with a live preview
 * and one for all selected entries, and ties them to the menu commands. Both windows keep their
 * palette controls in a PaletteRow, which FillConvertPalettes fills and ShowPaletteState keeps in
 * step with the OK button. The single window draws its preview and saves its file through the same
 * request. The batch window gathers the rows of the main list and passes them to ConvertSelection.
 * The commands come from one table, and each opens a fresh window and sets its target before
 * running it.
 */
#include "conversion/ui/convert_windows.h"

#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/extraction.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "conversion/ui/palette_windows.h"
#include "drivers/entry_source.h"
#include "drivers/format_table.h"
#include "foundation/code_page.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"

namespace cvc::conversion {

namespace {

namespace fs = std::filesystem;
namespace settings = foundation::settings;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

// The first column has to match the object names given to the widgets when they are built. One
// table serves both windows, although only the single-entry one has a frmPreview.
const TextSetter kConvertTexts[] = {
    {"lblPalette", TextTarget::Caption, "CNV001"}, {"frmPreview", TextTarget::Caption, "CNV003"},
    {"lblLum", TextTarget::Caption, "CNV004"},     {"cmdOk", TextTarget::Caption, "CNVCM1"},
    {"cmdCancel", TextTarget::Caption, "CNVCM2"},  {"cmdGestPAL", TextTarget::Caption, "CNV006"},
};

// The parent owns the new widget and deletes it, so callers keep plain pointers. The object name
// is what the text table refers to.
template <typename W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

constexpr Qt::WindowFlags kToolWindow =
    Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

QLabel* RightLabel(QWidget* parent, const char* name) {
    auto* label = Named<QLabel>(parent, name);
    label->setFixedSize(Px(1215), Px(255));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void SetUpConvertWindow(QDialog* window, const char* name) {
    window->setObjectName(QLatin1String(name));
    window->setWindowFlags(kToolWindow);
    window->setModal(true);
}

// The list cannot be edited, so its current text is always that of an item. FillConvertPalettes
// relies on this when it looks up the earlier choice by its text.
QComboBox* PaletteBox(QWidget* parent) {
    auto* list = Named<QComboBox>(parent, "lstPalette");
    list->setEditable(false);
    list->setFixedWidth(Px(5295));
    return list;
}

QSlider* BrightnessSlider(QWidget* parent) {
    auto* slider = Named<QSlider>(parent, "SlideLum");
    slider->setOrientation(Qt::Horizontal);
    // The range is that of ConvertRequest::brightness, to which the value goes unchanged; 0 is the
    // starting point.
    slider->setRange(-255, 255);
    slider->setValue(0);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setTickInterval(50);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setFixedSize(Px(1455), Px(495));
    return slider;
}

QPushButton* Button(QWidget* parent, const char* name) {
    auto* button = Named<QPushButton>(parent, name);
    button->setFixedSize(Px(1215), Px(375));
    return button;
}

QLabel* PaletteNote(QWidget* parent) {
    auto* note = Named<QLabel>(parent, "lblNoPalette");
    note->setWordWrap(true);
    // Plain text keeps Qt from reading markup into the palette name that the note shows.
    note->setTextFormat(Qt::PlainText);
    note->setFixedWidth(Px(5295));
    note->setStyleSheet(QStringLiteral("color: darkred;"));
    note->hide();
    return note;
}

QPushButton* PaletteManagerButton(QWidget* parent) {
    auto* button = Named<QPushButton>(parent, "cmdGestPAL");
    button->hide();
    return button;
}

// The list must be enabled as well as have a selection: when no palettes exist at all it holds one
// empty item, selected but disabled, and that must not count as a choice. An entry that needs no
// palette is ready at once, although its list is disabled too.
bool PaletteReady(const PaletteRow& row) {
    return !row.offer.palette || (row.list->isEnabled() && row.list->currentIndex() >= 0);
}

// The note and the manager button show while a palette is needed and none is
// chosen; OK follows.
void ShowPaletteState(PaletteRow& row) {
    // Works on the row's current offer and list, so it has to run after either changes. The note,
    // manager button and OK must already have been created.
    const bool waiting = !PaletteReady(row);
    row.note->setText(waiting ? QText(foundation::GetLanguageText("CNV005") + "\n" + row.offer.preselect) : QString());
    row.note->setVisible(waiting);
    row.manager->setVisible(waiting);
    row.ok->setEnabled(!waiting);
}

// The palette list of an entry: the palettes, with the palette of the
// entry's game selected when the list holds it and nothing selected
// otherwise; or the single disabled "no palette needed" item. An empty list
// (not even the collection) is said once and leaves one empty, disabled
// item. A palette chosen before a refill stays chosen.
void FillConvertPalettes(PaletteRow& row, foundation::Prompter& prompter, bool sayEmpty) {
    // Clearing and filling the list would otherwise emit currentIndexChanged for half-built
    // states, and the single window would draw a preview for each. As the signals are held back,
    // ShowPaletteState is called at the end, and a caller that wants a new preview has to draw it
    // itself.
    const QSignalBlocker quiet(row.list);
    // The choice is remembered by its text rather than its position, since positions can shift
    // when palettes are added or removed. An empty item gives an empty text and so counts as no
    // choice.
    const QString chosen = row.list->currentIndex() >= 0 ? row.list->currentText() : QString();
    row.palettes = pictures::PaletteList();
    row.list->clear();
    row.list->setEnabled(true);
    row.brightness->setEnabled(row.offer.brightness);
    if (!row.offer.palette) {
        row.list->addItem(QText(foundation::GetLanguageText("CNV002")));
        row.list->setCurrentIndex(0);
        // The list is loaded in the condition itself, so the last branch works with what was just
        // loaded here.
        row.list->setEnabled(false);
    } else if (row.palettes = pictures::FillPaletteList(); row.palettes.Count() == 0) {
        if (sayEmpty) prompter.Show(pictures::NoPalettesMessage());
        row.list->addItem(QString());
        row.list->setCurrentIndex(0);
        row.list->setEnabled(false);
    } else {
        for (const pictures::PaletteItem& item : row.palettes.items) row.list->addItem(QText(item.text));
        // The earlier choice comes first, then the palette of the game. If the chosen palette has
        // been removed meanwhile, the selection falls back to the game's.
        auto selected = chosen.isEmpty() ? std::nullopt : row.palettes.Find(chosen.toStdString());
        if (!selected) selected = row.palettes.FindGame(row.offer.preselect);
        // Palettes found have positions from 1, items in the box from 0: position 3 selects item
        // 2, and ChoiceAt adds the one back. With -1 nothing is selected, which keeps OK disabled
        // until the user chooses.
        row.list->setCurrentIndex(selected ? static_cast<int>(*selected) - 1 : -1);
    }
    ShowPaletteState(row);
}

// The entry whose item has the list's focus, as the windows read it when
// they open.
std::optional<std::size_t> CurrentEntry(browser::MainWindow& main) {
    const drivers::OpenArchive* archive = main.Archive();
    const int row = browser::CurrentRow(main);
    if (!archive || row < 0) return std::nullopt;
    // A row of the list is not an index into the archive, so the model translates it. The result
    // is checked against the table before anyone uses it.
    const std::size_t index = main.ContentModel()->EntryIndexAt(row);
    if (index >= archive->entries.size()) return std::nullopt;
    return index;
}

// A given entry must come from CurrentEntry on the archive still open, because neither the archive
// pointer nor the index is tested again. Without an entry the type is 0, which is no lump type.
std::int32_t LumpTypeOf(browser::MainWindow& main, std::optional<std::size_t> entry) {
    return entry ? main.Archive()->entries[*entry].DataX : 0;
}

}  // namespace

// Sets the window up in an order that matters: widgets, layout and texts first, then the archive
// and entry, then the palettes, and only after that the connections and the first preview. The
// archive is copied, so the window goes on with the entry it was opened for.
ExtractConvert::ExtractConvert(browser::MainWindow& main) : QDialog(&main), main_(main) {
    SetUpConvertWindow(this, "ExtractConvert");
    auto* lblPalette = RightLabel(this, "lblPalette");
    palette_.list = PaletteBox(this);
    palette_.note = PaletteNote(this);
    palette_.manager = PaletteManagerButton(this);
    frmPreview_ = Named<QGroupBox>(this, "frmPreview");
    frmPreview_->setFixedSize(Px(6495), Px(3375));
    preview_ = Named<QLabel>(frmPreview_, "Preview");
    // The pixmap is stretched to the label, so the geometry that DrawPreview sets decides the size
    // at which the picture is seen. The one given below is only a starting place.
    preview_->setScaledContents(true);
    preview_->setGeometry(Px(1560), Px(240), Px(3060), Px(3060));
    auto* cmdOk = Button(this, "cmdOk");
    cmdOk->setDefault(true);
    palette_.ok = cmdOk;
    auto* cmdCancel = Button(this, "cmdCancel");
    auto* lblLum = Named<QLabel>(this, "lblLum");
    lblLum->setFixedSize(Px(1215), Px(255));
    lblLum->setAlignment(Qt::AlignCenter);
    palette_.brightness = BrightnessSlider(this);

    auto* paletteRow = new QGridLayout;
    paletteRow->addWidget(lblPalette, 0, 0);
    paletteRow->addWidget(palette_.list, 0, 1);
    paletteRow->addWidget(palette_.note, 1, 1);
    paletteRow->addWidget(palette_.manager, 2, 1, Qt::AlignLeft);
    auto* left = new QVBoxLayout;
    left->addLayout(paletteRow);
    left->addWidget(frmPreview_);
    auto* right = new QVBoxLayout;
    right->addWidget(cmdOk);
    right->addWidget(cmdCancel);
    right->addSpacing(Px(225));
    right->addWidget(lblLum);
    right->addWidget(palette_.brightness);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
    // The window then follows its layout's size hint, growing and shrinking as the palette note
    // and the manager button come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    foundation::ApplyTextSetters(this, kConvertTexts);

    if (const drivers::OpenArchive* archive = main.Archive()) {
        archive_ = *archive;
        kind_ = archive->FormatTag;
    }
    const auto entry = CurrentEntry(main);
    // Without a current entry the index is set one past the last entry. Save tests for that, and a
    // conversion refuses it, so no separate flag is needed.
    entry_ = entry.value_or(archive_.entries.size());
    palette_.offer = PaletteOfferFor(kind_, LumpTypeOf(main, entry));
    // Filled before the list is connected, with the message about missing palettes allowed. Later
    // refills pass false so that it is not repeated.
    FillConvertPalettes(palette_, main.Prompter(), true);

    connect(palette_.list, &QComboBox::currentIndexChanged, this, [this] {
        ShowPaletteState(palette_);
        DrawPreview();
    });
    // The palette manager may change the palettes, so the list is loaded again when it closes. The
    // refill holds back the list's signals, hence the explicit preview.
    connect(palette_.manager, &QPushButton::clicked, this, [this] {
        ShowGestionPAL(this, main_.Prompter(), drivers::ArchiveFiles(archive_));
        FillConvertPalettes(palette_, main_.Prompter(), false);
        DrawPreview();
    });
    connect(palette_.brightness, &QSlider::valueChanged, this, &ExtractConvert::DrawPreview);
    connect(cmdOk, &QPushButton::clicked, this, &ExtractConvert::Save);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Until this point DrawPreview returns at once, so nothing is drawn from a window that is only
    // partly set up.
    loading_ = false;
    DrawPreview();
}

// Reads the list and the slider at the moment of the call, so the preview and the saved file
// follow what the window shows. The values are given in the order of ConvertRequest's fields,
// which must be kept.
ConvertRequest ExtractConvert::Request(const std::string& target) const {
    return ConvertRequest{kind_, entry_, target, ChoiceAt(palette_.palettes, palette_.list->currentIndex()),
                          palette_.brightness->value()};
}

// The preview is made in memory from the same conversion as the saved file,
// always as a bitmap.
void ExtractConvert::DrawPreview() {
    if (loading_) return;
    // With a palette still to be chosen, the old picture is removed rather than left standing for
    // a choice that no longer holds.
    if (!PaletteReady(palette_)) {
        preview_->clear();
        preview_->hide();
        return;
    }
    // No prompter is passed, unlike in Save, and a failure just hides the preview without a
    // message.
    auto picture = ConvertEntryToMemory(archive_, Request(std::string(pictures::kTargetBMP)));
    QImage image;
    // The order of the tests counts: the error is ruled out before the picture is looked at, and
    // only converted bytes are given to Qt to decode.
    if (!picture || picture->status != ConvertStatus::Converted ||
        !image.loadFromData(reinterpret_cast<const uchar*>(picture->bytes.data()),
                            static_cast<int>(picture->bytes.size()))) {
        preview_->clear();
        preview_->hide();
        return;
    }
    // The box rule works on the picture's size in hundredths of a millimetre.
    constexpr double kHimetricPerInch = 2540;
    // At 96 dpi a picture 64 pixels wide gives 64 * 2540 / 96, about 1693, which the box rule then
    // takes as twips.
    const PreviewBox box = FitConvertPreview(image.width() * kHimetricPerInch / preview_->logicalDpiX(),
                                             image.height() * kHimetricPerInch / preview_->logicalDpiY());
    auto px = [](double twips) { return static_cast<int>(std::lround(twips / foundation::kTwipsPerPixel)); };
    // A very narrow picture scaled to the box can round down to no width at all, so each side is
    // kept at one pixel or more.
    preview_->setGeometry(px(box.left), px(box.top), std::max(1, px(box.width)), std::max(1, px(box.height)));
    preview_->setPixmap(QPixmap::fromImage(image));
    preview_->show();
}

// Asks for a file and converts the entry into it. The window closes only after a picture has been
// written; a cancelled dialog, a failure or a target not offered leaves it open for another try.
void ExtractConvert::Save() {
    // The state of OK says nothing about the entry, so the index is tested here before it is used
    // for the proposed name.
    if (entry_ >= archive_.entries.size() || !PaletteReady(palette_)) return;
    const ProposedFile proposed =
        ProposeConvertFile(settings::ConvertDir.Text(), archive_.entries[entry_].Name, target_);
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("CNV100");
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}}};
    request.startFolder = proposed.folder;
    request.fileName = proposed.fileName;
    const auto chosen = main_.Prompter().SaveFile(request);
    if (!chosen) return;
    auto done = ConvertEntry(archive_, Request(target_), *chosen, &main_.Prompter());
    if (!done) {
        const foundation::ArchiveEntry& entry = archive_.entries[entry_];
        // The stored name is turned into text with the entry's own Utf8 mark, as the box expects
        // UTF-8.
        main_.Prompter().Show(ConversionFailure(done.error(), foundation::EntryNameText(entry.Name, entry.Utf8), *chosen));
        return;
    }
    // Nothing failed here, yet no file was written: the entry has no converter or the target is
    // not offered. Both get the same message.
    if (*done != ConvertStatus::Converted) {
        foundation::Message refused;
        refused.text = foundation::GetLanguageText("CNV010") + " " + target_;
        refused.icon = foundation::Icon::Warning;
        main_.Prompter().Show(refused);
        return;
    }
    // The whole path is stored, and ProposeConvertFile cuts it after the last "/" the next time.
    // It is written only on success, so a failed attempt does not change the proposed folder.
    settings::ConvertDir.Write(chosen->string());
    accept();
}

// Shares its palette handling with the single window but has no preview, so a changed palette or
// brightness only matters once Run reads it. No archive is copied here; Run does that when it
// starts.
ExtractConvertM::ExtractConvertM(browser::MainWindow& main) : QDialog(&main), main_(main) {
    SetUpConvertWindow(this, "ExtractConvertM");
    auto* lblPalette = RightLabel(this, "lblPalette");
    palette_.list = PaletteBox(this);
    palette_.note = PaletteNote(this);
    palette_.manager = PaletteManagerButton(this);
    auto* lblLum = RightLabel(this, "lblLum");
    palette_.brightness = BrightnessSlider(this);
    auto* cmdCancel = Button(this, "cmdCancel");
    auto* cmdOk = Button(this, "cmdOk");
    cmdOk->setDefault(true);
    palette_.ok = cmdOk;

    auto* layout = new QGridLayout(this);
    layout->addWidget(lblPalette, 0, 0);
    layout->addWidget(palette_.list, 0, 1, 1, 3);
    layout->addWidget(palette_.note, 1, 1, 1, 3);
    layout->addWidget(palette_.manager, 2, 1, 1, 3, Qt::AlignLeft);
    layout->addWidget(lblLum, 3, 0);
    layout->addWidget(palette_.brightness, 3, 1);
    layout->addWidget(cmdCancel, 3, 2, Qt::AlignRight);
    layout->addWidget(cmdOk, 3, 3);
    layout->setColumnStretch(1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    foundation::ApplyTextSetters(this, kConvertTexts);

    if (const drivers::OpenArchive* archive = main.Archive()) kind_ = archive->FormatTag;
    // The current entry alone decides which palette is offered, and the one choice made then goes
    // with all the rows of the run.
    palette_.offer = PaletteOfferFor(kind_, LumpTypeOf(main, CurrentEntry(main)));
    FillConvertPalettes(palette_, main.Prompter(), true);

    // Connected after the first fill, which has already shown the palette state itself.
    connect(palette_.list, &QComboBox::currentIndexChanged, this, [this] { ShowPaletteState(palette_); });
    connect(palette_.manager, &QPushButton::clicked, this, [this] {
        foundation::GuardedFiles keep;
        // The archive is looked up at the time of the click. With none open, the manager gets an
        // empty set of files to guard.
        if (const drivers::OpenArchive* open = main_.Archive()) keep = drivers::ArchiveFiles(*open);
        ShowGestionPAL(this, main_.Prompter(), keep);
        FillConvertPalettes(palette_, main_.Prompter(), false);
    });
    connect(cmdOk, &QPushButton::clicked, this, &ExtractConvertM::Run);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives the two status texts in the order name, then size with the remaining time, which the
// caller unpacks by position.
std::pair<std::string, std::string> BatchStatusTexts(const BatchStep& step) {
    using foundation::GetLanguageText;
    return {GetLanguageText("EXT003") + " " + step.outputName,
            std::to_string(step.entrySize) + " " + GetLanguageText("STAT20") + " (" + GetLanguageText("EXT004") + " " +
                browser::RemainingTimeText(step.remainingSeconds) + ")"};
}

// Chooses the folder, takes a snapshot of the archive, rows and settings, then hides the window
// and runs the batch. Leaving before the run starts keeps the window open, while a run that has
// started closes it whatever its summary says.
void ExtractConvertM::Run() {
    if (!PaletteReady(palette_)) return;
    const std::string last = settings::ConvertMDir.Text();
    std::error_code ec;
    // The folder used last may be gone. The overload with an error code gives false instead of
    // throwing when the path cannot be examined, and the dialog then gets an empty start.
    const fs::path start = !last.empty() && fs::is_directory(last, ec) ? fs::path(last) : fs::path();
    const auto folder = main_.Prompter().ChooseFolder(foundation::GetLanguageText("EXT000"), start);
    if (!folder) return;
    // The folder is remembered as soon as it is chosen, before anything is converted, unlike the
    // path in Save.
    settings::ConvertMDir.Write(folder->string());
    // The pointer is fetched only after the folder dialog has closed, so it reflects the archive
    // open at that point.
    const drivers::OpenArchive* open = main_.Archive();
    if (!open) return;
    // The run works on a copy that shares the open file, so that nothing the
    // window does meanwhile can pull the table away.
    const drivers::OpenArchive archive = *open;
    std::vector<BatchRow> rows;
    browser::EntryListModel* model = main_.ContentModel();
    // All rows are collected in list order with their selection marked, so the run no longer
    // depends on the list. Without a selection model no row counts as selected.
    QItemSelectionModel* selection = main_.ContentList()->selectionModel();
    for (int r = 0; r < model->rowCount(); ++r)
        rows.push_back({model->EntryIndexAt(r), model->RowAt(r).text, selection && selection->isRowSelected(r, {})});

    BatchRun run;
    run.folder = *folder;
    // The entry 0 is a placeholder that ConvertInto replaces with the index of each row.
    run.request = ConvertRequest{kind_, 0, target_, ChoiceAt(palette_.palettes, palette_.list->currentIndex()),
                                 palette_.brightness->value()};
    run.progress = &main_.Progress();
    run.prompter = &main_.Prompter();
    hide();
    // Declared outside the block, as it is still needed for the message once the scope has ended.
    drivers::ExtractSummary summary;
    {
        browser::ExtractionScope scope(main_);
        // The callback holds a reference to `scope`, so it must not be called after this block.
        // ConvertSelection calls it only while it runs, which keeps that true.
        run.status = [&scope](const BatchStep& step) {
            const auto [nb, taille] = BatchStatusTexts(step);
            scope.ShowStatus(nb, taille);
        };
        summary = ConvertSelection(archive, rows, run);
    }
    // There may be no message to show; the window is closed either way.
    if (auto box = browser::SummaryMessage(summary)) main_.Prompter().Ask(*box, foundation::Buttons::Ok);
    accept();
}

namespace {

// Each command loads its window anew, titles it in the current language and
// then gives it the target, as the window reads the target only on OK.
template <typename Window>
void ShowConvertWindow(browser::MainWindow& main, const char* captionKey, const std::string& target) {
    if (!main.Archive()) return;
    // The window lives on the stack although it has a parent. It is destroyed when exec has
    // returned, well before the main window, and a destroyed child takes itself off its parent's
    // list, so it is not deleted twice.
    Window window(main);
    window.setWindowTitle(foundation::LanguageText(captionKey));
    window.SetTarget(target);
    window.exec();
}

}  // namespace

// The message is for an open archive without a current entry. With no archive open the test fails
// and ShowConvertWindow returns without a word.
void ShowExtractConvert(browser::MainWindow& main, const char* captionKey, const std::string& target) {
    // A window with nothing to convert would only wait for an OK that cannot
    // do anything.
    if (main.Archive() && !CurrentEntry(main)) {
        browser::ShowNoEntrySelected(main);
        return;
    }
    ShowConvertWindow<ExtractConvert>(main, captionKey, target);
}

// Needs no current entry, because the batch works on the selected rows.
void ShowExtractConvertM(browser::MainWindow& main, const char* captionKey, const std::string& target) {
    ShowConvertWindow<ExtractConvertM>(main, captionKey, target);
}

namespace {

// An ART archive converts its tiles to the three single-picture forms, from
// either menu; the mip texture forms stay as they are.
void OfferArtConversions(browser::MainWindow& w) {
    // Runs whenever an archive has been applied and leaves the menus alone unless it is an ART
    // archive. Each action is looked up by name, such as "Pop_Edit_Extract_TGA24", and one that is
    // not found is skipped.
    const drivers::OpenArchive* archive = w.Archive();
    if (!archive || drivers::FormatOf(archive->FormatTag).pictures != drivers::PictureKind::ArtTiles) return;
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        for (const char* item : {"BMP", "TGA", "TGA24"})
            if (QAction* a = w.Action(QLatin1String(menu) + QLatin1String(item))) a->setVisible(true);
        if (QAction* a = w.Action(QLatin1String(menu) + QStringLiteral("NoConvert"))) a->setVisible(false);
    }
}

// Ties the end of a menu action's name to the caption key and the target. The pointers are to
// string literals, which live as long as the program, so copies of a row stay valid.
struct ConversionCommand {
    const char* item;
    const char* captionKey;
    const char* target;
};

// The item and the target are not always the same word: the menu's TGA24 asks for the target T24.
// The target has to be spelled as the converters expect it.
constexpr ConversionCommand kConversionCommands[] = {
    {"BMP", "CNVBMP", "BMP"}, {"M8", "CNVM8", "M8"},    {"TGA", "CNVTGA", "TGA"},
    {"TGA24", "CNVT24", "T24"}, {"WAL", "CNVWAL", "WAL"},
};

}  // namespace

// Connects each table row twice, to the single window from one menu and to the batch window from
// the other. A further row therefore needs an action of that name in both.
CVC_MAIN_FEATURE(InstallConversionCommands) {
    browser::MainWindow* win = &w;
    for (const ConversionCommand& c : kConversionCommands) {
        // The lambdas run long after this function has returned, so they hold the window's pointer
        // and their own copy of the table row rather than references to locals.
        w.OnTriggered(QStringLiteral("Pop_Edit_Extract_") + QLatin1String(c.item),
                      [win, c] { ShowExtractConvert(*win, c.captionKey, c.target); });
        w.OnTriggered(QStringLiteral("Pop_EditM_Extract_") + QLatin1String(c.item),
                      [win, c] { ShowExtractConvertM(*win, c.captionKey, c.target); });
    }
    // The window is also the context object, so Qt drops the connection when the window is
    // destroyed.
    QObject::connect(win, &browser::MainWindow::archiveApplied, win, [win] { OfferArtConversions(*win); });
}

}  // namespace cvc::conversion

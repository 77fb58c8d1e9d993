/*
 * Builds two modal windows for .kpal palette files and hooks one of them into the preview's
 * context menu. The manager window lists the palettes in the user data folder, shows the file name
 * and author of the selected one, deletes palettes and imports new ones from other formats; after
 * a delete or a successful import it rebuilds its list from disk. The chooser offers the known
 * palettes in a small window, and the preview command stores the accepted choice, then draws the
 * current entry again with it. Both windows tie combo box rows to data by position, so list and
 * data must be filled in the same order.
 */
#include "conversion/ui/palette_windows.h"

#include <algorithm>
#include <fstream>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/entry_commands.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/preview.h"
#include "conversion/convert_windows.h"
#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "pictures/palette_files.h"
#include "pictures/palette_import.h"

namespace cvc::conversion {

namespace {

namespace fs = std::filesystem;
using foundation::Named;
using foundation::Px;
using foundation::QText;
using foundation::TextSetter;
using foundation::TextTarget;

// Each row ties a widget to a text key by object name, so these names must match the ones the
// GestionPAL constructor passes to Named. The two line edits take their text as Text, the other
// rows as Caption.
const TextSetter kGestionTexts[] = {
    {"", TextTarget::Caption, "GPCTIT"},           {"FrmList", TextTarget::Caption, "GPC000"},
    {"lblFichier", TextTarget::Caption, "GPC001"}, {"lblAuteur", TextTarget::Caption, "GPC002"},
    {"CmdDel", TextTarget::Caption, "GPC003"},     {"FrmConvert", TextTarget::Caption, "GPC100"},
    {"LblSrcFile", TextTarget::Caption, "GPC101"}, {"LblPalName", TextTarget::Caption, "GPC102"},
    {"LblPalAuthor", TextTarget::Caption, "GPC103"}, {"LblType", TextTarget::Caption, "GPC104"},
    {"CmdConvert", TextTarget::Caption, "GPC105"}, {"NEWName", TextTarget::Text, "GPC900"},
    {"NEWAuthor", TextTarget::Text, "GPC900"},
};

// Gives the leading bytes of a palette file for ParseKPALHeader. A file that can't be opened gives
// an empty string, and callers sort out bad headers by checking Magic afterwards.
std::string HeaderOf(const fs::path& path) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!file) return {};
    std::string bytes(pictures::kKPALHeaderBytes, '\0');
    // ReadAt's count cuts the buffer to what was really read, so a file shorter than the header
    // gives a shorter string instead of one padded with zeros.
    bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// Collects the regular files ending in .kpal in any letter case, without going into subfolders.
// The error_code overloads keep a missing or unreadable folder from throwing: the loop ends and
// what was found so far is returned.
std::vector<fs::path> KpalFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // More than five characters means at least one before the ending: "a.kpal" has six and
        // passes, a file named just ".kpal" has five and is left out.
        if (it->is_regular_file(ec) && name.size() > 5 && foundation::UpperBytes(name.substr(name.size() - 5)) == ".KPAL")
            files.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting keeps the rows in the same order from one
    // refresh to the next.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Creates the widgets first, then the texts, then the connections, and fills the list last,
// because RefreshPaletteList touches the combo box, both labels and the delete button. The files
// in keep are held until Convert hands them to ImportPalette.
GestionPAL::GestionPAL(QWidget* owner, foundation::Prompter& prompter, foundation::GuardedFiles keep)
    : QDialog(owner), prompter_(prompter), keep_(std::move(keep)) {
    setObjectName(QStringLiteral("GestionPAL"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* frmList = Named<QGroupBox>(this, "FrmList");
    lstPalette_ = Named<QComboBox>(frmList, "LstPalette");
    auto* lblFichier = Named<QLabel>(frmList, "lblFichier");
    palFile_ = Named<QLabel>(frmList, "PALFile");
    auto* lblAuteur = Named<QLabel>(frmList, "lblAuteur");
    palAuthor_ = Named<QLabel>(frmList, "PALAuthor");
    cmdDel_ = Named<QPushButton>(frmList, "CmdDel");
    cmdDel_->setEnabled(false);
    for (QLabel* l : {lblFichier, lblAuteur}) l->setStyleSheet(QStringLiteral("color: darkblue;"));
    for (QLabel* l : {palFile_, palAuthor_}) {
        l->setStyleSheet(QStringLiteral("color: darkred;"));
        l->setText(QStringLiteral("-"));
    }
    auto* listGrid = new QGridLayout(frmList);
    listGrid->addWidget(lstPalette_, 0, 0, 1, 3);
    listGrid->addWidget(lblFichier, 1, 0);
    listGrid->addWidget(palFile_, 1, 1);
    listGrid->addWidget(lblAuteur, 2, 0);
    listGrid->addWidget(palAuthor_, 2, 1);
    listGrid->addWidget(cmdDel_, 1, 2, 2, 1);
    listGrid->setColumnStretch(1, 1);

    auto* frmConvert = Named<QGroupBox>(this, "FrmConvert");
    newFile_ = Named<QLineEdit>(frmConvert, "NEWFile");
    auto* cmdBrowse = Named<QPushButton>(frmConvert, "CmdBrowse");
    cmdBrowse->setText(QStringLiteral("+"));
    cmdBrowse->setFixedWidth(Px(375));
    newName_ = Named<QLineEdit>(frmConvert, "NEWName");
    newName_->setMaxLength(100);
    newName_->setToolTip(foundation::LanguageText("PAL020"));
    newAuthor_ = Named<QLineEdit>(frmConvert, "NEWAuthor");
    newAuthor_->setMaxLength(100);
    newType_ = Named<QComboBox>(frmConvert, "NEWType");
    // The order of these items is a contract: Convert casts the row to PaletteSourceType, and
    // SourceChanged selects rows by number, 0 for PCX, 1 for BMP, 2 for RIFF, 3 for Jasc and 4 as
    // the fallback. A new format has to be added in all of these places.
    newType_->addItems({QStringLiteral("PCX - Zsoft PaintBrush v5"), QStringLiteral("BMP - Windows BitMaP (ARGB)"),
                        QStringLiteral("PAL - Microsoft Palette (RIFF)"), QStringLiteral("PAL - Jasc Palette"),
                        foundation::LanguageText("GPC901"), foundation::LanguageText("GPC902")});
    cmdConvert_ = Named<QPushButton>(frmConvert, "CmdConvert");
    // Stays disabled until SourceChanged sees the path of an existing regular file.
    cmdConvert_->setEnabled(false);
    auto* grid = new QGridLayout(frmConvert);
    const char* labels[] = {"LblSrcFile", "LblPalName", "LblPalAuthor", "LblType"};
    for (int i = 0; i < 4; ++i) {
        auto* l = Named<QLabel>(frmConvert, labels[i]);
        l->setStyleSheet(QStringLiteral("color: darkblue;"));
        grid->addWidget(l, i, 0);
    }
    auto* source = new QHBoxLayout;
    source->addWidget(newFile_, 1);
    source->addWidget(cmdBrowse);
    grid->addLayout(source, 0, 1, 1, 2);
    grid->addWidget(newName_, 1, 1, 1, 2);
    grid->addWidget(newAuthor_, 2, 1, 1, 2);
    grid->addWidget(newType_, 3, 1);
    grid->addWidget(cmdConvert_, 3, 2);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frmList);
    layout->addWidget(frmConvert);
    setMinimumWidth(Px(5505));
    foundation::ApplyTextSetters(this, kGestionTexts);

    timerRefresh_ = new QTimer(this);
    timerRefresh_->setObjectName(QStringLiteral("TimerRefresh"));
    // Single shot: each start() gives one further refresh after 100 ms, and starting it again
    // while it is pending restarts the wait.
    timerRefresh_->setSingleShot(true);
    timerRefresh_->setInterval(100);
    connect(timerRefresh_, &QTimer::timeout, this, &GestionPAL::RefreshPaletteList);
    connect(lstPalette_, &QComboBox::currentIndexChanged, this, &GestionPAL::ShowSelected);
    connect(cmdDel_, &QPushButton::clicked, this, &GestionPAL::Delete);
    connect(cmdBrowse, &QPushButton::clicked, this, &GestionPAL::Browse);
    connect(cmdConvert_, &QPushButton::clicked, this, &GestionPAL::Convert);
    connect(newFile_, &QLineEdit::textChanged, this, &GestionPAL::SourceChanged);
    RefreshPaletteList();
}

// Rebuilds the combo box and files_ together from the folder. Row i of the list must stay the
// palette named files_[i], since ShowSelected and Delete look the file up by row; that is why a
// skipped file is left out of both.
void GestionPAL::RefreshPaletteList() {
    const fs::path folder = foundation::UserDataDir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // clear() and the first addItem() change the current index. Without the blocker ShowSelected
    // would run in the middle of the rebuild, while the rows and files_ don't match yet.
    const QSignalBlocker quiet(lstPalette_);
    lstPalette_->clear();
    files_.clear();
    for (const fs::path& path : KpalFiles(folder)) {
        const auto h = pictures::ParseKPALHeader(HeaderOf(path));
        // A file with the right ending but another magic is passed over silently, whereas a real
        // palette of another version is reported to the user before it is skipped.
        if (h.Magic != pictures::kKPALMagic) continue;
        if (h.Version != pictures::kKPALVersion) {
            foundation::Message m;
            m.text = foundation::GetLanguageText("PAL018") + " [v" + std::to_string(h.Version) + "]";
            m.path = path.filename().string();
            m.icon = foundation::Icon::None;
            prompter_.Show(m);
            continue;
        }
        files_.push_back(path.filename().string());
        // Names in the header are Cp1252 bytes, so they are converted to UTF-8 before they become
        // Qt text.
        lstPalette_->addItem(QText(foundation::Cp1252ToUtf8(pictures::KpalDisplayName(h.Name))));
    }
    const bool any = !files_.empty();
    lstPalette_->setEnabled(any);
    cmdDel_->setEnabled(any);
    if (any) {
        lstPalette_->setCurrentIndex(0);
        // Called by hand because the blocker, still in force here, also holds back the signal of
        // setCurrentIndex.
        ShowSelected(0);
    } else {
        palFile_->setText(QStringLiteral("-"));
        palAuthor_->setText(QStringLiteral("-"));
    }
}

// Fills the two labels for a row, reading the author from the file again on each call. The range
// check also takes in row -1, which Qt reports when nothing is selected.
void GestionPAL::ShowSelected(int row) {
    if (row < 0 || row >= static_cast<int>(files_.size())) return;
    const std::string& name = files_[static_cast<std::size_t>(row)];
    palFile_->setText(QText(name));
    const fs::path path = foundation::UserDataDir() / name;
    std::error_code ec;
    // The file may have been removed since the list was built; the list is then rebuilt, which
    // selects a row and fills the labels itself.
    if (!fs::exists(path, ec)) {
        RefreshPaletteList();
        return;
    }
    const auto h = pictures::ParseKPALHeader(HeaderOf(path));
    if (h.Magic != pictures::kKPALMagic) return;
    if (h.Version == pictures::kKPALVersion)
        palAuthor_->setText(QText(foundation::Cp1252ToUtf8(pictures::KpalDisplayName(h.Author))));
    else
        palAuthor_->setText(foundation::LanguageText("PAL019") + QStringLiteral(" [v%1] !!").arg(h.Version));
}

void GestionPAL::Delete() {
    const int row = lstPalette_->currentIndex();
    if (row < 0 || row >= static_cast<int>(files_.size())) return;
    // A copy rather than a reference, so the name survives if files_ is rebuilt while the question
    // is open.
    const std::string name = files_[static_cast<std::size_t>(row)];
    foundation::Message question;
    question.text = foundation::GetLanguageText("GPC021");
    question.path = name;
    question.icon = foundation::Icon::Warning;
    question.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("GPC020");
    if (prompter_.Ask(question, foundation::Buttons::YesNo) == foundation::Answer::Yes) {
        std::error_code ec;
        fs::remove(foundation::UserDataDir() / name, ec);
        // Removing a file that is already gone sets no error, so the message appears only for real
        // failures such as a denied access.
        if (ec) {
            foundation::Message failed;
            failed.key = "PAL015";
            failed.reason = ec.message();
            failed.path = (foundation::UserDataDir() / name).string();
            prompter_.Show(failed);
        }
    }
    // Runs after a No or a failed removal too, which brings the list back in line with the folder
    // in every case.
    RefreshPaletteList();
}

void GestionPAL::Browse() {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("GPC010");
    const std::string last = foundation::settings::LastKPal.Text();
    // LastKPal holds the full path of the last chosen file, so its parent is the folder to start
    // in. With nothing remembered the request keeps its default folder.
    if (!last.empty()) request.startFolder = fs::path(last).parent_path();
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}},
                       {foundation::GetLanguageText("ALLCMP"), {"*.bin", "*.bmp", "*.pal", "*.pcx", "*.raw"}},
                       {"BMP - Windows Bitmap", {"*.bmp"}},
                       {"PAL - Jasc Palette", {"*.pal"}},
                       {"PAL - Microsoft Palette (RIFF)", {"*.pal"}},
                       {"PCX - Zsoft PaintBrush (v5)", {"*.pcx"}}};
    auto chosen = prompter_.OpenFile(request);
    if (!chosen) return;
    foundation::settings::LastKPal.Write(chosen->string());
    // Setting the text fires textChanged, and so SourceChanged enables the convert button and
    // picks the type without a further call here.
    newFile_->setText(foundation::QPath(*chosen));
}

// Runs for typed text as well as for a browsed file. It enables conversion for an existing regular
// file and preselects a type from the ending; the user can still pick another type afterwards.
void GestionPAL::SourceChanged(const QString& text) {
    const fs::path path = foundation::StdPath(text);
    std::error_code ec;
    if (text.isEmpty() || !fs::is_regular_file(path, ec)) {
        cmdConvert_->setEnabled(false);
        return;
    }
    cmdConvert_->setEnabled(true);
    const QString ending = text.right(4).toUpper();
    int type = 4;
    if (ending == QLatin1String(".PCX")) type = 0;
    else if (ending == QLatin1String(".BMP")) type = 1;
    else if (ending == QLatin1String(".PAL")) {
        // Two formats share the .pal ending, so the first four bytes decide: "RIFF" gives row 2,
        // "JASC" row 3, anything else row 4. gcount limits the string to the bytes read, so a
        // 3-byte file matches neither and gets row 4.
        std::ifstream in(path, std::ios::binary);
        char head[4] = {};
        in.read(head, 4);
        const std::string magic(head, static_cast<std::size_t>(in.gcount()));
        type = magic == "RIFF" ? 2 : magic == "JASC" ? 3 : 4;
    }
    newType_->setCurrentIndex(type);
}

// Asks for the target file, has ImportPalette write it and refreshes the list. ImportPalette
// returns a message when it refuses; that is shown and the window stays as it was, so the user can
// correct the input and try again.
void GestionPAL::Convert() {
    const fs::path folder = foundation::UserDataDir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("GPC110");
    request.fileName = foundation::GetLanguageText("GPC111");
    request.startFolder = folder;
    request.filters = {{"Corvid Palette (*.KPAL)", {"*.kpal"}}};
    auto target = prompter_.SaveFile(request);
    // A cancelled dialog and a name that is empty or made of spaces alone both end the conversion
    // without a message.
    if (!target || target->string().find_first_not_of(' ') == std::string::npos) return;
    const fs::path source = foundation::StdPath(newFile_->text().trimmed());
    auto refused =
        pictures::ImportPalette(static_cast<pictures::PaletteSourceType>(newType_->currentIndex()), source, *target,
                                foundation::NameBytes(newName_->text()), foundation::NameBytes(newAuthor_->text()), keep_);
    if (refused) {
        prompter_.Show(*refused);
        return;
    }
    RefreshPaletteList();
    timerRefresh_->start();
    // The lists read palettes from the user's palette folder only: one saved
    // elsewhere is written but would never be offered, so the user is told.
    std::error_code same;
    // equivalent() compares the folders on disk rather than their spelling, so two ways of writing
    // the same folder count as equal. If the comparison fails it gives false, and the notice is
    // shown.
    if (!fs::equivalent(target->parent_path(), folder, same)) {
        foundation::Message elsewhere;
        elsewhere.key = "PAL022";
        elsewhere.path = folder.string();
        elsewhere.icon = foundation::Icon::Information;
        elsewhere.title = foundation::ProductCaption();
        prompter_.Show(elsewhere);
    }
}

// Fills the list and preselects a row for the given format. The caller runs the window and then
// reads the result through Chosen.
ChangePAL::ChangePAL(QWidget* owner, const std::string& formatTag, foundation::Prompter& prompter) : QDialog(owner) {
    setObjectName(QStringLiteral("ChangePAL"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setWindowTitle(foundation::LanguageText("PAL021"));
    lstPal_ = Named<QComboBox>(this, "lstPal");
    lstPal_->setMinimumWidth(Px(4575));
    auto* cmdOk = Named<QPushButton>(this, "CmdOk");
    cmdOk->setText(QStringLiteral("OK"));
    cmdOk->setDefault(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(lstPal_, 1);
    row->addWidget(cmdOk);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);

    palettes_ = pictures::FillPaletteList();
    // With no palettes the window still opens, holding one blank disabled row. OK closes it as
    // usual, and Chosen sees the disabled list and returns nothing.
    if (palettes_.Count() == 0) {
        prompter.Show(pictures::NoPalettesMessage());
        lstPal_->addItem(QString());
        lstPal_->setEnabled(false);
        cmdOk->setProperty("Tag", QStringLiteral("error"));
        return;
    }
    for (const auto& item : palettes_.items) lstPal_->addItem(QText(item.text));
    // The palette chosen before for this format, else the game's own; with
    // neither the user picks one: nothing is taken for them.
    std::optional<std::size_t> preselect;
    if (const auto before = pictures::PreviewPaletteChoice(formatTag)) {
        // At() counts from 1 while combo rows count from 0. Several items can share the common
        // palette file as their source, so there the number must match too: a stored number 3
        // matches only i = 3, which becomes row 2. For other sources the first item with the same
        // source wins.
        for (std::size_t i = 1; i <= palettes_.Count() && !preselect; ++i)
            if (palettes_.At(i) == before->source &&
                (before->source != pictures::kCommonPaletteFile || static_cast<int>(i) == before->number))
                preselect = i;
    }
    if (!preselect) preselect = palettes_.FindGame(GamePaletteName(formatTag));
    // Index -1 leaves the list without a selection, and Chosen then returns nothing until the user
    // picks a row.
    lstPal_->setCurrentIndex(preselect ? static_cast<int>(*preselect) - 1 : -1);
}

// Turns the selected row into a choice, adding 1 for the list's counting: row 0 gives At(1) and
// number 1. This is the same number the constructor compares when it looks for the earlier choice.
std::optional<pictures::PaletteChoice> ChangePAL::Chosen() const {
    const int i = lstPal_->currentIndex();
    if (!lstPal_->isEnabled() || i < 0 || i >= static_cast<int>(palettes_.Count())) return std::nullopt;
    return pictures::PaletteChoice{palettes_.At(static_cast<std::size_t>(i) + 1), i + 1};
}

void ShowGestionPAL(QWidget* owner, foundation::Prompter& prompter, const foundation::GuardedFiles& keep) {
    GestionPAL window(owner, prompter, keep);
    // exec() blocks until the window is closed, so the local object outlives its use.
    window.exec();
}

namespace {

// The preview's palette menu: the chosen palette previews every later ART
// tile and WAD lump, starting with the one shown now.
void ChoosePreviewPalette(browser::MainWindow& w) {
    // May be null when no archive is open; the format tag is then empty, and the choice is still
    // stored below, but nothing is drawn again.
    const auto* archive = w.Archive();
    ChangePAL chooser(&w, archive ? archive->FormatTag : std::string(), w.Prompter());
    // At the point where the preview's menu was asked for, by the mouse or
    // by the keyboard, not wherever the pointer happens to be now.
    chooser.move(w.PreviewFrame()->mapToGlobal(w.PreviewClickPoint()));
    if (chooser.exec() != QDialog::Accepted) return;
    auto chosen = chooser.Chosen();
    if (!chosen) return;
    // Stored before the checks on the current entry, so the choice holds for later previews even
    // when no entry is selected now.
    pictures::SetPreviewPaletteChoice(chosen, archive ? archive->FormatTag : std::string());
    const QModelIndex current = w.ContentList()->currentIndex();
    if (!archive || !current.isValid()) return;
    const int row = current.row();
    // The row in the list and the index in the archive are different numbers: RowAt takes the row,
    // entries takes the index. The index is checked against the entry count before it is used.
    const std::size_t index = w.ContentModel()->EntryIndexAt(row);
    if (index >= archive->entries.size()) return;
    browser::PreviewEntry(w, index, browser::PreviewKind(archive->FormatTag, w.ContentModel()->RowAt(row).text,
                                                         archive->entries[index].DataX));
}

}  // namespace

CVC_MAIN_FEATURE(InstallPreviewPalette) {
    // Offered only where a palette gives the preview its colours: on a BMP, a
    // sound or an empty frame it would change nothing.
    QAction* item = w.Action("Pop_Preview_Palette");
    // Visibility is worked out each time the menu is about to open, because it depends on what the
    // preview shows at that moment. Passing item as the context object ends the connection when
    // the action is destroyed, so the lambda can't use a dangling pointer to it.
    if (QMenu* menu = w.Menu("Pop_Preview"); item && menu)
        QObject::connect(menu, &QMenu::aboutToShow, item, [&w, item] { item->setVisible(browser::PreviewTakesPalette(w)); });
    w.OnTriggered("Pop_Preview_Palette", [&w] { ChoosePreviewPalette(w); });
}

}  // namespace cvc::conversion

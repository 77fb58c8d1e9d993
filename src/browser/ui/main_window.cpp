/*
 * Builds the browser's main window and keeps its folder tree, entry views, status panels and
 * commands in step with the one archive that may be open. The constructor creates the widgets
 * first, then the services that use them, and last runs the registered features on the finished
 * window. ApplyArchive takes over an archive and fills the tree, ShowListing fills the model that
 * both entry views share, and CloseArchive returns everything to the empty state. StartUp and
 * ShutDown run the registered step lists, and settings failures reported before start-up is over
 * are held until then. LockInterface and UnlockInterface bracket long work and must be called in
 * pairs.
 */
#include "browser/ui/main_window.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/main_start_up.h"
#include "drivers/driver.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/qt_progress.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

using foundation::Px;
using foundation::QName;
using foundation::QText;

constexpr int kTreeMinimumHeight = 40;
constexpr int kPreviewMinimumHeight = 40;

// Qt leaves the roles from Qt::UserRole upwards to the application, so these values cannot clash
// with the ones the tree uses for text and icons.
constexpr int kFolderNumberRole = Qt::UserRole + 1;
constexpr int kFolderTagRole = Qt::UserRole + 2;

// The first window constructed; later ones do not replace it. It is null before that window exists
// and after it is destroyed.
MainWindow* gInstance = nullptr;

// The settings failures met before the main window's start-up was over.
std::vector<foundation::Error>& HeldSettingsFailures() {
    // Filled by the queued reporter call and emptied by StartUp, both on the window's thread, so
    // no lock is needed.
    static std::vector<foundation::Error> held;
    return held;
}

// Its text is looked up now, in the language of the moment.
void ShowSettingsFailure(MainWindow& w, const foundation::Error& failure) {
    // A failure without a key has no text to look up, so its detail becomes the message itself.
    // With a key, the detail is added to the looked-up text.
    foundation::Message message;
    message.key = failure.key;
    if (message.key.empty()) message.text = failure.detail;
    else message.detail = failure.detail;
    w.Prompter().Show(message);
}

// A static inside the function, so that feature registrars in other source files can add to it
// during static initialisation, in whatever order they run.
std::vector<MainFeature>& FeatureList() {
    static std::vector<MainFeature> features;
    return features;
}

QString Text(const char* key) { return foundation::LanguageText(key); }

// The entry list's header takes the language texts through the model, which
// adds the sort marks.
class EntryHeaderModel : public EntryListModel {
public:
    using EntryListModel::EntryListModel;
    // SetHeaderTexts takes all the titles at once, so changing one means collecting the others and
    // passing the whole set. Only horizontal headers, the edit role and existing columns are
    // accepted; anything else returns false and changes nothing.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override {
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= ColumnCount)
            return false;
        QStringList texts;
        for (int i = 0; i < ColumnCount; ++i) texts << BaseHeader(i);
        texts[section] = value.toString();
        SetHeaderTexts(texts);
        return true;
    }
    QString BaseHeader(int column) const {
        QString text = HeaderText(column);
        // The sorted Size or Offset header carries one extra character in front. It has to go
        // before the text is handed back as a plain title, or it would become part of that title.
        if (column == SortColumn() && (column == Size || column == Offset)) text.remove(0, 1);
        return text;
    }
};

}  // namespace

// The first argument that matches no switch is taken as the archive and later ones are ignored.
// "/LNG a.dat b.dat" sets forceLanguageChooser and leaves archivePath at "a.dat". /lng and /h
// match in either case, -h and --help only as written.
CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (const QString& raw : arguments) {
        const QString a = raw.trimmed();
        if (a.isEmpty()) continue;
        if (a.compare(QStringLiteral("/lng"), Qt::CaseInsensitive) == 0) line.forceLanguageChooser = true;
        else if (a == QLatin1String("/?") || a.compare(QStringLiteral("/h"), Qt::CaseInsensitive) == 0 ||
                 a == QLatin1String("-h") || a == QLatin1String("--help"))
            line.usage = true;
        else if (line.archivePath.isEmpty()) line.archivePath = a;
    }
    return line;
}

std::string ProgramUsage() {
    return foundation::ProductCaption() +
           "\n\n"
           "Usage: cvcrate4 [/lng] [archive]\n\n"
           "  archive              a game data archive to open at start\n"
           "  /lng                 show the language chooser at start\n"
           "  /?, /H, -h, --help   show this help and exit\n";
}

// Features have to be registered before a window is constructed, because the constructor runs the
// list once at its end.
MainFeatureRegistrar::MainFeatureRegistrar(MainFeature feature) { FeatureList().push_back(feature); }
const std::vector<MainFeature>& MainFeatures() { return FeatureList(); }

MainWindow* MainWindow::Instance() { return gInstance; }

// The order of the calls matters. The progress object needs the bar made by BuildCentralArea,
// OnTriggered needs the actions to exist, and CloseArchive touches the model, the views and the
// panels.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Main"));
    // Closing only hides the window; the object stays until its owner destroys it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(ProgramIcon());
    resize(Px(7290), Px(4800));

    BuildMenus();
    BuildToolbar();
    BuildCentralArea();
    BuildStatusBar();

    prompter_ = std::make_unique<foundation::QtPrompter>(this);
    // The open archive's folder is the likeliest target after the home folder.
    prompter_->places = [this] {
        // Worked out on each call, so the suggestion follows whichever archive is open at that
        // moment. With none open, or one without a path, the list is empty.
        std::vector<std::filesystem::path> folders;
        if (archive_ && !archive_->ArchivePath.empty())
            folders.push_back(std::filesystem::path(archive_->ArchivePath).parent_path());
        return folders;
    };
    progress_ = std::make_unique<foundation::QtProgress>(progressBar_,
                                                         [this](const QString& letter) { SetPanel("nfo", letter); });
    OnTriggered("stop", [this] { progress_->RequestStop(); });
    // Escape stops long work as the button does. The key belongs to the
    // button only while work enables it, so that it keeps its other uses (a
    // dialog's cancel, a label edit) the rest of the time; the window holds
    // the button too, so the key works with the toolbar hidden.
    if (QAction* stop = Action("stop")) {
        stop->setShortcut(QKeySequence(Qt::Key_Escape));
        stop->setShortcutContext(Qt::WindowShortcut);
        addAction(stop);
    }
    OnTriggered("Menu_Fichier_Quitter", [this] { close(); });

    // Delays opening the start archive until the event loop has run for a moment. Without an
    // openHandler or a pending path the timeout does nothing.
    timerCommand_ = new QTimer(this);
    timerCommand_->setObjectName(QStringLiteral("TimerCommand"));
    timerCommand_->setInterval(100);
    timerCommand_->setSingleShot(true);
    connect(timerCommand_, &QTimer::timeout, this, [this] {
        if (openHandler && !pendingArchive_.isEmpty()) openHandler(pendingArchive_);
    });
    // Started at the end of StartUp, so the saved position is applied from the event loop, after
    // all the steps are done.
    timerPos_ = new QTimer(this);
    timerPos_->setObjectName(QStringLiteral("TimerPos"));
    timerPos_->setInterval(1);
    timerPos_->setSingleShot(true);
    connect(timerPos_, &QTimer::timeout, this, [this] { ApplySavedPosition(); });

    setWindowTitle(BaseCaption());
    // No archive is open yet; the call is used to put the commands, panels and caption into their
    // empty state.
    CloseArchive();
    RetranslateUi();
    if (!gInstance) gInstance = this;
    // Comes last so that a feature can rely on finished menus, on Prompter and Progress, and on
    // Instance().
    for (MainFeature feature : MainFeatures()) feature(*this);
}

MainWindow::~MainWindow() {
    // A second window must not clear the pointer to the first.
    if (gInstance == this) gInstance = nullptr;
    // The list outlives this object's own part while the widgets are torn down.
    disconnect(lstContent_->header(), nullptr, this, nullptr);
    lstContent_->header()->viewport()->removeEventFilter(this);
    // The list makes its texts from the archive, which goes before the views
    // do; closing the window may still lay them out.
    model_->Clear();
}

QString MainWindow::BaseCaption() const { return QText(foundation::ProductCaption()); }

// Nests the panes: the tree above the preview in moveBarV_, that column beside the stacked entry
// views in moveBar_, and the progress bar below. The table and the icon view share one model and
// one selection, so switching between them keeps what is selected.
void MainWindow::BuildCentralArea() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Px(20) + 1);

    lstIndex_ = new QTreeWidget;
    lstIndex_->setObjectName(QStringLiteral("LstIndex"));
    lstIndex_->setHeaderHidden(true);
    lstIndex_->setColumnCount(1);
    // Room for a few folder names, and a preview still large enough to see.
    lstIndex_->setMinimumSize(Px(1500), kTreeMinimumHeight);

    frmPreview_ = new QWidget;
    frmPreview_->setObjectName(QStringLiteral("frmPreview"));
    frmPreview_->setMinimumHeight(kPreviewMinimumHeight);
    imgPreview_ = new QLabel(frmPreview_);
    imgPreview_->setObjectName(QStringLiteral("imgPreview"));
    imgPreview_->setFrameShape(QFrame::Box);
    imgPreview_->setScaledContents(true);
    imgPreview_->setGeometry(0, 0, Px(1095), Px(735));
    imgPreview_->hide();

    moveBarV_ = new QSplitter(Qt::Vertical);
    moveBarV_->setObjectName(QStringLiteral("MoveBarV"));
    // Neither pane can be dragged shut, so the minimum heights set above hold.
    moveBarV_->setChildrenCollapsible(false);
    moveBarV_->setOpaqueResize(false);  // a ghost bar while dragging, the layout on release
    moveBarV_->setHandleWidth(3);
    moveBarV_->addWidget(lstIndex_);
    moveBarV_->addWidget(frmPreview_);
    // Extra height goes to the tree, while the preview keeps its size when the window grows.
    moveBarV_->setStretchFactor(0, 1);
    moveBarV_->setStretchFactor(1, 0);

    model_ = new EntryHeaderModel(this);
    model_->iconProvider = [](const std::string& key) { return FileTypeIcon(QText(key), false); };
    model_->sortMarkProvider = [](int mark) { return SortMarkIcon(mark); };
    lstContent_ = new QTreeView;
    lstContent_->setObjectName(QStringLiteral("LstContent"));
    lstContent_->setModel(model_);
    lstContent_->setRootIsDecorated(false);
    lstContent_->setItemsExpandable(false);
    // Lets the view measure one row and use that height for all, which keeps long listings quick.
    // It holds only while every row has the same height.
    lstContent_->setUniformRowHeights(true);
    lstContent_->setAllColumnsShowFocus(true);
    lstContent_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstContent_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing stays off until ApplyArchive switches it on for an archive that can be edited.
    lstContent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstContent_->setItemDelegate(new EntryNameDelegate(lstContent_));
    // The view must not sort by itself: header clicks go to the model's ColumnClick through the
    // connection below.
    lstContent_->setSortingEnabled(false);
    lstContent_->header()->setSectionsClickable(true);
    lstContent_->header()->setSectionsMovable(false);
    // The last column takes whatever width the others leave.
    lstContent_->header()->setStretchLastSection(true);
    lstContent_->setMinimumWidth(Px(1330));
    // kColumnTwips needs a width for every column, in column order.
    for (int c = 0; c < EntryListModel::ColumnCount; ++c) lstContent_->setColumnWidth(c, Px(kColumnTwips[c]));
    connect(lstContent_->header(), &QHeaderView::sectionClicked, model_, &EntryListModel::ColumnClick);
    // Mouse events arrive at the header's viewport, not at the header, so the filter has to sit
    // there.
    lstContent_->header()->viewport()->installEventFilter(this);
    // The header also reports widths set by code, such as those from FitColumns. Only a change
    // made while the mouse is pressed on the header marks the column as sized by the user.
    connect(lstContent_->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (headerPressed_ && column >= 0 && column < static_cast<int>(userColumns_.size())) userColumns_[column] = true;
    });

    lstIcons_ = new QListView;
    lstIcons_->setObjectName(QStringLiteral("LstContentIcons"));
    lstIcons_->setModel(model_);
    // setSelectionModel does not delete the model it replaces, so the old one is picked up first
    // and deleted after. Both views must already have the same item model, as Qt refuses a
    // selection model that belongs to another.
    QItemSelectionModel* own = lstIcons_->selectionModel();
    lstIcons_->setSelectionModel(lstContent_->selectionModel());
    delete own;
    lstIcons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstIcons_->setSelectionBehavior(QAbstractItemView::SelectRows);  // a selection is of whole entries
    lstIcons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstIcons_->setMovement(QListView::Static);
    // Adjust lays the icons out again whenever the view is resized. Batched does the layout in
    // portions, so a large archive does not block the window.
    lstIcons_->setResizeMode(QListView::Adjust);
    lstIcons_->setLayoutMode(QListView::Batched);
    lstIcons_->setMinimumWidth(Px(1330));
    cells_ = new EntryCellDelegate(lstIcons_);
    lstIcons_->setItemDelegate(cells_);

    listFaces_ = new QStackedWidget;
    listFaces_->setObjectName(QStringLiteral("LstContentFaces"));
    listFaces_->addWidget(lstContent_);
    listFaces_->addWidget(lstIcons_);

    moveBar_ = new QSplitter(Qt::Horizontal);
    moveBar_->setObjectName(QStringLiteral("MoveBar"));
    moveBar_->setChildrenCollapsible(false);
    moveBar_->setOpaqueResize(false);
    moveBar_->setHandleWidth(3);
    moveBar_->addWidget(moveBarV_);
    moveBar_->addWidget(listFaces_);
    moveBar_->setStretchFactor(0, 0);
    moveBar_->setStretchFactor(1, 1);
    // Only a dragged handle sends splitterMoved, so the remembered positions follow the user and
    // not sizes set by code.
    connect(moveBar_, &QSplitter::splitterMoved, this, [this] { rememberedX_ = SplitterX(); });
    connect(moveBarV_, &QSplitter::splitterMoved, this, [this] { rememberedY_ = SplitterY(); });

    progressBar_ = new ProgressBar;
    layout->addWidget(moveBar_, 1);
    layout->addWidget(progressBar_);
    setCentralWidget(central);
    // When the sum does not match the room there is, QSplitter uses these numbers as proportions:
    // 2175 to 4095 gives the left column about 35 percent.
    moveBar_->setSizes({Px(2175), Px(4095)});
    moveBarV_->setSizes({Px(2655), Px(975)});
    // setSizes sends no splitterMoved, so the starting positions are stored by hand, in the units
    // used before Px is applied.
    rememberedX_ = 2175;
    rememberedY_ = 3015;
}

void MainWindow::BuildStatusBar() {
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("Status"));
    status->setSizeGripEnabled(true);
    struct Panel {
        const char* key;
        const char* text;
        int width;
    };
    // The key becomes the label's object name, by which SetPanel and Panel find it, so renaming
    // one means changing the callers too. The texts are placeholders: for three of the panels
    // CloseArchive replaces them before the constructor ends.
    const Panel panels[] = {{"nb", "0 objet(s)", 2820}, {"taille", "0 octet(s)", 2820}, {"nfo", "-", 300},
                            {"format", "Aucun", 1005}};
    for (const Panel& p : panels) {
        auto* label = new QLabel(QString::fromLatin1(p.text), status);
        label->setObjectName(QString::fromLatin1(p.key));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(Px(p.width));
        status->addWidget(label);
    }
}


// Searches all descendants by object name and gives null when there is none, so callers test the
// result. The type is part of the search, which keeps a menu and an action of the same name apart.
QAction* MainWindow::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }
QMenu* MainWindow::Menu(const QString& objectName) const { return findChild<QMenu*>(objectName); }

// A name without an action is noted in unknownActionNames_ and the handler is dropped. Handlers
// add up: a second call for the same action makes both run, in the order they were connected.
void MainWindow::OnTriggered(const QString& objectName, std::function<void()> handler) {
    QAction* action = Action(objectName);
    if (!action) {
        unknownActionNames_ << objectName;
        return;
    }
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

void MainWindow::SetPanel(const QString& key, const QString& text) {
    if (auto* label = statusBar()->findChild<QLabel*>(key)) {
        label->setText(text);
        // Paints at once instead of waiting for the event loop, so the text also appears during
        // work that keeps the loop from running.
        label->repaint();
    }
}

QString MainWindow::Panel(const QString& key) const {
    if (auto* label = statusBar()->findChild<QLabel*>(key)) return label->text();
    return {};
}

void MainWindow::SetProgress(double percent) { progressBar_->SetProgress(percent); }

foundation::Prompter& MainWindow::Prompter() {
    // The override wins while it is set, and setting it to null brings the window's own prompter
    // back. It is a plain pointer that the window does not own, so it must stay alive while set.
    if (prompterOverride_) return *prompterOverride_;
    return *prompter_;
}

foundation::Progress& MainWindow::Progress() { return *progress_; }

void MainWindow::OverridePrompter(foundation::Prompter* prompter) { prompterOverride_ = prompter; }

// Points into the window's own storage. ApplyArchive and CloseArchive end its validity, so ask
// again after either instead of keeping it.
const OpenArchive* MainWindow::Archive() const { return archive_ ? &*archive_ : nullptr; }

// Ignores empty paths and keeps each path once, so that shut-down does not try to delete a file
// twice.
void MainWindow::AppendToDel(const QString& path) {
    if (!path.isEmpty() && !toDel_.contains(path)) toDel_ << path;
}

// Hands the list over and leaves an empty one behind.
QStringList MainWindow::TakeToDel() { return std::exchange(toDel_, {}); }

// Runs the steps in order and stops at the first that returns false. In that case started_ stays
// false, the position timer is not started, and held settings failures are not shown.
bool MainWindow::StartUp(const CommandLine& commandLine) {
    loading_ = true;
    for (const auto& step : StartUpSteps()) {
        if (!step.run(*this, commandLine)) {
            loading_ = false;
            return false;
        }
    }
    loading_ = false;
    started_ = true;
    timerPos_->start();
    // The settings failures of the start-up, now in the language it settled.
    QTimer::singleShot(0, this, [this] {
        // The held list is emptied before the first box opens, so nothing that runs while a box is
        // open can change the vector being walked.
        for (const foundation::Error& failure : std::exchange(HeldSettingsFailures(), {}))
            ShowSettingsFailure(*this, failure);
    });
    return true;
}

void ShowSettingsFailuresInBoxes() {
    foundation::SetSettingsFailureReporter([](const foundation::Error& failure) {
        // Also when reported by another thread, the box is the window thread's.
        QTimer::singleShot(0, qApp, [failure] {
            // Looked up when the queued call runs, not when the failure was reported, because by
            // then the window may have appeared, finished starting or gone.
            MainWindow* w = MainWindow::Instance();
            if (w && w->Started()) ShowSettingsFailure(*w, failure);
            else HeldSettingsFailures().push_back(failure);
        });
    });
}

// Starting a running timer begins its 100 ms again. A second call within that time therefore
// replaces the first path, and only the later archive is opened.
void MainWindow::OpenWhenStarted(const QString& path) {
    pendingArchive_ = path;
    timerCommand_->start();
}

void MainWindow::ShutDown() {
    if (shutDownDone_) return;
    // Set before the steps run, so a step that leads back here does not begin a second round.
    shutDownDone_ = true;
    for (const auto& step : ShutDownSteps()) step.run(*this);
}

// The event is accepted whatever the steps do; a shut-down step has no means of keeping the window
// open.
void MainWindow::closeEvent(QCloseEvent* event) {
    ShutDown();
    event->accept();
}


void MainWindow::ApplyCreateSetting() {
    if (QAction* a = Action("Menu_Fichier_Creer")) a->setEnabled(CreationEnabled());
}

bool MainWindow::CreationEnabled() const {
    // Only the exact text "0" allows creation; any other text turns it off, and with it the
    // editing commands in ApplyArchive.
    return foundation::settings::DisableCreate.Text() == "0";
}

// Covers only the commands that need nothing more than an open archive. Those that depend on the
// archive being editable are enabled separately in ApplyArchive.
void MainWindow::ArchiveCommandsEnabled(bool enabled) {
    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "Menu_Edition_Creer"})
        if (QAction* a = Action(name)) a->setEnabled(enabled);
    if (QAction* a = Action("refresh")) a->setEnabled(enabled);
}

// Takes the archive over and replaces an open one, which is closed first so that its states do not
// linger. The entry rows are not filled here: the caller does that through ShowListing.
void MainWindow::ApplyArchive(OpenArchive archive) {
    if (archive_) CloseArchive();
    ClearPreviewAndProgress();
    archive_ = std::move(archive);
    const OpenArchive& a = *archive_;

    lstIndex_->clear();
    auto* root = new QTreeWidgetItem(lstIndex_);
    root->setText(0, QText(a.rootText));
    root->setIcon(0, IndexIcon(QText(a.rootIconKey)));
    root->setData(0, kFolderNumberRole, QVariant::fromValue<qulonglong>(0));
    root->setData(0, kFolderTagRole, QVariant::fromValue<qulonglong>(0));
    // Each item keeps its folder's number plus one (0: the root); the key is
    // made from the texts when the folder is chosen.
    std::vector<QTreeWidgetItem*> nodes;
    nodes.reserve(a.folders.size());
    for (const FolderNode& folder : a.folders) {
        // A parent must come before its children in the list. With three nodes made, Parent 1
        // finds nodes[1], while Parent 3 or more points to nothing made yet and the folder goes
        // under the root.
        QTreeWidgetItem* parent = folder.Parent < nodes.size() ? nodes[folder.Parent] : root;
        auto* node = new QTreeWidgetItem(parent);
        node->setText(0, QText(foundation::EntryNameText(folder.Text, folder.Utf8)));
        node->setIcon(0, FolderIcon());
        // Taken before the push, so the third folder sees a size of 2 and stores 3.
        // GetSelectedFolderKey subtracts one to get back to index 2.
        node->setData(0, kFolderNumberRole, QVariant::fromValue<qulonglong>(nodes.size() + 1));
        node->setData(0, kFolderTagRole, QVariant::fromValue<qulonglong>(folder.Tag));
        nodes.push_back(node);
    }
    root->setExpanded(true);
    {
        // The caller lists the root as the format wants it listed.
        const QSignalBlocker quiet(lstIndex_);
        lstIndex_->setCurrentItem(root);
    }

    SetPanel("nb", QString::number(a.panelCount) + QLatin1Char(' ') + Text("STAT10"));
    SetPanel("taille", QString::number(a.panelBytes) + QLatin1Char(' ') + Text("STAT20"));
    SetPanel("format", QText(a.FormatTag));
    setWindowTitle(BaseCaption() + QStringLiteral(" - ") + QText(a.ArchivePath));
    ArchiveCommandsEnabled(true);

    // Editing needs both an archive that allows it and the creation setting. If either is missing,
    // the commands and views stay as CloseArchive left them.
    if (a.editable && CreationEnabled()) {
        for (const char* name : {"Pop_Edit_Remove", "Pop_Edit_Rename", "Menu_Edition_Add"})
            if (QAction* act = Action(name)) act->setEnabled(true);
        model_->SetNamesEditable(true);
        for (QAbstractItemView* view : ContentViews()) {
            view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
            view->viewport()->setAcceptDrops(true);
            view->setAcceptDrops(true);
        }
    }
    // Sent last, so listeners find the archive, tree, panels and commands already in their new
    // state.
    emit archiveApplied();
}

// Also serves as the reset for a window without an archive, so every step has to work when
// archive_ is empty.
void MainWindow::CloseArchive() {
    // Comes before archive_.reset(), because the model makes its texts from the archive that is
    // destroyed there.
    model_->Clear();
    lstIndex_->clear();
    SetPanel("nb", QStringLiteral("0 ") + Text("STAT10"));
    SetPanel("taille", QStringLiteral("0 ") + Text("STAT20"));
    SetPanel("format", Text("STAT30"));
    setWindowTitle(BaseCaption());
    archive_.reset();  // closes the archive's file when nothing else holds it

    model_->SetNamesEditable(false);
    for (QAbstractItemView* view : ContentViews()) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setAcceptDrops(false);
        view->viewport()->setAcceptDrops(false);
    }
    ClearPreviewAndProgress();

    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "Pop_Edit_Rename", "Pop_Edit_Remove",
                             "Menu_Edition_Add", "extract", "edit", "convert", "refresh", "voir",
                             "Menu_Edition_Creer"})
        if (QAction* a = Action(name)) a->setEnabled(false);
    // Puts the action names together from two parts, for example "Pop_Edit_Extract_" and "TGA24".
    // Afterwards only the NoConvert choice is visible in both menus.
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        for (const char* format : {"BMP", "M8", "WAL", "TGA", "TGA24"})
            if (QAction* a = Action(QString::fromLatin1(menu) + QString::fromLatin1(format))) a->setVisible(false);
        if (QAction* a = Action(QString::fromLatin1(menu) + QStringLiteral("NoConvert"))) a->setVisible(true);
    }
    // Archive() already returns null when listeners hear this.
    emit archiveClosed();
}

void MainWindow::ClearPreviewAndProgress() {
    imgPreview_->hide();
    imgPreview_->clear();
    imgPreview_->setToolTip(QString());
    progressBar_->SetProgress(0);
}

// The widths are fitted after the rows are set, since they are measured from them. With no archive
// open the model gets a null pointer.
void MainWindow::ShowListing(const Listing& listing) {
    model_->SetRows(listing, archive_ ? &*archive_ : nullptr);
    FitColumns();
}

// A column outside the recorded range counts as not sized by the user.
bool MainWindow::ColumnSizedByUser(int column) const {
    return column >= 0 && column < static_cast<int>(userColumns_.size()) && userColumns_[column];
}

void MainWindow::FitColumns() {
    QHeaderView* header = lstContent_->header();
    const int last = EntryListModel::ColumnCount - 1;
    // What each column needs: its header and the rows the view shows, which
    // are the only ones it asks the model for. A number column also needs its
    // widest number, which sorting or scrolling may bring into view later.
    std::vector<int> want(EntryListModel::ColumnCount, 0);
    // QTreeView declares sizeHintForColumn protected while its base class has it public. The cast
    // makes the call possible, and being virtual it still runs the tree's own version.
    for (int c = 0; c < EntryListModel::ColumnCount; ++c)
        want[c] = std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView*>(lstContent_)->sizeHintForColumn(c));
    for (int c : {EntryListModel::Size, EntryListModel::Offset})
        if (const int row = model_->WidestNumberRow(c); row >= 0)
            want[c] = std::max(want[c], lstContent_->sizeHintForIndex(model_->index(row, c)).width());
    // The viewport can have no width before the view has been laid out; the width of the whole
    // widget then stands in for it.
    int room = lstContent_->viewport()->width();
    if (room <= 0) room = lstContent_->width();
    // The numbers first, whole; the name then takes what the description
    // (which stretches into whatever is left) can spare.
    int used = 0;
    // The name column and the last one are left out. A width the user chose is not changed, but it
    // still counts towards the space used.
    for (int c = 1; c < last; ++c) {
        if (lstContent_->isColumnHidden(c)) continue;
        if (!ColumnSizedByUser(c)) lstContent_->setColumnWidth(c, want[c]);
        used += lstContent_->columnWidth(c);
    }
    if (!ColumnSizedByUser(0) && !lstContent_->isColumnHidden(0)) {
        // The description keeps what it wants, up to twice its header's width. With room 800, used
        // 200, a wanted 300 and a header of 60, it keeps 120 and spare is 480. A name wanting 600
        // gets 480, one wanting 250 gets 250, and none gets less than its own header needs.
        const int spare = room - used - std::min(want[last], header->sectionSizeHint(last) * 2);
        lstContent_->setColumnWidth(0, std::max(header->sectionSizeHint(0), std::min(want[0], spare)));
    }
}

// Only watches: the event is passed on in every case. The filter runs before the header handles
// the release, so the flag is cleared from the event loop, and a resize reported during that
// handling still counts as the user's. A double click counts as a press because it can resize a
// column too.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstContent_->header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            headerPressed_ = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { headerPressed_ = false; });
    }
    return QMainWindow::eventFilter(watched, event);
}

std::string MainWindow::GetSelectedFolderKey() const {
    const QTreeWidgetItem* item = lstIndex_->currentItem();
    if (!item || !archive_) return {};
    const auto number = item->data(0, kFolderNumberRole).toULongLong();
    // The root (0) has no key, and neither does a number beyond the folder list. The empty string
    // also stands for no selection and for no archive.
    if (number == 0 || number > archive_->folders.size()) return {};
    return drivers::FolderKey(*archive_, static_cast<std::size_t>(number - 1));
}

// Returns entry indexes in the order shown, as Qt promises no order for selected rows: picking row
// 7 and then row 2 gives the entry at 2 first. The model translates each row, because sorting
// moves entries to other rows.
std::vector<std::size_t> MainWindow::SelectedEntryIndexes() const {
    std::vector<std::size_t> indexes;
    if (!lstContent_->selectionModel()) return indexes;
    QModelIndexList rows = lstContent_->selectionModel()->selectedRows(EntryListModel::Name);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& r : rows) indexes.push_back(model_->EntryIndexAt(r.row()));
    return indexes;
}

void MainWindow::SetCurrentRow(int row) {
    QItemSelectionModel* selection = lstContent_->selectionModel();
    if (!selection) return;
    // A row outside the list, which in an empty list means any row, clears the selection and sends
    // no rowChosen.
    if (row < 0 || row >= model_->rowCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = model_->index(row, EntryListModel::Name);
    // Rows selects the full width, which SelectedEntryIndexes depends on: selectedRows reports
    // only rows selected in every column.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ContentView()->scrollTo(index);
    // The keys go to the list, also when the window gets them back only once
    // a dialog over it has closed.
    ContentView()->setFocus(Qt::OtherFocusReason);
    // Said whether or not the current index moved: after a reload the row
    // may keep its number while what it shows, and so the commands, changed.
    emit rowChosen(row);
}


void MainWindow::LockInterface() {
    if (lockDepth_++ > 0) return;
    // The states are remembered once, by the outermost lock, so that nested
    // work cannot overwrite them with the locked ones.
    lockedMenuStates_.clear();
    for (const char* name : {"Menu_Fichier", "Menu_Aide", "Menu_Edition", "Menu_Options"}) {
        QAction* a = Action(name);
        // A missing action is recorded as well, so that the positions match when UnlockInterface
        // walks the same names.
        lockedMenuStates_.push_back(a && a->isEnabled());
        if (a) a->setEnabled(false);
    }
    lockedListState_ = lstContent_->isEnabled();
    lockedTreeState_ = lstIndex_->isEnabled();
    lstContent_->setEnabled(false);
    lstIcons_->setEnabled(false);
    lstIndex_->setEnabled(false);
    lockedToolbarStates_.clear();
    // States are remembered by position with separators skipped, so no toolbar action may be
    // added, removed or moved before the unlock.
    for (QAction* a : toolbar_->actions()) {
        if (a->isSeparator()) continue;
        lockedToolbarStates_.push_back(a->isEnabled());
        a->setEnabled(false);
    }
}

// Only the outermost unlock restores: after two locks the first call brings the depth from 2 to 1
// and returns, and the second restores. A call without a lock does nothing. States set in between
// are replaced by the remembered ones.
void MainWindow::UnlockInterface() {
    if (lockDepth_ == 0) return;
    if (--lockDepth_ > 0) return;
    std::size_t i = 0;
    for (const char* name : {"Menu_Fichier", "Menu_Aide", "Menu_Edition", "Menu_Options"}) {
        if (QAction* a = Action(name)) a->setEnabled(i < lockedMenuStates_.size() ? lockedMenuStates_[i] : true);
        ++i;
    }
    lstContent_->setEnabled(lockedListState_);
    // The icon view has no state of its own remembered; it follows the table's.
    lstIcons_->setEnabled(lockedListState_);
    lstIndex_->setEnabled(lockedTreeState_);
    i = 0;
    for (QAction* a : toolbar_->actions()) {
        if (a->isSeparator()) continue;
        if (i < lockedToolbarStates_.size()) a->setEnabled(lockedToolbarStates_[i]);
        ++i;
    }
}

}  // namespace cvc::browser

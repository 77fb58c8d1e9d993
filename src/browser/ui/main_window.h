#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "browser/listing.h"
#include "browser/open_archive.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/ui/progress_bar.h"

class QAbstractItemView;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvc::foundation {
class QtPrompter;
class QtProgress;
}  // namespace cvc::foundation

namespace cvc::browser {

class EntryCellDelegate;
class EntryListModel;

// What the command line asked for: "/lng" is a switch; "/?", "/H", "-h" and
// "--help" ask for the usage; any other argument is the archive to open once
// start-up is over.
struct CommandLine {
    bool forceLanguageChooser = false;
    QString archivePath;
    bool usage = false;
};
CommandLine ParseCommandLine(const QStringList& arguments);  // arguments without the program
// The text printed for a usage request.
std::string ProgramUsage();

using foundation::ProgressBar;

// The working window: menus, toolbar, folder tree, entry list, preview frame,
// progress bar and status bar. Other features attach their handlers to its
// widgets and actions through MainFeature installers; start-up and shut-down
// run the ordered steps of main_start_up.h.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* Instance();  // the one main window, or null

    // Runs the start-up steps in order; false when one of them ends the program.
    bool StartUp(const CommandLine& commandLine = {});
    bool IsLoading() const { return loading_; }
    bool Started() const { return started_; }  // the start-up ran to its end
    // Opens `path` through openHandler once, shortly after start-up.
    void OpenWhenStarted(const QString& path);

    const OpenArchive* Archive() const;
    // Publishes an opened archive: tree, panels, caption, archive commands. The
    // list stays as it is (the caller lists the root folder).
    void ApplyArchive(OpenArchive archive);
    void CloseArchive();
    void ShowListing(const Listing& listing);
    std::string GetSelectedFolderKey() const;
    std::vector<std::size_t> SelectedEntryIndexes() const;
    // Makes `row` the entry list's current row, selected alone, scrolled
    // into view and given the keyboard focus, so that the list's keys act on
    // it at once, and then acts as a click on it (rowChosen): the commands
    // and the preview follow it. -1 leaves no current row and nothing
    // selected.
    void SetCurrentRow(int row);

    foundation::Prompter& Prompter();
    foundation::Progress& Progress();
    // Tests answer the window's questions with a scripted prompter.
    void OverridePrompter(foundation::Prompter* prompter);

    void LockInterface();
    void UnlockInterface();
    bool IsLocked() const { return lockDepth_ > 0; }

    void SetPanel(const QString& key, const QString& text);
    QString Panel(const QString& key) const;
    void SetProgress(double percent);

    QAction* Action(const QString& objectName) const;
    QMenu* Menu(const QString& objectName) const;
    // Runs `handler` whenever the menu item, context-menu item or toolbar
    // button of that object name is triggered. A name that no action carries
    // connects nothing and is listed by UnknownActionNames.
    void OnTriggered(const QString& objectName, std::function<void()> handler);
    QStringList UnknownActionNames() const { return unknownActionNames_; }
    QToolBar* Toolbar() const { return toolbar_; }
    QTreeWidget* IndexTree() const { return lstIndex_; }
    QTreeView* ContentList() const { return lstContent_; }
    // The entry list's other face: the icon and list modes show the same rows,
    // with the same selection and current item, in this view.
    QListView* IconList() const { return lstIcons_; }
    QAbstractItemView* ContentView() const;  // the face shown now
    QList<QAbstractItemView*> ContentViews() const;
    // The view modes of the buttons "list1" to "list4": large icons in a
    // wrapping grid, small icons flowing left to right, a list flowing top to
    // bottom in columns, and the report with its four columns.
    enum ListMode { LargeIcons = 0, SmallIcons = 1, ListColumns = 2, Report = 3 };
    void SetListMode(int mode);
    // The report's columns as wide as what they show (header and the rows in
    // view), within the list's width; a column the user has sized keeps the
    // user's width.
    void FitColumns();
    // The report's column widths (twips) before anything is listed.
    static constexpr int kColumnTwips[4] = {1800, 1275, 1050, 2100};
    bool ColumnSizedByUser(int column) const;
    int CurrentListMode() const { return listMode_; }
    EntryListModel* ContentModel() const { return model_; }
    QWidget* PreviewFrame() const { return frmPreview_; }
    QLabel* PreviewImage() const { return imgPreview_; }
    // Where the preview's menu was last asked for, in the frame's coordinates:
    // the palette chooser opens there.
    QPoint PreviewClickPoint() const { return previewClick_; }
    void SetPreviewClickPoint(const QPoint& inFrame) { previewClick_ = inFrame; }
    ProgressBar* ProgressWidget() const { return progressBar_; }

    // The preview frame under the tree and the two splitter positions (twips:
    // x the tree's width, y the tree's bottom edge in the window).
    bool PreviewEnabled() const { return previewEnabled_; }
    void SetPreviewEnabled(bool enabled);
    void ArrangeMain(int x, int y);
    void Rearrange();  // ArrangeMain at the splitter positions last set or dragged
    int SplitterX() const;
    int SplitterY() const;

    void AppendToDel(const QString& path);
    QStringList ToDel() const { return toDel_; }
    QStringList TakeToDel();  // the list, which is left empty

    // The entry list's background picture ("back.jpg" of the data folders, else
    // our own, with the Christmas one on 25 December) or none.
    void SetListBackground();
    void ClearListBackground();

    // Runs the shut-down steps in order (also on File > Quit), once.
    void ShutDown();

    // Layout kept between runs: size, place, state, splitters and column
    // widths (main_layout.cpp).
    void RestoreLayout();
    void SaveLayout();
    // Menu_Fichier_Creer follows the setting that switches creation on.
    void ApplyCreateSetting();

    std::function<void(const QString& path)> openHandler;
    void RetranslateUi();
    QString BaseCaption() const;

signals:
    void archiveClosed();
    void archiveApplied();
    // A row made current by SetCurrentRow, to be handled as the user's click.
    void rowChosen(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildCentralArea();
    void BuildStatusBar();
    void ApplySavedPosition();
    bool CreationEnabled() const;
    void ArchiveCommandsEnabled(bool enabled);
    void ClearPreviewAndProgress();
    // The size that shows the tree and the list's columns whole, used where
    // no size is stored.
    QSize FirstSize() const;

    QToolBar* toolbar_ = nullptr;
    QTreeWidget* lstIndex_ = nullptr;
    QTreeView* lstContent_ = nullptr;
    QListView* lstIcons_ = nullptr;
    EntryCellDelegate* cells_ = nullptr;
    QStackedWidget* listFaces_ = nullptr;
    int listMode_ = Report;
    EntryListModel* model_ = nullptr;
    QSplitter* moveBar_ = nullptr;   // between tree and list
    QSplitter* moveBarV_ = nullptr;  // between tree and preview frame
    QWidget* frmPreview_ = nullptr;
    QLabel* imgPreview_ = nullptr;
    ProgressBar* progressBar_ = nullptr;
    QTimer* timerCommand_ = nullptr;
    QTimer* timerPos_ = nullptr;

    std::unique_ptr<foundation::QtPrompter> prompter_;
    std::unique_ptr<foundation::QtProgress> progress_;
    foundation::Prompter* prompterOverride_ = nullptr;

    std::optional<OpenArchive> archive_;
    bool loading_ = false;
    bool previewEnabled_ = true;
    QPoint previewClick_;
    bool started_ = false;
    bool shutDownDone_ = false;
    bool shownOnce_ = false;
    int lockDepth_ = 0;
    std::vector<bool> lockedToolbarStates_;
    std::vector<bool> lockedMenuStates_;
    bool lockedListState_ = true;
    bool lockedTreeState_ = true;
    int rememberedX_ = 0;  // twips
    int rememberedY_ = 0;
    QStringList toDel_;
    QString pendingArchive_;
    QStringList unknownActionNames_;
    std::vector<bool> userColumns_ = std::vector<bool>(4, false);
    bool headerPressed_ = false;  // a header drag is the user's sizing
};

// The settings store's failures in message boxes, in the user's language:
// a failure waits for the event loop rather than open a box in the middle of
// a handler, and one met before the main window's start-up is over waits
// for its end, once the language is settled (the language is itself a
// setting, read during the start-up).
void ShowSettingsFailuresInBoxes();

// Feature installers: a window's ui folder registers a function run once per
// MainWindow after its widgets exist (before start-up), which hooks its menu
// item with OnTriggered:
//     CVC_MAIN_FEATURE(OptionsMenu) { w.OnTriggered("Menu_Options_Generales", [&w] { ShowOptions(w); }); }
using MainFeature = void (*)(MainWindow&);
struct MainFeatureRegistrar {
    explicit MainFeatureRegistrar(MainFeature feature);
};
const std::vector<MainFeature>& MainFeatures();

#define CVC_MAIN_FEATURE(NAME)                                                       \
    static void NAME(::cvc::browser::MainWindow&);                                   \
    static const ::cvc::browser::MainFeatureRegistrar NAME##_registrar(NAME);        \
    static void NAME(::cvc::browser::MainWindow& w)

}  // namespace cvc::browser

/*
 * Opens, lists, refreshes and closes archives for the main window, and ties those commands to its
 * menus, toolbar and status bar. An open ends in OpenArchivePath, which takes an outcome from
 * OpenHub, publishes the archive through ApplyArchive and then fills the list from the driver's
 * own rows or through ListEntries. The dialog and the command line get there by way of
 * OpenAndRemember, which also records the file as recent; a recent slot calls OpenArchivePath
 * directly. The window owns the open archive, so handlers ask it again on each call instead of
 * keeping a pointer.
 */
#include "browser/ui/open_commands.h"

#include <exception>
#include <filesystem>

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QStatusBar>
#include <QTreeView>

#include "browser/dispatch.h"
#include "browser/open_filters.h"
#include "browser/recent_files.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/infos_window.h"
#include "browser/ui/main_window.h"
#include "drivers/driver.h"
#include "foundation/ui/progress_bar.h"
#include "browser/ui/search_window.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::browser {

namespace {

using foundation::QText;


void CloseCommand(MainWindow& w) { w.CloseArchive(); }

void ShowInfosOf(MainWindow& w) {
    if (const OpenArchive* archive = w.Archive()) ShowInfos(*archive, &w);
}

// A click on the status bar shows the information window while an archive is open.
class StatusClick : public QObject {
public:
    // The window is the parent and so deletes the filter; the installer keeps no pointer to it.
    StatusClick(MainWindow& w) : QObject(&w), w_(w) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const OpenArchive* archive = w_.Archive();
            // An archive without a path ignores the click, though the menu item still shows its
            // information.
            if (archive && !archive->ArchivePath.empty()) ShowInfosOf(w_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MainWindow& w_;
};

// A disabled action ignores trigger(), so a button routed through here obeys the menu item's
// enabled state.
void Trigger(MainWindow& w, const char* action) {
    if (QAction* a = w.Action(QString::fromLatin1(action))) a->trigger();
}

// The list and the panels that speak of it.
void ShowWithPanels(MainWindow& w, const Listing& listing) {
    w.ShowListing(listing);
    w.SetPanel("nb", QText(CountPanelText(static_cast<std::int64_t>(listing.rows.size()))));
    w.SetPanel("taille", QText(BytesPanelText(listing.totalBytes)));
}

}  // namespace

// With nothing open, a shared empty archive stands in, so ShowDirectory still has one to read and
// the list and both panels are still updated.
Listing ListEntries(MainWindow& w, const ListRequest& request) {
    static const OpenArchive kNothingOpen;
    const OpenArchive* archive = w.Archive();
    Listing listing = ShowDirectory(archive ? *archive : kNothingOpen, request, &w.Progress());
    ShowWithPanels(w, listing);
    return listing;
}

namespace {

// An unexpected failure inside a driver gets the generic error box; Retry runs
// the whole dispatch again from the closed state.
DispatchOutcome GuardedOpenHub(MainWindow& w, const std::string& path) {
    // One context serves the first try and its retries.
    DispatchContext context{&w.Progress(), &w.Prompter(), {}};
    for (;;) {
        try {
            return OpenHub(path, ExtensionOf(path), context);
        } catch (const std::exception& e) {
            foundation::Message message;
            message.key = "ERR001";
            message.icon = foundation::Icon::Warning;
            message.detail = "\r\n\r\nMain:OpenHub-";
            message.reason = e.what();
            // Any answer but Retry gives an empty outcome, so OpenArchivePath publishes no
            // archive.
            if (w.Prompter().Ask(message, foundation::Buttons::AbortRetryIgnore) != foundation::Answer::Retry)
                return {};
        }
    }
}

// Built on first use, so SetScannerHandOff may be called even while other statics are being
// initialised.
ScannerHandOff& HandOff() {
    static ScannerHandOff handOff;
    return handOff;
}

}  // namespace

void SetScannerHandOff(ScannerHandOff handOff) { HandOff() = std::move(handOff); }

void OpenArchivePath(MainWindow& w, const std::string& path) {
    DispatchOutcome outcome = GuardedOpenHub(w, path);
    if (outcome.archive) {
        // Both flags are read before the move below, which hands the archive's contents to the
        // window.
        const bool listsItself = outcome.archive->listsItself;
        const bool driverRows = outcome.archive->driverRows.has_value();
        w.ApplyArchive(std::move(*outcome.archive));
        // Rows supplied by the driver replace the root listing, and this path also returns before
        // the scanner hand-off.
        if (driverRows) {
            ShowWithPanels(w, DriverListing(*w.Archive()));
            return;
        }
        // A separator already chosen by the dispatch wins; the backslash is only the fallback.
        if (listsItself && !outcome.rootListing) outcome.rootListing = '\\';
    }
    // This can run without an archive in the outcome; ListEntries then works on whatever the
    // window holds.
    if (outcome.rootListing) {
        ListRequest root;
        root.separator = *outcome.rootListing;
        ListEntries(w, root);
    }
    if (outcome.scanner && HandOff()) HandOff()(w, path);
}

void ApplyRecentMenu(MainWindow& w) {
    RecentMenu menu = UpdateRecentMenu();
    // Slots count from 1 and captions from 0: with two captions, item 2 takes captions[1] and is
    // shown, while item 3 is hidden and keeps its old text.
    for (std::size_t i = 1; i <= kRecentSlots; ++i) {
        QAction* item = w.Action(QStringLiteral("Menu_Fichier_Recent%1").arg(i));
        if (!item) continue;
        if (i <= menu.captions.size()) item->setText(QText(menu.captions[i - 1]));
        item->setVisible(i <= menu.captions.size());
    }
    if (QAction* separator = w.Action(QStringLiteral("Menu_Fichier_Rien2"))) separator->setVisible(menu.separatorVisible);
}

// Only a file that opened as an archive takes a place among the recent ones.
void OpenAndRemember(MainWindow& w, const std::string& path) {
    OpenArchivePath(w, path);
    if (!w.Archive()) return;
    RememberOpenedFile(path);
    ApplyRecentMenu(w);
}

void OpenCommand(MainWindow& w) {
    // With the error code, an unreadable working folder gives an empty path instead of an
    // exception.
    std::error_code ec;
    const std::string currentFolder = std::filesystem::current_path(ec).string();
    std::string initial = currentFolder;
    if (foundation::settings::LastDir.On()) initial = foundation::settings::LastOpenFile.Text(currentFolder);

    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("M1S1OP");
    request.startFolder = initial;
    request.filters = OpenDialogFilters();
    auto chosen = w.Prompter().OpenFile(request);
    if (!chosen) return;  // a cancel leaves the open archive open

    // Closing first means that a failed open leaves no earlier archive for OpenAndRemember to
    // mistake for the new one.
    CloseCommand(w);
    const std::string path = TrimBlanks(chosen->string());
    // Written before the open, so the path is kept even if opening fails.
    foundation::settings::LastOpenFile.Write(path);
    OpenAndRemember(w, path);
}

void RecentCommand(MainWindow& w, std::size_t slot) {
    CloseCommand(w);
    const std::string path = ReopenRecent(slot);
    // Done before the open, so the menu is updated whether or not the file can be opened.
    if (slot >= 2) ApplyRecentMenu(w);
    OpenArchivePath(w, path);
}

void CommandLineOpen(MainWindow& w, const QString& commandLine) {
    std::string path = TrimBlanks(commandLine.toStdString());
    std::error_code ec;
    // The recent files and the title keep a path that still names the file
    // once the working folder has changed.
    if (!path.empty() && std::filesystem::path(path).is_relative()) {
        // Normalising works on the text alone: "sub/../a.zip" given in /work becomes /work/a.zip.
        // On an error the path stays relative.
        auto absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute.lexically_normal().string();
    }
    // A folder, a missing file or one out of reach: the box names what was given.
    if (auto refusal = PathRefusal(path)) {
        w.Prompter().Show(*refusal);
        return;
    }
    OpenAndRemember(w, path);
}

void RefreshListing(MainWindow& w) {
    if (const OpenArchive* archive = w.Archive()) {
        const std::string key = w.GetSelectedFolderKey();
        ListRequest request;
        request.folder = key;
        request.separator = NodeSeparator(*archive);
        if (!key.empty()) {
            // A key that matches no folder leaves firstIndex at its default.
            if (const auto folder = drivers::FindFolder(*archive, key)) request.firstIndex = archive->folders[*folder].Tag;
        }
        ListEntries(w, request);
    } else {
        // The default request brings the list and panels into line with the closed state.
        ListEntries(w, ListRequest{});
    }
    if (QAction* a = w.Action(QStringLiteral("refresh"))) a->setEnabled(true);
    // An empty list only switches these commands off; nothing here switches them back on.
    if (w.ContentModel()->rowCount() == 0)
        for (const char* name : {"edit", "extract", "convert"})
            if (QAction* a = w.Action(QString::fromLatin1(name))) a->setEnabled(false);
}

void ToolbarButtonClick(MainWindow& w, const QString& key) {
    if (key == "ouvrir") return OpenCommand(w);
    if (key == "fermer") return CloseCommand(w);
    if (key == "options") return Trigger(w, "Menu_Options_Generales");
    if (key == "refresh") return RefreshListing(w);
    if (key.startsWith(QLatin1String("list")) && key.size() == 5) {
        // "list3" gives 3 - 1 = 2, the ListColumns mode. A non-digit gives -1 - 1 = -2 and is
        // refused below, as are "list0" and "list5".
        const int mode = key.at(4).digitValue() - 1;
        if (mode < 0 || mode > 3) return;
        // setChecked does not emit triggered, so this cannot call the handler again.
        if (QAction* a = w.Action(key)) a->setChecked(true);
        w.SetListMode(mode);
    }
    // "stop" is the main window's own, "extract", "edit" and "voir" belong to
    // the entry commands; "convert" and other keys do nothing.
}

CVC_MAIN_FEATURE(InstallOpenCommands) {
    w.OnTriggered("Menu_Fichier_Ouvrir", [&w] { OpenCommand(w); });
    w.OnTriggered("Menu_Fichier_Fermer", [&w] { CloseCommand(w); });
    // The slot is captured by value because the loop variable is gone by the time the handler
    // runs; the same holds for the key below.
    for (std::size_t slot = 1; slot <= kRecentSlots; ++slot)
        w.OnTriggered(QStringLiteral("Menu_Fichier_Recent%1").arg(slot), [&w, slot] { RecentCommand(w, slot); });
    for (const char* key : {"ouvrir", "fermer", "options", "refresh", "list1", "list2", "list3", "list4"}) {
        const QString k = QString::fromLatin1(key);
        w.OnTriggered(k, [&w, k] { ToolbarButtonClick(w, k); });
    }
    w.OnTriggered("Menu_Search", [&w] { ShowRechercher(w); });
    w.OnTriggered("Pop_Infos_Infos", [&w] { ShowInfosOf(w); });
    w.OnTriggered("Pop_Preview_Hide", [&w] {
        // The setting is stored as well as applied, so the choice outlasts this window.
        foundation::settings::PreviewEnable.WriteFlag(false);
        w.SetPreviewEnabled(false);
    });
    QObject::connect(w.ProgressWidget(), &ProgressBar::clicked, &w, [&w] { w.SetProgress(100); });
    w.statusBar()->installEventFilter(new StatusClick(w));
    // OpenWhenStarted reaches CommandLineOpen through this handler.
    w.openHandler = [&w](const QString& path) { CommandLineOpen(w, path); };
    ApplyRecentMenu(w);
}

}  // namespace cvc::browser

// The main window's start-up and shut-down: the step lists and the window's
// own steps.
#include "browser/ui/main_start_up.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QTime>

#include "browser/ui/main_window.h"
#include "drivers/format_table.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_translations.h"

namespace cvc::browser {

namespace {

namespace settings = foundation::settings;

// The list is a static inside the function, so it is built on first use. Registrars are static
// objects in several source files, whose initialisation order the language leaves open, and each
// of them must find a live list to push into. Every Step type gets a list of its own.
template <typename Step>
std::vector<PlacedStep<Step>>& Registered() {
    static std::vector<PlacedStep<Step>> steps;
    return steps;
}

// Sorts a copy, so the registered list stays as it was. Registration order depends on which source
// file is initialised first; place and then name give the same order on every run. A step placed
// at kStartLanguage - 50, that is 550, runs after kStartArrange (500) and before kStartLanguage
// (600).
template <typename Step>
std::vector<PlacedStep<Step>> InOrder() {
    std::vector<PlacedStep<Step>> steps = Registered<Step>();
    std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
        return a.place != b.place ? a.place < b.place : a.name < b.name;
    });
    return steps;
}

}  // namespace

// PlacedStep keeps the name as a view, not a copy, so its characters must live as long as the
// program. The macros pass a string literal, which does.
StartUpRegistrar::StartUpRegistrar(int place, std::string_view name, StartUpStep step) {
    Registered<StartUpStep>().push_back({place, name, step});
}

ShutDownRegistrar::ShutDownRegistrar(int place, std::string_view name, ShutDownStep step) {
    Registered<ShutDownStep>().push_back({place, name, step});
}

std::vector<PlacedStep<StartUpStep>> StartUpSteps() { return InOrder<StartUpStep>(); }
std::vector<PlacedStep<ShutDownStep>> ShutDownSteps() { return InOrder<ShutDownStep>(); }

CVC_START_UP_STEP(kStartRecordRun, RecordRun) {
    settings::Version.Write(foundation::GetFullVersion());
    settings::LastTimeExec.Write(
        QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat).trimmed().toStdString());
    settings::LastDateExec.Write(
        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).trimmed().toStdString());
    return true;
}

CVC_START_UP_STEP(kStartListBackground, ListBackground) {
    if (!settings::NoSkin.On()) w.SetListBackground();
    return true;
}

CVC_START_UP_STEP(kStartRestoreLayout, RestoreLayout) {
    w.RestoreLayout();
    return true;
}

// Writes the class key again for each extension whose own setting is exactly "1"; any other text
// leaves that extension alone. An extension spelled "ABC" would be written under ".abc".
CVC_START_UP_STEP(kStartRepairAssociations, RepairAssociations) {
    if (settings::AssVerif.Number() != 1) return true;
    for (std::string_view ext : drivers::AssociatedExtensions()) {
        if (settings::AssociationOf(ext).Text() != "1") continue;
        std::string lower(ext);
        // std::tolower is undefined for negative values, which a plain char can hold, hence the
        // cast to unsigned char first.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        foundation::WriteClassesKey("." + lower, "", "CvCrate4");
    }
    return true;
}

// Must stay behind the layout step: the window is arranged from the sizes restored there.
CVC_START_UP_STEP(kStartArrange, ArrangeAndCaption) {
    w.Rearrange();
    w.setWindowTitle(w.BaseCaption());
    return true;
}

// Ends the program only when the user cancels the key base box. Every other path, with or without
// a language file, reaches the RetranslateUi call at the end.
CVC_START_UP_STEP(kStartLanguage, SettleLanguage) {
    using foundation::Answer;
    using foundation::Buttons;
    using foundation::Icon;
    // With an error code the call does not throw. The code is not looked at, so start-up goes on
    // when the folder cannot be made.
    std::error_code ec;
    std::filesystem::create_directories(foundation::UserDataDir(), ec);

    // A working copy: the fallback below sets it to "*", which also makes the language file block
    // further down skip itself.
    std::string language = settings::Language.Text();
    // The boxes of this step are written in English whatever the language:
    // their buttons are too.
    foundation::ApplyQtTranslations(QStringLiteral("en"));
    const std::string errorTitle = "Corvid Cratemax v" + foundation::GetVersion() + " - Error";
    const std::string reinstall =
        "\r\nPlease reinstall Corvid Cratemax.\r\n\r\nMulti-lingual support impossible without this file.. If you "
        "continue the program will switch back to French.";
    // The built-in texts need no key base: only a chosen language file is
    // checked against it.
    const bool fileLanguage = !language.empty() && language != "*";
    const auto keyBase = foundation::FindDataFile("common.lkb");
    // The order matters: the file is loaded only when it was found, and the keys are counted only
    // after a load that succeeded. This runs for the built-in texts too, but only a chosen
    // language file turns a failure into a question.
    const bool keyBaseRead = keyBase && foundation::LoadLanguageKeyBase(*keyBase).ok() && foundation::KeyBaseCount() > 0;
    if (fileLanguage && !keyBaseRead) {
        foundation::Message box;
        box.icon = Icon::Critical;
        box.title = errorTitle;
        box.text = keyBase ? "Important file for multi-language support have errors (DATA/common.lkb)." + reinstall
                           : "Important file not found (DATA/common.lkb)." + reinstall;
        // Returning false makes MainWindow::StartUp stop at this step. Any other answer goes on
        // with "*", which is also stored so that the next start does not ask again.
        if (w.Prompter().Ask(box, Buttons::OkCancel) == Answer::Cancel) return false;
        language = "*";
        settings::Language.Write("*");
    }

    if (!language.empty() && language != "*") {
        if (const auto file = foundation::FindDataFile(language)) {
            const int status = foundation::CheckLanguageFile(*file);
            const std::string cvlfTitle = foundation::ProductCaption() + " - CVLF Error";
            // Only a status from 1 to 9 asks the user. With 0 or 10, for example, the file is
            // loaded without a question, provided no language texts are loaded yet.
            if (status >= 1 && status <= 9) {
                std::string name, author, url;
                foundation::GetLanguageInfo(*file, name, author, url);
                if (url.empty()) url = "--No homepage defined--";
                foundation::Message c;
                c.icon = Icon::Warning;
                c.title = cvlfTitle;
                c.text = "The selected language file (" + language +
                         ") was not made for this version of Corvid Cratemax.\r\nYou should update this file, or you "
                         "may lack some translations.\r\n(Strings untranslated will be displayed as "
                         "--Undefined--).\r\n\r\nInternet URL where to find the latest version of the file:\r\n" +
                         url + "\r\n\r\nDo you want to continue with this language file ?\r\n(If not the program will "
                               "run in french)";
                // The closing box is prepared before the question, and the answer then picks its
                // text. After Yes the window is retranslated first, so the box appears over the
                // new texts.
                foundation::Message after;
                after.icon = Icon::Information;
                after.title = cvlfTitle;
                if (w.Prompter().Ask(c, Buttons::YesNo) == Answer::Yes) {
                    // Texts that are already loaded are kept; the file is read only when there are
                    // none.
                    if (foundation::LanguageCount() == 0) foundation::LoadLanguageFile(*file);
                    w.RetranslateUi();
                    after.text = "The program will switch back to french when going to options.";
                } else {
                    after.text = "You can change the language in the Options / Generales menu.";
                }
                w.Prompter().Ask(after, Buttons::Ok);
            } else if (foundation::LanguageCount() == 0) {
                foundation::LoadLanguageFile(*file);
            }
        }
    }
    w.RetranslateUi();
    return true;
}

CVC_START_UP_STEP(kStartCreateMenu, CreateMenu) {
    w.ApplyCreateSetting();
    return true;
}

CVC_START_UP_STEP(kStartCommandLine, CommandLineArchive) {
    // This only stores the path and starts a timer. The opening itself waits for an event loop to
    // deliver the timeout.
    if (!commandLine.archivePath.isEmpty()) w.OpenWhenStarted(commandLine.archivePath);
    return true;
}

// The first of the window's own shut-down steps, so the archive is let go before the temporary
// files are deleted.
CVC_SHUT_DOWN_STEP(kShutCloseArchive, CloseArchive) { w.CloseArchive(); }

CVC_SHUT_DOWN_STEP(kShutSaveLayout, SaveLayout) { w.SaveLayout(); }

// Deletes the files collected through AppendToDel, then the temporary folder, and reports all
// failures together in one box. TakeToDel empties the list, so no path is tried twice.
CVC_SHUT_DOWN_STEP(kShutDeleteTemporaryFiles, DeleteTemporaryFiles) {
    bool failed = false;
    for (const QString& path : w.TakeToDel()) {
        std::error_code ec;
        const std::filesystem::path p(path.toStdString());
        // symlink_status looks at a link itself, so a link whose target is gone still counts as
        // present and is removed. A path that no longer exists is skipped and is not a failure.
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) continue;
        if (!std::filesystem::remove(p, ec) || ec) failed = true;
    }
    // Fetched before the folder is removed, because the message below names it.
    const std::string folder = foundation::GetTempDir();
    if (!foundation::RemoveTempDir()) failed = true;
    if (failed) {
        foundation::Message box;
        box.key = "ERR801";
        box.icon = foundation::Icon::Warning;
        box.detail = "\r\n\r\n" + folder;
        w.Prompter().Ask(box, foundation::Buttons::Ok);
    }
}

// The other windows go in a fixed order, then whatever is left.
CVC_SHUT_DOWN_STEP(kShutCloseWindows, CloseWindows) {
    const char* const order[] = {"About",    "Ajouter", "Creer",   "DirChoice", "GestionPAL", "Siftrake",
                                 "Infos",    "License", "Options", "Rechercher", "Splash"};
    for (const char* name : order) {
        // The widget list is asked for again for each name, since closing one window may have
        // destroyed others.
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != &w && other->objectName() == QLatin1String(name)) other->close();
    }
    // Catches the visible windows that are not named above. The main window is left out because
    // these steps run from its own closeEvent.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &w && other->isVisible()) other->close();
}

}  // namespace cvc::browser

// The "?" menu: the version check (owned by the main window) and About.
#include "browser/ui/main_window.h"
#include "settings_ui/ui/about_window.h"
#include "settings_ui/ui/check_version_window.h"

namespace cvc::settings_ui {

CVC_MAIN_FEATURE(InstallHelpMenu) {
    w.OnTriggered("Menu_Aide_CheckVersion", [&w] { ShowCheckVersion(&w); });
    w.OnTriggered("Menu_Aide_About", [] { ShowAbout(nullptr); });
}

}  // namespace cvc::settings_ui

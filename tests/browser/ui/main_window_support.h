// Helpers shared by the main window's tests: fresh settings, the window's command states, a sample archive.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include <QAction>
#include <QString>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"

namespace cvc::browser::main_window_support {

using foundation::ReadUserKey;
using foundation::SettingsPath;
using foundation::WriteUserKey;

inline std::string Windows() { return SettingsPath("\\Windows"); }
inline std::string Options() { return SettingsPath("\\Options"); }

// The error code overload keeps remove_all from throwing; the result goes unread, as a folder that
// is not there already counts as fresh.
inline void FreshSettings() {
    std::error_code ec;
    std::filesystem::remove_all(foundation::SettingsFolder(), ec);
    foundation::ClearLanguageTables();
}

// Every command state of the window, by object name.
inline std::map<QString, std::pair<bool, bool>> CommandStates(const MainWindow& w) {
    std::map<QString, std::pair<bool, bool>> states;
    // The search goes through all descendants. Actions without a name are skipped, as they would
    // all share the one empty key.
    for (QAction* a : w.findChildren<QAction*>())
        if (!a->objectName().isEmpty()) states[a->objectName()] = {a->isEnabled(), a->isVisible()};
    return states;
}

// The entries lie end to end: 12 + 1000 = 1012 and 1012 + 20 = 1032. The panel figures are typed
// in, so a change to the entries must be carried over to them: 1000 + 20 + 300 = 1320.
inline OpenArchive SampleArchive() {
    OpenArchive a;
    a.ArchivePath = "/games/id1/pak0.pak";
    a.FormatTag = "PACK";
    a.rootText = "pak0.pak";
    a.rootIconKey = "quake";
    a.separator = '/';
    a.entries = {{"maps/e1m1.bsp", 1000, 12, 0, 0}, {"maps/e1m2.bsp", 20, 1012, 0, 0}, {"progs.dat", 300, 1032, 0, 0}};
    a.folders = {{"maps", 0}};
    a.panelCount = 3;
    a.panelBytes = 1320;
    a.editable = true;
    return a;
}

// Clearing on both sides keeps a test from seeing earlier settings and from leaving its own
// behind.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { FreshSettings(); }
    void TearDown() override { FreshSettings(); }
};

}  // namespace cvc::browser::main_window_support

/*
 * Checks that the main window's start-up and shut-down steps run in order of their place, and that
 * a step registered elsewhere can run between the window's own. The two steps registered here note
 * what they see in the shared gJoined, and the start-up one can also end the start. The test
 * compares the step names first, then takes a window through StartUp, an archive and ShutDown, and
 * finally cuts a start-up short. gJoined outlives each window, so it is reset before each run.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <gtest/gtest.h>

#include "browser/ui/main_start_up.h"
#include "browser/ui/main_window.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"

namespace cvc::browser {
namespace {

// Steps that join from another file, as the coming windows' steps do.
struct Joined {
    bool endStartUp = false;
    std::vector<std::string> seen;
};
Joined gJoined;

CVC_START_UP_STEP(kStartCreateMenu - 1, JoinedBeforeCreateMenu) {
    gJoined.seen.push_back("start: " + w.windowTitle().toStdString() + (commandLine.forceLanguageChooser ? " /lng" : ""));
    return !gJoined.endStartUp;
}

CVC_SHUT_DOWN_STEP(kShutSaveLayout + 1, JoinedAfterSaveLayout) {
    // Archive() is already null here because CloseArchive has an earlier place, hence the "closed"
    // expected below.
    gJoined.seen.push_back(std::string("shut: ") + (w.Archive() ? "open" : "closed"));
}

// The names of the steps, leaving out those that other windows add.
std::vector<std::string> Names(const auto& steps, const std::vector<std::string>& known) {
    // Keeps the order of the steps, not of the known names, so comparing the result with the known
    // list checks the order as well as the presence.
    std::vector<std::string> names;
    for (const auto& s : steps)
        if (std::find(known.begin(), known.end(), s.name) != known.end()) names.emplace_back(s.name);
    return names;
}

TEST(MainStartUp, StepsRunByPlaceAndAJoinedStepRunsBetweenTheWindowsOwn) {
    const std::vector<std::string> startUp{"RecordRun",          "ListBackground",    "RestoreLayout",
                                           "RepairAssociations", "ArrangeAndCaption", "SettleLanguage",
                                           "JoinedBeforeCreateMenu", "CreateMenu",    "CommandLineArchive"};
    EXPECT_EQ(Names(StartUpSteps(), startUp), startUp);
    const std::vector<std::string> shutDown{"CloseArchive", "SaveLayout", "JoinedAfterSaveLayout",
                                            "DeleteTemporaryFiles", "CloseWindows"};
    EXPECT_EQ(Names(ShutDownSteps(), shutDown), shutDown);

    testkit::ScopedSetting creation(foundation::settings::DisableCreate, "0");
    gJoined = {};
    {
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp(ParseCommandLine({"/lng"})));
        EXPECT_TRUE(w.Action("Menu_Fichier_Creer")->isEnabled());
        OpenArchive archive;
        archive.ArchivePath = "/games/pak0.pak";
        w.ApplyArchive(std::move(archive));
        w.ShutDown();
        // A second run of the steps would add another "shut: closed" to gJoined.seen.
        w.ShutDown();  // once only
    }
    EXPECT_EQ(gJoined.seen, (std::vector<std::string>{"start: Corvid Cratemax v4.22a /lng", "shut: closed"}));

    // A step that ends the program stops the start-up before the later steps.
    gJoined = {};
    gJoined.endStartUp = true;
    MainWindow w;
    EXPECT_FALSE(w.StartUp());
    EXPECT_FALSE(w.IsLoading());
    // Still disabled because CreateMenu comes after the step that returned false.
    EXPECT_FALSE(w.Action("Menu_Fichier_Creer")->isEnabled());
    gJoined = {};
}

}  // namespace
}  // namespace cvc::browser

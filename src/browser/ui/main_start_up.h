#pragma once
#include <string_view>
#include <vector>

namespace cvc::browser {

class MainWindow;
struct CommandLine;

// Start-up and shut-down run ordered lists of steps. A step that joins (the
// splash, the language chooser, a check at start) registers itself from its
// own file with a place between the window's own steps:
//     CVC_START_UP_STEP(kStartLanguage - 50, ShowSplash) { ...; return true; }
// A start-up step returns false to end the program at once.
using StartUpStep = bool (*)(MainWindow& w, const CommandLine& commandLine);
using ShutDownStep = void (*)(MainWindow& w);

// Places of the window's own start-up steps, in the order they run.
inline constexpr int kStartRecordRun = 100;            // StartUp\Version and the time and date of this start
inline constexpr int kStartListBackground = 200;       // unless Options\NoSkin
inline constexpr int kStartRestoreLayout = 300;        // columns, preview switch, size, place, splitters
inline constexpr int kStartRepairAssociations = 400;   // when Options\AssVerif is 1
inline constexpr int kStartArrange = 500;              // the splitters and the caption
inline constexpr int kStartLanguage = 600;             // key base, language file, texts
inline constexpr int kStartFirstRunNotice = 700;       // free: the notice about editing joins here
inline constexpr int kStartCreateMenu = 800;           // Menu_Fichier_Creer from Options\DisableCreate
inline constexpr int kStartCommandLine = 900;          // the archive named on the command line

// Places of the window's own shut-down steps.
inline constexpr int kShutCloseArchive = 100;
inline constexpr int kShutSaveLayout = 200;
inline constexpr int kShutDeleteTemporaryFiles = 300;
inline constexpr int kShutCloseWindows = 400;

template <typename Step>
struct PlacedStep {
    int place;
    std::string_view name;
    Step run;
};

// The registered steps by place (steps of one place by name).
std::vector<PlacedStep<StartUpStep>> StartUpSteps();
std::vector<PlacedStep<ShutDownStep>> ShutDownSteps();

struct StartUpRegistrar {
    StartUpRegistrar(int place, std::string_view name, StartUpStep step);
};
struct ShutDownRegistrar {
    ShutDownRegistrar(int place, std::string_view name, ShutDownStep step);
};

#define CVC_START_UP_STEP(PLACE, NAME)                                                            \
    static bool NAME(::cvc::browser::MainWindow&, const ::cvc::browser::CommandLine&);            \
    static const ::cvc::browser::StartUpRegistrar NAME##_registrar(PLACE, #NAME, NAME);          \
    static bool NAME([[maybe_unused]] ::cvc::browser::MainWindow& w,                              \
                     [[maybe_unused]] const ::cvc::browser::CommandLine& commandLine)

#define CVC_SHUT_DOWN_STEP(PLACE, NAME)                                                   \
    static void NAME(::cvc::browser::MainWindow&);                                        \
    static const ::cvc::browser::ShutDownRegistrar NAME##_registrar(PLACE, #NAME, NAME); \
    static void NAME(::cvc::browser::MainWindow& w)

}  // namespace cvc::browser

// The command line: the browser's and the scanner's jobs without a window.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/terminal.h"
#include "foundation/texts.h"
#include "foundation/temp_dir.h"

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails and is reported,
    // its partial file dropped, rather than the system ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    cvc::console::InstallStopHandler();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = cvc::console::RunConsole(arguments, stdout, stderr);
    cvc::foundation::RemoveTempDir();
    // Results that could not all be written (a full disk) are said, never
    // taken for done; a reader that has gone wants nothing more, not even
    // a word, as when SIGPIPE ends a tool (unless SIGPIPE was ignored at
    // start: the write error is then told, as other tools tell it).
    const bool pipeIgnored = cvc::console::IgnoredAtStart(SIGPIPE);
    int ended = status;
    if (!cvc::console::FlushResults(stdout)) {
        const int reason = cvc::console::ResultsError();
        if (reason != EPIPE || pipeIgnored) {
            const std::string line =
                "cvcrate: " + cvc::foundation::GetLanguageText("CLI011") + " " + std::strerror(reason);
            std::fprintf(stderr, "%s\n", line.c_str());
            if (ended == cvc::console::kAllDone || reason == EPIPE) ended = cvc::console::kNotAllWritten;
        }
    }
    // Stopped by a signal, its files whole: the program ends by that signal.
    cvc::console::EndBySignal(cvc::console::StopSignal());
    if (cvc::console::StopSignal() == SIGPIPE && pipeIgnored) return cvc::console::kNotAllWritten;
    return ended;
}

// The command line: the browser's and the scanner's jobs without a window.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/terminal.h"
#include "foundation/temp_dir.h"

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails and is reported,
    // its partial file dropped, rather than the system ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    cvc::console::InstallStopHandler();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = cvc::console::RunConsole(arguments, stdout, stderr);
    cvc::foundation::RemoveTempDir();
    if (std::fflush(stdout) != 0 && status == cvc::console::kAllDone) return cvc::console::kNotAllWritten;
    return status;
}

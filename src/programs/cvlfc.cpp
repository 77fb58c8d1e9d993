// CVLFC: compiles the language source named on the command line.
#include <csignal>

#include "compilers/ui/compiler_window.h"

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with "File too
    // large" and is reported, its partial file dropped, rather than the
    // system ending the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    return cvc::compilers::RunCompilerProgram(argc, argv, cvc::compilers::CompilerKind::Language);
}

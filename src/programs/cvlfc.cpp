// CVLFC: compiles the language source named on the command line.
#include "compilers/ui/compiler_window.h"

int main(int argc, char** argv) {
    return cvc::compilers::RunCompilerProgram(argc, argv, cvc::compilers::CompilerKind::Language);
}

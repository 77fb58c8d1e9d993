// CVTPComp: compiles the template manifest named on the command line.
#include "compilers/ui/compiler_window.h"

int main(int argc, char** argv) {
    return cvc::compilers::RunCompilerProgram(argc, argv, cvc::compilers::CompilerKind::Template);
}

// Compiles a shipped language source or template manifest at build time with
// the same core as CVLFC and CVTPComp; unlike them it fails the build when
// the compile does not write its output.
#include <cstdio>
#include <string>

#include "compilers/language_compiler.h"
#include "compilers/template_compiler.h"

int main(int argc, char** argv) {
    using namespace cvc::compilers;
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "language" && kind != "template") {
        std::fprintf(stderr, "usage: compile_data language|template <source>\n");
        return 2;
    }
    TranscriptSink sink;
    const CompileResult result =
        kind == "language" ? CompileLanguageSource(argv[2], sink) : CompileTemplateSource(argv[2], sink);
    if (result.outcome != CompileOutcome::Written) {
        std::fprintf(stderr, "%s\n%s\n%s\n", sink.log.c_str(), sink.status.c_str(), sink.percent.c_str());
        return 1;
    }
    return 0;
}

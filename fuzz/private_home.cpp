// Linked into every fuzz program: before the first input, the home folder and
// the XDG folders (settings, data, caches, state) point at a scratch folder of
// the process, so that no target reads or writes the running user's settings
// (the places of scanned files, recent files, options...) and none of them
// reaches the fuzzer's dictionary. libFuzzer calls this hook itself; the
// replay main calls it the same way.
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    static const cvc::fuzzing::ScratchFolder home("home");
    if (home.dir.empty()) {
        // Without a scratch folder the user's own settings would be used.
        std::abort();
    }
    const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_STATE_HOME", "state"}};
    for (const auto& [variable, sub] : folders) {
        std::error_code ec;
        std::filesystem::create_directories(home.dir / sub, ec);
        setenv(variable, (home.dir / sub).c_str(), 1);
    }
    return 0;
}

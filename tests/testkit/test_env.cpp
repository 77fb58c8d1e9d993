#include "testkit/test_env.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/temp_dir.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

namespace {
std::filesystem::path gRoot;
}

void IsolateEnvironment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cvc-env-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return;
    gRoot = buf.data();
    // Not only the program's folders: the libraries below it (Qt, fontconfig,
    // the desktop tools the associations call) keep caches, state and
    // sockets in the user's XDG folders, or make one in /tmp without them.
    // The home folder too: some of them (fontconfig's ~/.fonts.conf and
    // ~/.fontconfig) look there whatever the XDG folders say, and the
    // program's own folders fall back to it.
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},   {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"}};
    for (const auto& [variable, sub] : folders) {
        std::filesystem::create_directories(gRoot / sub);
        setenv(variable, (gRoot / sub).c_str(), 1);
    }
    // Qt refuses a runtime folder that others may enter.
    std::filesystem::permissions(gRoot / "run", std::filesystem::perms::owner_all);
    // The JVM behind jar keeps its performance data in /tmp/hsperfdata_<user>,
    // whatever TMPDIR says.
    setenv("JAVA_TOOL_OPTIONS", "-XX:-UsePerfData", 1);
}

void CleanEnvironment() {
    foundation::RemoveTempDir();
    if (!gRoot.empty()) RemoveTree(gRoot);
}

std::filesystem::path EnvironmentRoot() { return gRoot; }

}  // namespace cvc::testkit

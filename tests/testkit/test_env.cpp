#include "testkit/test_env.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/temp_dir.h"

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
    for (const char* sub : {"config", "data", "tmp"}) std::filesystem::create_directories(gRoot / sub);
    setenv("XDG_CONFIG_HOME", (gRoot / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (gRoot / "data").c_str(), 1);
    setenv("TMPDIR", (gRoot / "tmp").c_str(), 1);
}

void CleanEnvironment() {
    foundation::RemoveTempDir();
    std::error_code ec;
    if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ec);
}

std::filesystem::path EnvironmentRoot() { return gRoot; }

}  // namespace cvc::testkit

#include "foundation/data_dirs.h"

#include <cstdlib>

#include "foundation/common.h"

#ifndef CVC_INSTALL_DATADIR
#define CVC_INSTALL_DATADIR "/usr/local/share/corvid-cratemax-4"
#endif
#ifndef CVC_BUILD_DATADIR
#define CVC_BUILD_DATADIR ""
#endif

namespace cvc::foundation {

std::filesystem::path ShippedDataDir() {
    std::error_code ec;
    if (const char* env = std::getenv("CVC_DATA_DIR"); env && *env) return env;
    // Installed layout: <prefix>/bin/program and <prefix>/share/corvid-cratemax-4.
    std::filesystem::path app = GetAppPath();
    auto beside = app.parent_path().parent_path() / "share" / "corvid-cratemax-4";
    if (std::filesystem::is_directory(beside, ec)) return beside;
    std::filesystem::path build = CVC_BUILD_DATADIR;
    if (!build.empty() && std::filesystem::is_directory(build, ec)) return build;
    return CVC_INSTALL_DATADIR;
}

std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& belowHome) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv(variable); xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : ".") / belowHome;
    }
    return base / "corvid-cratemax-4";
}

std::filesystem::path UserDataDir() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    auto exact = folder / name;
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::string wanted = UpperBytes(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (UpperBytes(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FindDataFile(const std::string& name) {
    if (auto p = FindFileNoCase(UserDataDir(), name)) return p;
    return FindFileNoCase(ShippedDataDir(), name);
}

}  // namespace cvc::foundation

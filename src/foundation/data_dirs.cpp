#include "foundation/data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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

namespace {

constexpr const char* kFolder = "corvid-cratemax-4";

// Cron jobs, services and `env -i` start programs without HOME; the account
// still has its home. A relative HOME would name a folder below wherever the
// program was started, so it counts as none. Without any home the root
// folder stands in, never the working folder.
std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int failed = 0;
    while ((failed = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20))
        buffer.resize(buffer.size() * 2);
    if (failed == 0 && found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& belowHome) {
    // The XDG base directory rules: a value that is not an absolute path is
    // invalid and ignored.
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kFolder;
    return HomeFolder() / belowHome / kFolder;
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

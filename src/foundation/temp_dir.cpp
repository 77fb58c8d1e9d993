/*
 * Gives the process one temporary folder, made on the first request and remembered in gDir until
 * it is removed. The mutex guards gDir, so concurrent first calls share a single folder. A request
 * after removal, or after the folder vanished from disk, makes a new one.
 */
#include "foundation/temp_dir.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "foundation/common.h"
#include "foundation/options.h"

namespace cvc::foundation {

namespace {

std::mutex gMutex;
std::filesystem::path gDir;

// An empty path means failure, which lets the caller move on to its next base. mkdtemp writes the
// final name over the six X's, so it needs a writable, null-terminated copy.
std::filesystem::path TryCreate(const std::filesystem::path& base) {
    std::error_code ec;
    if (base.empty() || !std::filesystem::is_directory(base, ec)) return {};
    std::string tmpl = (base / "cvcrate4-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return std::filesystem::path(buf.data());
}

}  // namespace

std::filesystem::path TempDirPath() {
    std::lock_guard lock(gMutex);
    std::error_code ec;
    if (!gDir.empty() && std::filesystem::is_directory(gDir, ec)) return gDir;
    std::string setting = settings::TmpPath.Text();
    gDir = TryCreate(setting);
    if (gDir.empty()) gDir = TryCreate(GetWinTempPath());
    if (gDir.empty()) gDir = TryCreate(GetAppPath());
    if (gDir.empty()) gDir = TryCreate(std::filesystem::current_path(ec));
    return gDir;
}

std::string GetTempDir() {
    std::string s = TempDirPath().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Yields a name only; the caller creates the file.
std::filesystem::path UniqueTempFile(const std::string& prefix, const std::string& suffix) {
    auto dir = TempDirPath();
    std::error_code ec;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto p = dir / (prefix + GetRandomHex() + suffix);
        if (!std::filesystem::exists(p, ec)) return p;
    }
    return dir / (prefix + std::to_string(::getpid()) + suffix);
}

bool RemoveTempDir() {
    std::lock_guard lock(gMutex);
    if (gDir.empty()) return true;
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    bool ok = !ec && !std::filesystem::exists(gDir, ec);
    // Forgotten even when deletion failed, so the next request starts a fresh folder.
    gDir.clear();
    return ok;
}

}  // namespace cvc::foundation

// Where the settings and the user's data live when the environment names
// no home, an empty one or XDG folders that are not absolute paths (cron,
// services, `env -i`): the account's home, never the working folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/data_dirs.h"
#include "foundation/settings_store.h"

namespace cvc::foundation {
namespace {

namespace fs = std::filesystem;

// Sets or unsets variables for its lifetime, and puts back what was there.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::vector<std::pair<const char*, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

fs::path AccountHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? fs::path(entry->pw_dir) : fs::path("/");
}

TEST(XdgFolders, WithoutAnAbsoluteHomeOrXdgValueTheAccountsHome) {
    const fs::path account = AccountHome();
    const fs::path given = "/given/home";
    struct Case {
        std::optional<std::string> home, config, data;
        fs::path settings, userData;
    };
    const std::optional<std::string> unset;
    const Case cases[] = {
        // No home at all, an empty one, one relative to the working folder.
        {unset, unset, unset, account / ".config", account / ".local/share"},
        {"", "", "", account / ".config", account / ".local/share"},
        {".", unset, unset, account / ".config", account / ".local/share"},
        {"home", "", "", account / ".config", account / ".local/share"},
        // XDG values that are not absolute paths are ignored, as the XDG base
        // directory rules say; the home stands in.
        {"/given/home", ".config", ".local/share", given / ".config", given / ".local/share"},
        {"/given/home", "./cfg", "data", given / ".config", given / ".local/share"},
        {unset, "~/.config", ".", account / ".config", account / ".local/share"},
        // Absolute values are taken as they are.
        {"/given/home", "/xdg/config", "/xdg/data", "/xdg/config", "/xdg/data"},
        {unset, "/xdg/config", "/xdg/data", "/xdg/config", "/xdg/data"},
        {"/given/home", unset, unset, given / ".config", given / ".local/share"},
    };
    for (const Case& c : cases) {
        ScopedVariables scoped({{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}, {"XDG_DATA_HOME", c.data}});
        const std::string what = "HOME=" + c.home.value_or("(unset)") + " XDG_CONFIG_HOME=" +
                                 c.config.value_or("(unset)") + " XDG_DATA_HOME=" + c.data.value_or("(unset)");
        EXPECT_EQ(SettingsFolder(), c.settings / "corvid-cratemax-4") << what;
        EXPECT_EQ(UserDataDir(), c.userData / "corvid-cratemax-4") << what;
        EXPECT_TRUE(SettingsFolder().is_absolute()) << what;
        EXPECT_TRUE(UserDataDir().is_absolute()) << what;
    }
}

}  // namespace
}  // namespace cvc::foundation

// `cvcrate` started as cron, a service or `env -i` start it: no HOME, or XDG
// folders that are not absolute paths. The settings are the account's, never
// those of a `.config` in the folder it was started from.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "console/run_program.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/scoped_setting.h"

namespace cvc::consoletest {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;

std::map<std::string, std::string> TreeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root))
        tree[fs::relative(item.path(), root).generic_string()] =
            item.is_regular_file() ? ReadFileBytes(item.path()) : std::string("(folder)");
    return tree;
}

TEST(CvcrateEnvironment, WithoutHomeTheAccountsSettingsNotTheWorkingFolders) {
    const passwd* account = ::getpwuid(::geteuid());
    if (!account || !account->pw_dir || account->pw_dir[0] != '/')
        GTEST_SKIP() << "this account has no home in the password database";
    TempFolder folder;
    // A working folder holding settings that choose the built-in French
    // texts, where a relative XDG_CONFIG_HOME or a missing home would find
    // them.
    const fs::path work = folder / "work";
    {
        testkit::ScopedSetting french(foundation::settings::Language, "*");
        const std::string hive = ReadFileBytes(foundation::SettingsFolder() / "user.hive");
        ASSERT_NE(hive, "");
        for (const fs::path& settings : {work / ".config" / "corvid-cratemax-4", work / "corvid-cratemax-4"}) {
            fs::create_directories(settings);
            testkit::WriteFileBytes(settings / "user.hive", hive);
        }
    }
    const auto before = TreeOf(work);
    const std::string program = CvcratePath().string();

    // What the account's own settings say, HOME given as its home.
    const Ran home = RunTool({"env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME",
                              std::string("HOME=") + account->pw_dir, program, "frob"},
                             folder.Path(), folder.Path());
    ASSERT_EQ(home.status, 2) << home.err;
    const bool homeSaysFrench = home.err.find("Commande inconnue : frob") != std::string::npos;

    const std::vector<std::vector<std::string>> environments = {
        {"-u", "HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME"},
        {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="},
        {"HOME=", "XDG_CONFIG_HOME=.config", "XDG_DATA_HOME=.local/share"},
        {"-u", "HOME", "XDG_CONFIG_HOME=.", "XDG_DATA_HOME=."},
        {"-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME", "HOME=."},
    };
    for (const auto& environment : environments) {
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), {program, "frob"});
        const Ran ran = RunTool(argv, folder.Path(), work);
        EXPECT_EQ(ran.status, 2) << testing::PrintToString(environment) << ran.err;
        EXPECT_EQ(ran.err, home.err) << testing::PrintToString(environment);
        if (!homeSaysFrench) {
            EXPECT_EQ(ran.err.find("Commande inconnue"), std::string::npos) << testing::PrintToString(environment);
        }
        EXPECT_EQ(TreeOf(work), before) << testing::PrintToString(environment);
    }
}

}  // namespace
}  // namespace cvc::consoletest

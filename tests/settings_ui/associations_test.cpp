#include "settings_ui/associations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;

// Runs a command line of the test's own (fixed text) and returns its first output line.
std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512] = {};
    if (!pipe || !fgets(line, sizeof line, pipe.get())) return {};
    std::string out(line);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

fs::path DataHome() { return foundation::UserDataDir().parent_path(); }

TEST(Associations, TickingWritesClassKeysAndWhatTheDesktopReads) {
    CheckExtension("PAK", true);
    EXPECT_EQ(foundation::settings::AssociationOf("PAK").Text(), "1");
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4\\shell", "", ""), "open");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4\\shell\\open\\command", "", ""), OpenCommand());
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "Corvid Cratemax 4");

    const fs::path desktop = DataHome() / "applications" / std::string(kDesktopFileName);
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_EQ(std::system(("desktop-file-validate '" + desktop.string() + "'").c_str()), 0);
    const std::string type = MimeTypeOf("pak");
    EXPECT_NE(testkit::ReadFileBytes(desktop).find("MimeType=" + type + ";"), std::string::npos);
    EXPECT_NE(testkit::ReadFileBytes(DataHome() / "mime" / "packages" / std::string(kMimePackageName)).find("*.pak"),
              std::string::npos);

    // The desktop's own tools, run as a user would, see the association.
    testkit::TempFolder dir;
    testkit::WriteFileBytes(dir / "some.pak", std::string("PACK\x0c\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(Output("xdg-mime query filetype '" + (dir / "some.pak").string() + "'"), type);
    EXPECT_EQ(Output("xdg-mime query default " + type), std::string(kDesktopFileName));

    // Unticking forgets the glob and the default; the class keys stay.
    CheckExtension("PAK", false);
    EXPECT_EQ(foundation::settings::AssociationOf("PAK").Text(), "0");
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    EXPECT_EQ(testkit::ReadFileBytes(DataHome() / "mime" / "packages" / std::string(kMimePackageName)).find("*.pak"),
              std::string::npos);
    EXPECT_EQ(Output("xdg-mime query default " + type), "");
}

TEST(Associations, ClassTextCannotAddLinesToTheDesktopEntry) {
    CheckExtension("WAD", true);
    SetClassTextChange(true, "Evil\nExec=/bin/sh -c bad\n[Desktop Entry]");
    const std::string entry = testkit::ReadFileBytes(DataHome() / "applications" / std::string(kDesktopFileName));
    std::size_t execLines = 0;
    for (std::size_t at = entry.find("\nExec="); at != std::string::npos; at = entry.find("\nExec=", at + 1)) ++execLines;
    EXPECT_EQ(execLines, 1u);
    EXPECT_EQ(entry.find("/bin/sh"), entry.find("Name=") + 5 + std::string("Evil\\nExec=").size());
    EXPECT_EQ(std::system(("desktop-file-validate '" + (DataHome() / "applications" / std::string(kDesktopFileName)).string() +
                           "' >/dev/null").c_str()),
              0);
    EXPECT_EQ(DesktopExecArgument("/opt/my \"x\" $HOME%"), "\"/opt/my \\\\\"x\\\\\" \\\\$HOME%%\"");
    SetClassTextChange(false, "");
    CheckExtension("WAD", false);
}

TEST(Associations, VerbForAllFiles) {
    SetExplorerAdd(true);
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", ""), "Corvid Cratemax");
    EXPECT_NE(testkit::ReadFileBytes(DataHome() / "applications" / std::string(kDesktopFileName))
                  .find("application/octet-stream;"),
              std::string::npos);
    SetExplorerAdd(false);
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", "gone"), "gone");
    SetExplorerAdd(false);  // not there: no error
}

}  // namespace
}  // namespace cvc::settings_ui

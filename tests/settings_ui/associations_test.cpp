/*
 * Ticks and unticks file associations and checks what that leaves in the class keys, the settings
 * and the desktop's own files: the desktop entry, the MIME package and mimeapps.list.
 * CheckExtension drives the whole path, while MimeAppsWithDefaults is also tested alone, as a
 * function from text to text. The tests write to real files below the user's data and settings
 * folders, so what one changes it mostly puts back before it ends. Some steps run in a child
 * process, and others ask xdg-mime and desktop-file-validate, which must be installed.
 */
#include "settings_ui/associations.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "foundation/data_dirs.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/dotfiles.h"
#include "testkit/unprivileged.h"

namespace cvc::settings_ui {
namespace {

namespace fs = std::filesystem;

// Runs a command line of the test's own (fixed text) and returns its first output line.
std::string Output(const std::string& command) {
    // The deleter closes the pipe on every way out, and pclose also waits for the command to end.
    // A null pipe is not closed, as unique_ptr skips the deleter then. A command that prints
    // nothing gives an empty string, which the tests read as "no default".
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512] = {};
    if (!pipe || !fgets(line, sizeof line, pipe.get())) return {};
    std::string out(line);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The parent of the program's own data folder, where the folders shared by all programs lie:
// applications, mime and icons.
fs::path DataHome() { return foundation::UserDataDir().parent_path(); }

// The line mimeapps.list holds when this program is the default for `type`, without its line
// ending.
std::string ours(const std::string& type) { return type + "=" + std::string(kDesktopFileName); }

// Runs `fn` in a child process, as a second run of the program would.
int ForkAndWait(int (*fn)()) {
    // The child leaves with _exit, so it neither flushes output buffers copied from the parent nor
    // runs the parent's exit handlers. A child ended by a signal gives -1, which no caller can
    // take for success. `fn` is a plain function pointer, so the lambdas passed in cannot capture.
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of XDG_DATA_DIRS that is not an absolute path is not looked in:
// it would be read from the working folder.
TEST(Associations, MimeTypesNotReadFromRelativeDataDirs) {
    testkit::TempFolder dir;
    fs::create_directories(dir / "work/planted/mime");
    fs::create_directories(dir / "system/mime");
    // Both folders claim *.pak under different types, so the answer tells which one was read. The
    // relative entry comes first in the variable and would win if it were looked in.
    testkit::WriteFileBytes(dir / "work/planted/mime/globs2", "50:application/x-planted:*.pak\n");
    testkit::WriteFileBytes(dir / "system/mime/globs2", "50:application/x-system:*.pak\n");
    const char* before = std::getenv("XDG_DATA_DIRS");
    // Copied because setenv may invalidate the pointer getenv returned. The pointer itself is used
    // later only to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    const fs::path cwd = fs::current_path();
    ::setenv("XDG_DATA_DIRS", ("planted:" + (dir / "system").string()).c_str(), 1);
    // From here "planted" would resolve to the prepared folder; from any other working folder the
    // test would pass without proving anything.
    fs::current_path(dir / "work");
    const std::string type = MimeTypeOf("pak");
    // The working folder and the variable are put back before the check, so a failure does not
    // leave them changed for later tests.
    fs::current_path(cwd);
    if (before) {
        ::setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_DIRS");
    }
    EXPECT_EQ(type, "application/x-system");
}

TEST(Associations, TickingWritesClassKeysAndWhatTheDesktopReads) {
    // The extension goes in as upper case, but the class key and the glob come out in lower case:
    // ".pak" and "*.pak". The setting is read back under "PAK".
    CheckExtension("PAK", true);
    EXPECT_EQ(foundation::settings::AssociationOf("PAK").Text(), "1");
    // The keys form a chain: the extension names the class, the class's shell key names the verb
    // "open", and the command lies below that verb.
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4\\shell", "", ""), "open");
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4\\shell\\open\\command", "", ""), OpenCommand());
    EXPECT_EQ(foundation::ReadClassesKey("CvCrate4", "", ""), "Corvid Cratemax 4");

    const fs::path desktop = DataHome() / "applications" / std::string(kDesktopFileName);
    ASSERT_TRUE(fs::exists(desktop));
    // std::system gives 0 only if the tool ran and accepted the entry, so a missing tool fails
    // here too. The quotes keep a path with blanks in one piece.
    EXPECT_EQ(std::system(("desktop-file-validate '" + desktop.string() + "'").c_str()), 0);
    const std::string type = MimeTypeOf("pak");
    EXPECT_NE(testkit::ReadFileBytes(desktop).find("MimeType=" + type + ";"), std::string::npos);
    EXPECT_NE(testkit::ReadFileBytes(DataHome() / "mime" / "packages" / std::string(kMimePackageName)).find("*.pak"),
              std::string::npos);
    // The icon the entry names is in the user's icon theme.
    EXPECT_NE(testkit::ReadFileBytes(desktop).find("\nIcon=cvcrate4\n"), std::string::npos);
    // CVC_SOURCE_DIR must be set for this test, as the installed icon is compared byte for byte
    // with the one in the source tree.
    EXPECT_EQ(testkit::ReadFileBytes(DataHome() / "icons/hicolor/64x64/apps/cvcrate4.png"),
              testkit::ReadFileBytes(fs::path(std::getenv("CVC_SOURCE_DIR")) / "src/browser/ui/icons/cvcrate4.png"));

    // The desktop's own tools, run as a user would, see the association.
    testkit::TempFolder dir;
    // The length is given because the text holds NUL bytes: without it the string would end after
    // five bytes instead of twelve.
    testkit::WriteFileBytes(dir / "some.pak", std::string("PACK\x0c\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(Output("xdg-mime query filetype '" + (dir / "some.pak").string() + "'"), type);
    EXPECT_EQ(Output("xdg-mime query default " + type), std::string(kDesktopFileName));

    // Unticking forgets the glob and the default; the class keys stay.
    CheckExtension("PAK", false);
    // Unticking stores "0" instead of removing the setting, so a refused extension can be told
    // from one never set.
    EXPECT_EQ(foundation::settings::AssociationOf("PAK").Text(), "0");
    EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
    EXPECT_EQ(testkit::ReadFileBytes(DataHome() / "mime" / "packages" / std::string(kMimePackageName)).find("*.pak"),
              std::string::npos);
    EXPECT_EQ(Output("xdg-mime query default " + type), "");
}

TEST(Associations, ClassTextCannotAddLinesToTheDesktopEntry) {
    CheckExtension("WAD", true);
    // The class text ends up as the entry's Name. Written raw, its line breaks would start a
    // second Exec line and a second group.
    SetClassTextChange(true, "Evil\nExec=/bin/sh -c bad\n[Desktop Entry]");
    const std::string entry = testkit::ReadFileBytes(DataHome() / "applications" / std::string(kDesktopFileName));
    std::size_t execLines = 0;
    // The search includes the line break before "Exec=". The same word inside the Name value
    // follows an escaped break, a backslash and the letter n, and so is not counted.
    for (std::size_t at = entry.find("\nExec="); at != std::string::npos; at = entry.find("\nExec=", at + 1)) ++execLines;
    EXPECT_EQ(execLines, 1u);
    // The first "/bin/sh" must lie inside the Name value: 5 characters for "Name=" and 11 for
    // "Evil\nExec=" with its break written as two characters put it 16 after the start of "Name=".
    EXPECT_EQ(entry.find("/bin/sh"), entry.find("Name=") + 5 + std::string("Evil\\nExec=").size());
    EXPECT_EQ(std::system(("desktop-file-validate '" + (DataHome() / "applications" / std::string(kDesktopFileName)).string() +
                           "' >/dev/null").c_str()),
              0);
    // Two layers of escaping show here. Quoting puts a backslash before each quote and dollar
    // sign, then the escaping of string values doubles that backslash. The percent sign is doubled
    // because a single one would start a field code.
    EXPECT_EQ(DesktopExecArgument("/opt/my \"x\" $HOME%"), "\"/opt/my \\\\\"x\\\\\" \\\\$HOME%%\"");
    SetClassTextChange(false, "");
    CheckExtension("WAD", false);
}

// The verb for all files needs two places: a class key under "*" and, for the desktop,
// application/octet-stream among the entry's types.
TEST(Associations, VerbForAllFiles) {
    SetExplorerAdd(true);
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", ""), "Corvid Cratemax");
    EXPECT_NE(testkit::ReadFileBytes(DataHome() / "applications" / std::string(kDesktopFileName))
                  .find("application/octet-stream;"),
              std::string::npos);
    SetExplorerAdd(false);
    // The last argument is what a missing key reads as, so "gone" tells a removed key from one
    // with empty text.
    EXPECT_EQ(foundation::ReadClassesKey("*\\shell\\CvCrate", "", "gone"), "gone");
    SetExplorerAdd(false);  // not there: no error
}

// The files users have: our defaults go into [Default Applications] only,
// whatever the line endings, comments and blank lines around it; the other
// lines stay byte for byte.
TEST(Associations, DefaultsGoIntoTheirGroupOfTheFilesUsersHave) {
    // Hides the helper function of the same name. The file name is spelled out, so the expected
    // texts below do not follow the constant if it changes.
    const std::string ours = "=corvid-cratemax-4.desktop";
    struct Case {
        const char* name;
        std::string before;
        // Types this program becomes the default for. One listed twice still gets a single line.
        std::vector<std::string> add;
        // Types to give up. Just the lines that name this program go; another program's default
        // for the type stays.
        std::vector<std::string> release;
        std::string after;
    };
    // New lines go after the group's last line that is not blank, with the line ending the file
    // uses. A lone CR does not end a line: at the end of a file it is completed with an LF before
    // anything is added, and a file with no LF at all counts as one line, so its group is not
    // recognized and a new one is appended. With nothing to add or release, the text stays as it
    // is, down to a missing final newline.
    const std::vector<Case> cases = {
        {"empty", "", {"application/zip"}, {}, "[Default Applications]\napplication/zip" + ours + "\n"},
        {"no group, no final newline",
         "[Added Associations]\napplication/zip=other-archiver.desktop;",
         {"application/zip"},
         {},
         "[Added Associations]\napplication/zip=other-archiver.desktop;\n\n[Default Applications]\napplication/zip" +
             ours + "\n"},
        {"no group, final newline",
         "[Added Associations]\napplication/zip=other-archiver.desktop;\n",
         {"application/x-pak"},
         {},
         "[Added Associations]\napplication/zip=other-archiver.desktop;\n\n[Default Applications]\napplication/x-pak" +
             ours + "\n"},
        {"group before another, blank line between",
         "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\ntext/plain=editor.desktop;\n",
         {"application/zip"},
         {},
         "[Default Applications]\ntext/plain=editor.desktop\napplication/zip" + ours +
             "\n\n[Added Associations]\ntext/plain=editor.desktop;\n"},
        {"CRLF with comments",
         "# mine\r\n[Default Applications]\r\n# keep\r\ntext/plain=editor.desktop\r\n",
         {"application/zip"},
         {},
         "# mine\r\n[Default Applications]\r\n# keep\r\ntext/plain=editor.desktop\r\napplication/zip" + ours +
             "\r\n"},
        {"header with blanks, the user's default replaced in its place, released one gone",
         "[Default Applications]  \napplication/zip = other-archiver.desktop\napplication/x-wad" + ours +
             "\ntext/plain=editor.desktop\n",
         {"application/zip"},
         {"application/x-wad"},
         "[Default Applications]  \napplication/zip" + ours + "\ntext/plain=editor.desktop\n"},
        {"a type once, in the first group",
         "[Default Applications]\na/b=x.desktop\n\n[Default Applications]\napplication/zip" + ours +
             "\napplication/zip=y.desktop\n",
         {"application/zip", "application/zip"},
         {},
         "[Default Applications]\na/b=x.desktop\n\n[Default Applications]\napplication/zip" + ours + "\n"},
        {"CRLF file ending in a lone CR", "[Default Applications]\r\ntext/plain=gedit.desktop\r", {"application/zip"}, {},
         "[Default Applications]\r\ntext/plain=gedit.desktop\r\napplication/zip" + ours + "\r\n"},
        {"LF file ending in a lone CR", "[Default Applications]\ntext/plain=gedit.desktop\r", {"application/zip"}, {},
         "[Default Applications]\ntext/plain=gedit.desktop\r\napplication/zip" + ours + "\n"},
        {"no LF at all", "[Default Applications]\rtext/plain=gedit.desktop\r", {"application/zip"}, {},
         "[Default Applications]\rtext/plain=gedit.desktop\r\n\r\n[Default Applications]\r\napplication/zip" + ours +
             "\r\n"},
        {"lone CR at the end, nothing to add", "[Default Applications]\ntext/plain=gedit.desktop\r", {}, {"a/b"},
         "[Default Applications]\ntext/plain=gedit.desktop\r"},
        {"released default of another program stays",
         "[Default Applications]\napplication/x-wad=other.desktop\n",
         {},
         {"application/x-wad"},
         "[Default Applications]\napplication/x-wad=other.desktop\n"},
        {"our line misplaced among the added ones goes",
         "[Added Associations]\napplication/zip=other-archiver.desktop;\napplication/zip" + ours + "\n",
         {},
         {"application/zip"},
         "[Added Associations]\napplication/zip=other-archiver.desktop;\n"},
        {"nothing to add to a file without the group", "[Added Associations]\nx/y=z.desktop;", {}, {"a/b"},
         "[Added Associations]\nx/y=z.desktop;"},
    };
    for (const auto& c : cases) {
        const std::string once = MimeAppsWithDefaults(c.before, c.add, c.release).text;
        EXPECT_EQ(once, c.after) << c.name;
        // A second run on the result must change nothing, or repeated ticks would pile up lines or
        // blank lines.
        EXPECT_EQ(MimeAppsWithDefaults(once, c.add, c.release).text, once) << c.name << ", run again";
    }
}

// The user's own default that ours replaced comes back in its place on an
// untick, byte for byte; one the user changed meanwhile is left alone.
TEST(Associations, TheDefaultOursReplacedComesBack) {
    const std::string users = "[Default Applications]\r\napplication/zip = org.gnome.FileRoller.desktop\r\n"
                              "text/plain=gedit.desktop\r\n";
    const auto ticked = MimeAppsWithDefaults(users, {"application/zip"}, {});
    EXPECT_EQ(ticked.text, "[Default Applications]\r\n" + ours("application/zip") + "\r\ntext/plain=gedit.desktop\r\n");
    ASSERT_EQ(ticked.replaced.size(), 1u);
    // The whole line is remembered, blanks around the equals sign included but without its line
    // ending. Only so can the untick restore the text byte for byte.
    EXPECT_EQ(ticked.replaced.at("application/zip"), "application/zip = org.gnome.FileRoller.desktop");
    EXPECT_EQ(MimeAppsWithDefaults(ticked.text, {}, {"application/zip"}, ticked.replaced).text, users);
    const std::string changed = "[Default Applications]\napplication/zip=ark.desktop\n";
    // The line is no longer ours, so the release skips it and the remembered default is not used.
    EXPECT_EQ(MimeAppsWithDefaults(changed, {}, {"application/zip"}, ticked.replaced).text, changed);

    // Through the page's operation, across a restart (the memory is stored).
    const fs::path mimeapps = foundation::SettingsFolder().parent_path() / "mimeapps.list";
    const std::string type = MimeTypeOf("zip");
    // Built from the type the system reports for zip, as that name depends on its MIME database.
    const std::string before = "[Default Applications]\n" + type + "=org.gnome.FileRoller.desktop\ntext/plain=gedit.desktop\n";
    testkit::WriteFileBytes(mimeapps, before);
    ASSERT_TRUE(CheckExtension("ZIP", true));
    EXPECT_EQ(Output("xdg-mime query default " + type), std::string(kDesktopFileName));
    // The untick runs in another process, so its result reaches this one only through the files.
    // The lambda turns success into exit code 0.
    ASSERT_EQ(ForkAndWait([] { return CheckExtension("ZIP", false) ? 0 : 1; }), 0);
    EXPECT_EQ(testkit::ReadFileBytes(mimeapps), before);
    // "forgotten" is the fallback for a missing key: once put back, the old default must not stay
    // stored.
    EXPECT_EQ(foundation::ReadUserKey(ReplacedDefaultsKey(), type, "forgotten"), "forgotten");

    // Changed by the user while ticked: the untick leaves the user's choice.
    ASSERT_TRUE(CheckExtension("ZIP", true));
    const std::string edited = "[Default Applications]\n" + type + "=ark.desktop\ntext/plain=gedit.desktop\n";
    testkit::WriteFileBytes(mimeapps, edited);
    ASSERT_TRUE(CheckExtension("ZIP", false));
    EXPECT_EQ(testkit::ReadFileBytes(mimeapps), edited);
    // The memory goes even though it was not used. Kept, it could bring back an outdated default
    // at a later untick.
    EXPECT_EQ(foundation::ReadUserKey(ReplacedDefaultsKey(), type, "forgotten"), "forgotten");
    fs::remove(mimeapps);
}

// A change the desktop could not be told of is not stored as done, and its
// failure names the file and the reason; a file that cannot be read is not
// written.
TEST(Associations, FailuresAreReportedAndNotStoredAsDone) {
    const fs::path mimeapps = foundation::SettingsFolder().parent_path() / "mimeapps.list";
    const std::string users = "[Default Applications]\ntext/plain=editor.desktop\n";
    testkit::WriteFileBytes(mimeapps, users);
    ::chmod(mimeapps.c_str(), 0200);
    const fs::path applications = DataHome() / "applications";
    fs::create_directories(DataHome());
    // With the folder gone, the tick has to create it inside the data folder, which the
    // permissions below forbid. The data folder itself must exist first, as its mode is read for
    // the way back.
    fs::remove_all(applications);
    const auto dataMode = fs::status(DataHome()).permissions();
    fs::permissions(DataHome(), fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        const char* name;
        std::string file;
    };
    // The order matters. Both obstacles stand in the first row, and the data folder is the one
    // reported; its mode is put back after that row, so the second fails on mimeapps.list alone.
    const std::vector<Case> cases = {
        {"read-only data folder", DataHome().string()},
        {"unreadable mimeapps.list", mimeapps.string()},
    };
    const fs::path entry = applications / std::string(kDesktopFileName);
    const fs::path package = DataHome() / "mime" / "packages" / std::string(kMimePackageName);
    // A missing file reads as "(none)", so the comparisons also catch a file the failed tick
    // created or removed.
    auto bytes = [](const fs::path& file) { return fs::exists(file) ? testkit::ReadFileBytes(file) : "(none)"; };
    int row = 0;
    for (const auto& c : cases) {
        // Nothing of the failed tick stays: no extension key, no desktop file that names the type.
        const std::string entryBefore = bytes(entry), packageBefore = bytes(package);
        ASSERT_FALSE(*foundation::FindClassesKey(".grp", ""));
        // Root passes over permission bits, so the tick must run as another user to fail. The exit
        // value names the check that broke: 1 the tick succeeded, 2 the file is not named, 3 the
        // reason is missing, 4 the association is stored as done; 0 is the failure wanted.
        const int outcome = testkit::AsUnprivilegedUser([&] {
            const auto status = CheckExtension("GRP", true);
            if (status) return 1;
            if (status.error().detail.find(c.file) == std::string::npos) return 2;
            if (status.error().detail.find("Permission denied") == std::string::npos) return 3;
            return foundation::settings::AssociationOf("GRP").Text() == "1" ? 4 : 0;
        });
        EXPECT_EQ(outcome, 0) << c.name;
        // Looked up again outside the unprivileged run, where the stored settings and keys must
        // show no trace of the tick either.
        EXPECT_NE(foundation::settings::AssociationOf("GRP").Text(), "1") << c.name;
        EXPECT_FALSE(*foundation::FindClassesKey(".grp", "")) << c.name;
        EXPECT_EQ(bytes(entry), entryBefore) << c.name;
        EXPECT_EQ(bytes(package), packageBefore) << c.name;
        if (row++ == 0) fs::permissions(DataHome(), dataMode);
    }
    ::chmod(mimeapps.c_str(), 0600);
    // Readable again, the file must hold exactly the user's text: a tick that took it for empty
    // would have lost the other defaults.
    EXPECT_EQ(testkit::ReadFileBytes(mimeapps), users);

    // A linked mimeapps.list (a dotfile manager's) stays a link.
    const fs::path managed = foundation::SettingsFolder().parent_path() / "dotfiles" / "mimeapps.list";
    fs::create_directories(managed.parent_path());
    fs::rename(mimeapps, managed);
    fs::create_symlink(managed, mimeapps);
    ASSERT_TRUE(CheckExtension("GRP", true));
    // Replacing the file by a rename onto its own path would turn the link into a plain file and
    // leave the managed copy outdated. The checks below read the target for that reason.
    EXPECT_TRUE(fs::is_symlink(mimeapps));
    EXPECT_NE(testkit::ReadFileBytes(managed).find("text/plain=editor.desktop\n"), std::string::npos);
    EXPECT_NE(testkit::ReadFileBytes(managed).find(ours(MimeTypeOf("grp"))), std::string::npos);
    ASSERT_TRUE(CheckExtension("GRP", false));
    // Removes the link, not its target, which then moves back into its place.
    fs::remove(mimeapps);
    fs::rename(managed, mimeapps);
}

// Runs `fn` in a child process that a watchdog ends after a while: a tick
// that waits for ever fails the test instead of hanging the suite.
std::string TickGuarded(int (*fn)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The alarm is set in the child alone. Its default action ends that process, so a tick
        // stuck on a lock dies after 20 seconds and waitpid returns in the parent.
        alarm(20);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An end by SIGALRM is told apart from other failures, so a deadlock shows as "hung" and a
    // refused tick as "failed".
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "failed";
}

// Ticking (and unticking) an association writes mimeapps.list and the hives
// in turn while holding the lock of the folder mimeapps.list lies in: with
// all three linked into one folder, the ticks return and the links stay.
TEST(Associations, TicksReturnWhenTheFilesAreLinkedIntoOneFolder) {
    const std::string type = MimeTypeOf("pak");
    // Two layouts lead to the same shared folder: each file linked by itself, or the settings
    // folder linked as a whole with mimeapps.list beside it.
    for (const bool linkFolder : {false, true}) {
        SCOPED_TRACE(linkFolder ? "settings folder linked" : "files linked");
        const std::string before = "[Default Applications]\n" + type + "=other.desktop\n";
        testkit::LinkedDotfiles dotfiles(linkFolder, before);

        ASSERT_EQ(TickGuarded([] { return CheckExtension("PAK", true) ? 0 : 1; }), "ok");
        EXPECT_TRUE(fs::is_symlink(dotfiles.config / "mimeapps.list"));
        // With the folder linked, the hive inside it is a plain file, so the link to check is the
        // folder itself.
        EXPECT_TRUE(fs::is_symlink(linkFolder ? foundation::SettingsFolder()
                                              : foundation::SettingsFolder() / "user.hive"));
        EXPECT_NE(testkit::ReadFileBytes(dotfiles.folder / "mimeapps.list").find(ours(type)), std::string::npos);
        // The default that was there is kept in the user's hive, which is written while the lock
        // on the shared folder is held.
        EXPECT_EQ(foundation::ReadUserKey(ReplacedDefaultsKey(), type, ""), type + "=other.desktop");
        EXPECT_EQ(foundation::ReadClassesKey(".pak", "", ""), "CvCrate4");
        EXPECT_NE(testkit::ReadFileBytes(dotfiles.folder / "classes.hive").find("CvCrate4"), std::string::npos);

        ASSERT_EQ(TickGuarded([] { return CheckExtension("PAK", false) ? 0 : 1; }), "ok");
        // The user's own default is back through the link, byte for byte, and its stored copy is
        // gone.
        EXPECT_EQ(testkit::ReadFileBytes(dotfiles.folder / "mimeapps.list"), before);
        EXPECT_EQ(foundation::ReadUserKey(ReplacedDefaultsKey(), type, "forgotten"), "forgotten");
    }
}

}  // namespace
}  // namespace cvc::settings_ui

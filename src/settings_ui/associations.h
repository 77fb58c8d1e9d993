#pragma once
// File associations. The classes hive keeps the keys the associations page
// writes (extension keys naming the class "CvCrate4", the class's text, icon
// and open command, the verb for all files); behind it the desktop is told
// through the files it reads: a desktop entry for the program, a MIME
// package with a glob per associated extension, and the user's default
// applications. Everything is per user, below $XDG_DATA_HOME and
// $XDG_CONFIG_HOME.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::settings_ui {

inline constexpr std::string_view kAssociationClass = "CvCrate4";
inline constexpr std::string_view kAssociationClassText = "Corvid Cratemax 4";
inline constexpr std::string_view kVerbKey = "CvCrate";
inline constexpr std::string_view kVerbText = "Corvid Cratemax";
inline constexpr std::string_view kDesktopFileName = "corvid-cratemax-4.desktop";
inline constexpr std::string_view kMimePackageName = "corvid-cratemax-4.xml";
inline constexpr std::string_view kIconName = "cvcrate4";  // in the hicolor icon theme

// Text keys of the failures: the page's, the start-up repair's, and either's
// when what had been written could not all be undone.
inline constexpr std::string_view kAssociationNotWritten = "OPC230";
inline constexpr std::string_view kAssociationNotRepaired = "OPC231";
inline constexpr std::string_view kAssociationNotUndone = "OPC232";

// The box for a failed change (`repair`: of the start-up repair), the reason
// below the text.
foundation::Message AssociationFailure(const foundation::Status& status, bool repair);

// The program's icon (a 64 by 64 PNG) as the desktop's icon theme takes it.
std::string_view ProgramIconImage();

// The extensions of the associations page with the games each one names.
struct AssociationExtension {
    std::string_view extension;  // upper case
    std::string_view games;
};
const std::vector<AssociationExtension>& AssociationPageExtensions();

// The running program's path, and the command and icon values of the class.
std::filesystem::path ProgramPath();
std::string OpenCommand();
std::string ProgramIconValue();

// The page's operations: each writes the settings and classes keys the page
// writes, then brings the desktop's files in line with them. The first
// failure ends the operation and comes back naming the file and the reason.
// A tick or untick the desktop could not be told of is undone whole: the
// extension's setting, the classes keys and the desktop's files get back
// what they held (what could not be put back is named in the error, whose
// key is then kAssociationNotUndone).
foundation::Status CheckExtension(std::string_view upperExtension, bool checked);
// What the page's loading does for the stored ticks: the keys of every ticked
// extension written again, then the desktop's files.
foundation::Status ApplyStoredAssociations();
foundation::Status SetExternalIcon(bool on);
foundation::Status SetIconPath(const std::string& path);
foundation::Status SetClassTextChange(bool on, const std::string& text);
foundation::Status SetClassText(const std::string& text, bool changeOn);
foundation::Status SetExplorerAdd(bool on);

// What the desktop should know, from the settings and the classes hive.
struct DesktopAssociations {
    std::vector<std::string> extensions;  // lower case, the ones ticked
    std::string classText;
    std::string icon;  // a file path, or empty for the program's own icon
    bool allFiles = false;
    std::filesystem::path program;
};
DesktopAssociations CurrentAssociations();

// The MIME type the desktop gives files of an extension: the one the
// installed database names for "*.ext", else a type of our own.
std::string MimeTypeOf(std::string_view lowerExtension);

// Writes the program's icon, the desktop entry, the MIME package and the
// default applications, then runs the desktop's database updaters when they
// are installed. A file that already holds what would be written is left
// alone; a mimeapps.list that cannot be read is not written. All or nothing:
// when a step fails, the files written before it get back what they held
// (a failure to put one back is named in the error, whose key is then
// kAssociationNotUndone).
foundation::Status WriteDesktopAssociations(const DesktopAssociations& associations);

// The user's mimeapps.list with our default for each of `ours` in its
// [Default Applications] group, in place of the type's line where there is
// one (made when missing), and our defaults for `released` gone or, where
// `giveBack` holds the line ours replaced, that line back in their place.
// Every other line is kept as it was, line endings too.
struct MimeAppsChange {
    std::string text;
    std::map<std::string, std::string> replaced;  // by type: the user's lines ours took the place of
};
MimeAppsChange MimeAppsWithDefaults(const std::string& old, const std::vector<std::string>& ours,
                                    const std::vector<std::string>& released,
                                    const std::map<std::string, std::string>& giveBack = {});

// Where the user's own default lines that ours replaced are kept (one value
// per type), so that an untick gives them back after a restart too.
std::string ReplacedDefaultsKey();

// Text of a desktop entry value, escaped so that it stays one line.
std::string DesktopEntryString(std::string_view text);
// One argument of an Exec line, quoted and escaped.
std::string DesktopExecArgument(std::string_view argument);

}  // namespace cvc::settings_ui

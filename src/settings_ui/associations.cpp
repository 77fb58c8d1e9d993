/*
 * Carries the file associations chosen on the settings page into three places: the stored
 * settings, the classes keys, and the desktop's own files under the XDG folders. The setters store
 * their setting first, then the classes keys that depend on it, and finish by rebuilding the
 * desktop files from what is now stored, so that order matters. The rebuild collects a snapshot,
 * derives a MIME type for each extension, writes the icon, entry and type package, and last edits
 * the user's default applications. A failure there puts the earlier files back and is returned to
 * the caller, with any step that could not be undone added to its detail.
 */
#include "settings_ui/associations.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "foundation/data_dirs.h"
#include "foundation/markup.h"
#include "foundation/options.h"
#include "foundation/replacing_file.h"
#include "foundation/run_program.h"
#include "foundation/settings_store.h"

namespace cvc::settings_ui {

namespace fs = std::filesystem;
namespace settings = foundation::settings;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The XDG base folders themselves (the desktop's files live there, not in ours).
fs::path DataHome() { return foundation::XdgFolder("XDG_DATA_HOME", ".local/share").parent_path(); }
fs::path ConfigHome() { return foundation::XdgFolder("XDG_CONFIG_HOME", ".config").parent_path(); }

// An unset and an empty variable both give the two usual folders. The order is kept, because
// MimeTypeOf takes its answer from the first folder that has one.
std::vector<fs::path> SystemDataDirs() {
    std::vector<fs::path> dirs;
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::stringstream s(list);
    // A folder that is not an absolute path is ignored, as the XDG base
    // directory rules say: it would be read from the working folder.
    for (std::string dir; std::getline(s, dir, ':');)
        if (!dir.empty() && dir[0] == '/') dirs.emplace_back(dir);
    return dirs;
}

// Writes the class keys of an associated extension, as the page does on a tick.
foundation::Status WriteClassKeys() {
    const std::string cls(kAssociationClass);
    const std::pair<std::string, std::string> keys[] = {
        {cls + "\\shell\\open\\command", OpenCommand()},
        {cls + "\\shell", "open"},
        {cls + "\\defaulticon", ProgramIconValue()},
        {cls, std::string(kAssociationClassText)},
    };
    // Stops at the first key that cannot be stored and leaves the earlier ones written;
    // CheckExtension saves the old values beforehand so that it can put them back.
    for (const auto& [key, value] : keys) {
        if (auto s = foundation::StoreClassesKey(key, "", value); !s) return s;
    }
    return {};
}

foundation::Status StoreSetting(const foundation::Setting& setting, const std::string& value) {
    return foundation::StoreUserKey(setting.KeyPath(), std::string(setting.name), value);
}

// Having an icon path stored is not enough: the option must be on and the file must exist at this
// moment. Otherwise the callers fall back to the program's own icon.
bool IconFileUsable() {
    if (!settings::AssIconExt.On()) return false;
    const std::string path = settings::AssIcon.Text();
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

foundation::Status WriteIconKey() {
    return foundation::StoreClassesKey(std::string(kAssociationClass) + "\\defaulticon", "",
                                       IconFileUsable() ? settings::AssIcon.Text() : ProgramIconValue());
}

foundation::Status Sync() { return WriteDesktopAssociations(CurrentAssociations()); }

std::string Trimmed(std::string_view line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
    return std::string(line.substr(begin, end - begin));
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Changing the key makes AssociationFailure choose the "not undone" message over the ordinary one.
// Details are appended, so the first cause stays at the top and several failed steps can all be
// reported.
void NotUndone(foundation::Error& failure, const std::string& detail) {
    failure.key = std::string(kAssociationNotUndone);
    failure.detail += "\n" + detail;
}

// The files a run replaced, with what they held, so that a later failure can
// put them back. A file that already holds what would be written is left
// alone, so that an unchanged file is not rewritten at every start.
class FileJournal {
public:
    foundation::Status Replace(const fs::path& path, const std::string& bytes) {
        auto old = foundation::ReadForRewrite(path);
        if (!old) return old.error();
        std::error_code ec;
        const bool existed = fs::exists(path, ec);
        // The existence test matters when the wanted bytes are empty: equal contents alone would
        // not show that the file is there.
        if (*old == bytes && existed) return {};
        if (auto s = foundation::ReplaceFileContents(path, bytes); !s) return s;
        // Recorded only after the replacement succeeded, so Undo touches no file that this run did
        // not change. A file that was absent is saved without bytes, which tells Undo to remove
        // it.
        saved_.push_back({path, existed ? std::optional<std::string>(std::move(*old)) : std::nullopt});
        return {};
    }

    // Puts every file back, last first; `failure` gains the name of each that
    // could not be, and then the key that says so.
    void Undo(foundation::Error& failure) {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            foundation::Status s;
            std::error_code ec;
            if (it->bytes) {
                // One file that cannot be restored does not stop the loop; the remaining ones are
                // still put back.
                s = foundation::ReplaceFileContents(it->path, *it->bytes);
            } else if (!fs::remove(it->path, ec) && ec) {
                // Removal returns false without an error when the file is already gone, which is
                // the state wanted, so only a real error counts.
                s = foundation::Error{"", "cannot remove " + it->path.string() + ": " + ec.message()};
            }
            if (!s) NotUndone(failure, s.error().detail);
        }
        saved_.clear();
    }

private:
    struct Saved {
        fs::path path;
        std::optional<std::string> bytes;  // none: the file was not there
    };
    std::vector<Saved> saved_;
};

foundation::Status CreateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return foundation::Error{"", "cannot create " + folder.string() + ": " + ec.message()};
    return {};
}

std::string XmlEscape(std::string_view text) { return foundation::EscapeMarkup(text, foundation::ControlBytes::Drop); }

}  // namespace

// Works on text alone and writes nothing. The result carries the new file text and, for each type,
// the user's line that ours displaced; the caller must store those lines before it writes the
// text. Lines that concern neither our types nor the released ones pass through with their spacing
// and line ends.
MimeAppsChange MimeAppsWithDefaults(const std::string& old, const std::vector<std::string>& ours,
                                   const std::vector<std::string>& released,
                                   const std::map<std::string, std::string>& giveBack) {
    const std::string desktop(kDesktopFileName);
    // Lines as the desktop reads them: ended by LF, a CR before it belonging
    // to the end. A last line without LF keeps a final CR as the start of its
    // end, completed by an LF if a line comes after it.
    struct Line {
        std::string text;
        std::string end;  // "\n", "\r\n", "\r" or ""
    };
    std::vector<Line> lines;
    // "a\r\nb" gives "a" with the end "\r\n" and "b" with no end. For the last line the position
    // moves past the size, which ends the loop.
    for (std::size_t at = 0; at < old.size();) {
        std::size_t newline = old.find('\n', at);
        const bool last = newline == std::string::npos;
        if (last) newline = old.size();
        std::string text = old.substr(at, newline - at);
        const bool cr = !text.empty() && text.back() == '\r';
        if (cr) text.pop_back();
        lines.push_back({std::move(text), std::string(cr ? "\r" : "") + (last ? "" : "\n")});
        at = newline + 1;
    }
    // New lines take the end of the first line that has an LF, so a file keeps its own style. A
    // single line ended by a lone CR counts as CRLF; an empty file gets LF.
    std::string eol;
    for (const auto& line : lines)
        if (!line.end.empty() && line.end.back() == '\n') {
            eol = line.end;
            break;
        }
    if (eol.empty()) eol = !lines.empty() && lines.back().end == "\r" ? "\r\n" : "\n";

    std::vector<std::string> wanted;
    // Two extensions can share a MIME type, and the type must still get only one line.
    for (const auto& type : ours)
        if (!Contains(wanted, type)) wanted.push_back(type);
    auto lineOf = [&](const std::string& type) { return type + "=" + desktop; };

    // Each of our types keeps one line in [Default Applications]: the first
    // line of the type is ours in its place (the user's own default there is
    // remembered, to be given back), later ones go. A released type's line of
    // ours gives way to the default it replaced, or goes. A line of exactly
    // our form in [Added Associations] is ours as well, put there by an
    // earlier version. New lines go at the end of the first [Default
    // Applications] group, before the blank lines that part it from the next.
    MimeAppsChange change;
    std::vector<Line> kept;
    std::vector<std::string> placed;
    std::optional<std::size_t> insertAt;
    std::string group;
    bool inFirstDefaults = false;
    for (auto& line : lines) {
        // The trimmed copy serves for comparing only; what is kept is the line as it was written.
        const std::string text = Trimmed(line.text);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            group = text.substr(1, text.size() - 2);
            // Once the first such group has set the insertion point, a later group of the same
            // name no longer moves it, though its lines are still matched below.
            inFirstDefaults = group == "Default Applications" && !insertAt;
            kept.push_back(std::move(line));
            if (inFirstDefaults) insertAt = kept.size();
            continue;
        }
        const auto eq = text.find('=');
        if (eq != std::string::npos && text[0] != '#') {
            const std::string key = Trimmed(text.substr(0, eq));
            const std::string value = Trimmed(text.substr(eq + 1));
            const bool wantedType = Contains(wanted, key);
            const bool releasedType = !wantedType && Contains(released, key);
            if (group == "Default Applications" && wantedType) {
                // The type already has its line, perhaps in an earlier group of the same name, so
                // this one is dropped.
                if (Contains(placed, key)) continue;
                placed.push_back(key);
                // The whole value is compared, so a list such as "other.desktop;" plus ours counts
                // as the user's own and is replaced and remembered entire.
                if (value != desktop) {
                    change.replaced.emplace(key, line.text);
                    line.text = lineOf(key);
                }
            } else if (group == "Default Applications" && releasedType && value == desktop) {
                const auto back = giveBack.find(key);
                // Our line is dropped when nothing is remembered for the type or when the type
                // already has a line. A remembered text with a line break is refused too, since it
                // would put more than one line into the file.
                if (back == giveBack.end() || back->second.find_first_of("\r\n") != std::string::npos ||
                    Contains(placed, key))
                    continue;
                placed.push_back(key);
                line.text = back->second;
            } else if (group == "Added Associations" && (wantedType || releasedType) && value == desktop) {
                continue;
            }
        }
        kept.push_back(std::move(line));
        // Blank lines do not move the insertion point. With the header at 0, one entry at 1 and a
        // blank line at 2, it stays 2, so new lines land directly after the entry.
        if (inFirstDefaults && !text.empty()) insertAt = kept.size();
    }

    std::vector<Line> added;
    for (const auto& type : wanted)
        if (!Contains(placed, type)) added.push_back({lineOf(type), eol});
    // The group is created only when there is something to put in it, parted by a blank line from
    // any text before it. Releasing types therefore never adds an empty group.
    if (!insertAt && !added.empty()) {
        if (!kept.empty() && !Trimmed(kept.back().text).empty()) kept.push_back({"", eol});
        kept.push_back({"[Default Applications]", eol});
        insertAt = kept.size();
    }
    if (insertAt) kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(*insertAt), added.begin(), added.end());
    // Only the last line may stay without its end.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        // A line that used to be last may now have others after it. Without an end it would run
        // together with the next one, and a lone CR would not end it for the desktop.
        if (kept[i].end.empty()) kept[i].end = eol;
        if (kept[i].end == "\r") kept[i].end = "\r\n";
    }
    for (const auto& line : kept) change.text += line.text + line.end;
    return change;
}

// The extensions are in upper case, as the settings lookup is given them; classes keys, globs and
// file patterns use the lowered form. The loops that apply, collect and write associations all
// walk this list, so an extension missing here is never associated, even if a snapshot names it.
const std::vector<AssociationExtension>& AssociationPageExtensions() {
    static const std::vector<AssociationExtension> list = {
        {"ART", "Duke Nukem 3D, Blood, Shadow Warrior, etc.."},
        {"AWF", "Who wants to be a millionaire?, Qui veut gagner des millions?"},
        {"BAG", "Emperor: Battle for Dune"}, {"BIF", "Baldur's Gate"}, {"BKF", "Moto Racer"},
        {"BOX", "Lemmings Revolution"}, {"CRF", "Thief, System Shock 2"}, {"DAT", "Nascar Racing"},
        {"DIR", "Worms Armageddon"}, {"DNI", "realMyst 3D"}, {"DRS", "Age of Empires 2"},
        {"DTA", "Hidden and Dangerous"}, {"FAR", "The Sims"}, {"FFL", "Alien vs Predator"},
        {"GJD", "The 11th Hour"}, {"GOB", "Dark Forces, Indiana Jones 3D"}, {"GRP", "Duke Nukem 3D, Shadow Warrior"},
        {"GZP", "Giants: Citizen Kabuto"}, {"HAL", "Mortyr"}, {"HOG", "Descent, Descent 2, Descent 3"},
        {"MGZ", "Metal Gear Solid"}, {"MN3", "Descent 3"}, {"MTF", "DarkStone"},
        {"NOB", "Vampire: The Masquarade"}, {"PAC", "Desperados: Wanted Dead or Alive, Z"},
        {"PAK", "Dune 2, Half Life, Heretic 2, Lands of Lore, Quake, Quake 2, etc.."},
        {"PBO", "Operation Flashpoint"}, {"PFF", "Delta Force, Delta Force 2"}, {"PK3", "Quake 3"},
        {"PKR", "Tony Hawk Pro Skater 2"}, {"POD", "Terminal Velocity"},
        {"REZ", "Aiken's Artifact, Blood, Blood 2, No One Lives for Ever, Shogo"},
        {"RFH", "Emperor: Battle for Dune"}, {"RL", "The 7th Guest"}, {"RVI", "Revenant"}, {"RVM", "Revenant"},
        {"RVR", "Revenant"}, {"SAD", "Black & White"}, {"SDT", "Dungeon Keeper 2"}, {"SKF", "-+( Siftrake )+-"},
        {"SND", "Heroes of Might && Magic 3"}, {"SNI", "MDK, MDK Mission Laguna Beach"},
        {"SYN", "Breackneck (N.I.C.E.2), Excessive Speed"}, {"TLK", "Hand of Fate, Lands of Lore"},
        {"VL2", "Tribes 2"}, {"VOL", "EarthSiege 2, Tribes, Tribes Extreme"}, {"VP", "Conflict Freespace, Freespace 2"},
        {"WAD", "Doom, Dungeon Keeper 2, Half Life, Quake, etc.."}, {"XCR", "Warlords Battlecry"},
        {"ZFS", "Interstate '76, Interstate '82"}, {"ZIP", "PkWare ZIP"},
    };
    return list;
}

// The link names the running executable, wherever it is installed. If it cannot be read, the bare
// program name is used, which leaves finding it to the search path.
fs::path ProgramPath() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("cvcrate4") : exe;
}

std::string OpenCommand() { return Quoted(ProgramPath()) + " %1"; }
std::string ProgramIconValue() { return Quoted(ProgramPath()) + ",0"; }

namespace {

// The classes keys a tick writes, deepest first, as they were before it.
struct SavedKey {
    std::string path;
    std::optional<std::string> value;  // none: the key was not there
};

foundation::Result<std::vector<SavedKey>> SaveTickKeys(std::string_view upperExtension) {
    const std::string cls(kAssociationClass);
    std::vector<SavedKey> saved;
    // The order serves RestoreKeys: a parent can only go once its children are gone. "shell\\open"
    // gets no value from a tick but lies on the path to the command key, so it is remembered as
    // well.
    for (const std::string& path : {"." + Lower(upperExtension), cls + "\\shell\\open\\command", cls + "\\shell\\open",
                                    cls + "\\shell", cls + "\\defaulticon", cls}) {
        auto value = foundation::FindClassesKey(path, "");
        // A key that cannot be read ends the attempt before anything has been changed, because its
        // old state could not be restored later.
        if (!value) return value.error();
        saved.push_back({path, *value});
    }
    return saved;
}

void RestoreKeys(const std::vector<SavedKey>& saved, foundation::Error& failure) {
    for (const auto& key : saved) {
        if (key.value) {
            // A failed restore is noted and the loop goes on, so as many keys as possible return
            // to their old value.
            if (auto s = foundation::StoreClassesKey(key.path, "", *key.value); !s)
                NotUndone(failure, s.error().detail);
        } else {
            // Keys created by the tick go again (a key that still holds others stays).
            foundation::DeleteClassesKey(key.path, "");
        }
    }
}

}  // namespace

// Ticks or unticks one extension as a single step: either all of it holds afterwards or the
// earlier state is put back. An untick writes no classes key; it changes the setting and the
// desktop's files.
foundation::Status CheckExtension(std::string_view upperExtension, bool checked) {
    const foundation::Setting& association = settings::AssociationOf(upperExtension);
    // The old tick and the old keys have to be read before the first store below, which overwrites
    // the setting.
    const std::string before = association.Text();
    auto keys = SaveTickKeys(upperExtension);
    if (!keys) return keys.error();
    // Must come before Sync, which learns the ticked extensions from the stored settings. If this
    // store fails nothing else has been touched, so there is nothing to undo.
    if (auto s = StoreSetting(association, checked ? "1" : "0"); !s) return s;
    foundation::Status s;
    if (checked) {
        s = foundation::StoreClassesKey("." + Lower(upperExtension), "", std::string(kAssociationClass));
        if (s) s = WriteClassKeys();
    }
    if (s) s = Sync();
    if (s) return s;
    // What the desktop was not told is not left half done: the tick, the
    // keys and the desktop's files go back to what they were (the desktop's
    // files already did).
    foundation::Error failure = s.error();
    if (checked) RestoreKeys(*keys, failure);
    // Restores the stored text itself, not just on or off, so a setting that held neither "1" nor
    // "0" gets its old text again.
    if (auto back = StoreSetting(association, before); !back) NotUndone(failure, back.error().detail);
    return failure;
}

// Call only with a failed status, since the error is read without a test. A step that could not be
// undone outranks both the repair and the write message.
foundation::Message AssociationFailure(const foundation::Status& status, bool repair) {
    foundation::Message message;
    message.icon = foundation::Icon::Warning;
    message.key = std::string(repair ? kAssociationNotRepaired : kAssociationNotWritten);
    if (status.error().key == kAssociationNotUndone) message.key = status.error().key;
    message.reason = status.error().detail;
    return message;
}

foundation::Status ApplyStoredAssociations() {
    bool any = false;
    for (const auto& e : AssociationPageExtensions()) {
        if (settings::AssociationOf(e.extension).Text() != "1") continue;
        if (auto s = foundation::StoreClassesKey("." + Lower(e.extension), "", std::string(kAssociationClass)); !s)
            return s;
        // The class keys are common to all extensions, so they are written once after the loop,
        // and not at all when nothing is ticked.
        any = true;
    }
    if (any) {
        if (auto s = WriteClassKeys(); !s) return s;
    }
    // Runs even with nothing ticked: that is how lines of ours for released types leave the user's
    // default applications.
    return Sync();
}

foundation::Status SetExternalIcon(bool on) {
    if (auto s = StoreSetting(settings::AssIconExt, on ? "1" : "0"); !s) return s;
    // The icon key is computed from the stored settings, so the switch has to be stored first.
    // Turning it on with no usable file still gives the program's icon.
    if (auto s = WriteIconKey(); !s) return s;
    return Sync();
}

foundation::Status SetIconPath(const std::string& path) {
    if (auto s = StoreSetting(settings::AssIcon, path); !s) return s;
    if (auto s = WriteIconKey(); !s) return s;
    return Sync();
}

foundation::Status SetClassTextChange(bool on, const std::string& text) {
    if (auto s = StoreSetting(settings::AssTextChg, on ? "1" : "0"); !s) return s;
    // An empty text never becomes the class name; the standard text stands in for it, just as when
    // the option is off.
    if (auto s = foundation::StoreClassesKey(std::string(kAssociationClass), "",
                                             on && !text.empty() ? text : std::string(kAssociationClassText));
        !s)
        return s;
    return Sync();
}

foundation::Status SetClassText(const std::string& text, bool changeOn) {
    // The text is stored even while the option is off, so it is still there when the option is
    // turned on later; until then the class key holds the standard text.
    if (auto s = StoreSetting(settings::AssText, text); !s) return s;
    if (auto s = foundation::StoreClassesKey(std::string(kAssociationClass), "",
                                             changeOn && !text.empty() ? text : std::string(kAssociationClassText));
        !s)
        return s;
    return Sync();
}

foundation::Status SetExplorerAdd(bool on) {
    if (auto s = StoreSetting(settings::ExplorerAdd, on ? "1" : "0"); !s) return s;
    const std::string verb = "*\\shell\\" + std::string(kVerbKey);
    if (on) {
        // The command is stored before the verb's text. CurrentAssociations judges by that text,
        // so a failure between the two does not count as the option being on.
        if (auto s = foundation::StoreClassesKey(verb + "\\command", "", Quoted(ProgramPath()) + " %1"); !s) return s;
        if (auto s = foundation::StoreClassesKey(verb, "", std::string(kVerbText)); !s) return s;
    } else {
        foundation::DeleteClassesKey(verb, "command");
        foundation::DeleteClassesKey(verb, "");
    }
    return Sync();
}

// Takes everything from the stores and nothing from the page, so a setter must have stored its
// change before the snapshot is made. An icon left empty means that the theme icon is to be used.
DesktopAssociations CurrentAssociations() {
    DesktopAssociations a;
    for (const auto& e : AssociationPageExtensions())
        if (settings::AssociationOf(e.extension).Text() == "1") a.extensions.push_back(Lower(e.extension));
    a.classText = foundation::ReadClassesKey(std::string(kAssociationClass), "", std::string(kAssociationClassText));
    if (IconFileUsable()) a.icon = settings::AssIcon.Text();
    // Compares with the exact verb text: a key that is missing or holds another text counts as
    // off.
    a.allFiles = foundation::ReadClassesKey("*\\shell\\" + std::string(kVerbKey), "", "") == kVerbText;
    a.program = ProgramPath();
    return a;
}

// The line "50:application/zip:*.zip" has its colons at 2 and 18, so the 15 characters between
// them are the type. The first match wins and the weight is not compared. The user's own data
// folder is not searched, so the package written below is not read back from there.
std::string MimeTypeOf(std::string_view lowerExtension) {
    const std::string pattern = "*." + std::string(lowerExtension);
    for (const auto& dir : SystemDataDirs()) {
        // A folder without this file simply yields no lines, and the search moves to the next one.
        std::ifstream globs(dir / "mime" / "globs2");
        for (std::string line; std::getline(globs, line);) {
            // weight:type:pattern[:flags]
            const auto a = line.find(':');
            const auto b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos || line[0] == '#') continue;
            std::string glob = line.substr(b + 1);
            if (const auto c = glob.find(':'); c != std::string::npos) glob.resize(c);
            if (Lower(glob) == pattern) return line.substr(a + 1, b - a - 1);
        }
    }
    // No system type claims the extension, so it gets one of our own, for example
    // "application/x-cvcrate4-grp"; the package written later declares it.
    return "application/x-cvcrate4-" + std::string(lowerExtension);
}

std::string DesktopEntryString(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other control bytes are dropped. The cast matters: bytes of UTF-8 text from 0x80 up
            // would be negative in a signed char and be dropped too.
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// Two layers apply in this order: first the quoting of the command line, then the escaping of any
// entry value. A $ becomes \$ and then \\$, and a backslash ends up as four. A percent sign is
// doubled so that it is not taken for a field code such as %f.
std::string DesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopEntryString(quoted);
}

std::string ReplacedDefaultsKey() { return foundation::SettingsPath("\\Association\\Replaced"); }

namespace {

// The user's mimeapps.list, and the memory of the defaults ours replaced:
// a new memory is stored before the file names ours (and taken back when the
// file cannot be written), a given-back one forgotten once the file is
// written, so that no crash between the two loses the user's default.
foundation::Status WriteDefaultApplications(const std::vector<std::string>& types,
                                            const std::vector<std::string>& released) {
    const fs::path mimeapps = ConfigHome() / "mimeapps.list";
    const std::string memory = ReplacedDefaultsKey();
    // Taken before the read and held until the function returns, so that the text read is still
    // what the file holds when it is replaced.
    foundation::RewriteLock lock(mimeapps);
    if (!lock.ok()) return lock.error();
    auto old = foundation::ReadForRewrite(mimeapps);
    if (!old) return old.error();
    std::map<std::string, std::string> giveBack;
    for (const auto& type : released)
        if (!Contains(types, type))
            if (auto line = foundation::ReadUserKey(memory, type, ""); !line.empty()) giveBack.emplace(type, line);
    const MimeAppsChange change = MimeAppsWithDefaults(*old, types, released, giveBack);
    std::vector<std::pair<std::string, std::string>> overwritten;  // type, what the memory held
    foundation::Status s;
    for (const auto& [type, line] : change.replaced) {
        // What the memory held before is kept, so that a failure further on can restore it instead
        // of just erasing the entry.
        std::string before = foundation::ReadUserKey(memory, type, "");
        s = foundation::StoreUserKey(memory, type, line);
        if (!s) break;
        overwritten.emplace_back(type, std::move(before));
    }
    // An unchanged text is not written, so the user's file is not touched at every start.
    if (s && change.text != *old) s = foundation::ReplaceFileContents(mimeapps, change.text);
    if (!s) {
        foundation::Error failure = s.error();
        for (const auto& [type, before] : overwritten) {
            // Empty stands for no earlier entry, so the value is deleted, not stored as an empty
            // text.
            if (before.empty()) {
                foundation::DeleteUserValue(memory, type);
            } else if (auto back = foundation::StoreUserKey(memory, type, before); !back) {
                NotUndone(failure, back.error().detail);
            }
        }
        return failure;
    }
    // Reached only when the file is as wanted. Each entry is forgotten, even if the user had
    // meanwhile changed the default and our line was no longer there to give way.
    for (const auto& [type, line] : giveBack) foundation::DeleteUserValue(memory, type);
    return {};
}

}  // namespace

// Rebuilds the desktop's files completely from the snapshot, so it can be run repeatedly and does
// not depend on what an earlier run wrote. Folders created here stay even if a later step fails.
foundation::Status WriteDesktopAssociations(const DesktopAssociations& a) {
    const fs::path applications = DataHome() / "applications";
    const fs::path packages = DataHome() / "mime" / "packages";
    const fs::path icons = DataHome() / "icons" / "hicolor" / "64x64" / "apps";
    for (const auto& folder : {applications, packages, icons, ConfigHome()}) {
        if (auto s = CreateFolder(folder); !s) return s;
    }

    std::vector<std::string> types;
    std::vector<std::string> released;
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const auto& e : AssociationPageExtensions()) {
        const std::string ext = Lower(e.extension);
        const std::string type = MimeTypeOf(ext);
        if (std::find(a.extensions.begin(), a.extensions.end(), ext) == a.extensions.end()) {
            // Unticked extensions are collected as well, because their types may still have lines
            // of ours in the user's defaults.
            released.push_back(type);
            continue;
        }
        types.push_back(type);
        package += "  <mime-type type=\"" + XmlEscape(type) + "\">\n    <comment>" + XmlEscape(a.classText) +
                   "</comment>\n    <glob pattern=\"*." + XmlEscape(ext) + "\" weight=\"60\"/>\n  </mime-type>\n";
    }
    package += "</mime-info>\n";

    std::string mimeList;
    for (const auto& t : types) mimeList += t + ";";
    if (a.allFiles) mimeList += "application/octet-stream;";
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    entry += "Name=" + DesktopEntryString(a.classText) + "\n";
    entry += "Comment=" + DesktopEntryString("Open, preview, convert and extract the data archives of PC games") + "\n";
    // The %f is added outside the quoted path: inside it, the percent sign would be doubled and no
    // file would be passed.
    entry += "Exec=" + DesktopExecArgument(a.program.string()) + " %f\n";
    entry += "Icon=" + DesktopEntryString(a.icon.empty() ? std::string(kIconName) : a.icon) + "\n";
    entry += "Terminal=false\nCategories=Utility;Archiving;\n";
    // With nothing ticked and the all-files option off, the key is left out instead of being
    // written empty.
    if (!mimeList.empty()) entry += "MimeType=" + DesktopEntryString(mimeList) + "\n";

    // The entry names its icon by the theme name: the icon goes into the
    // user's own icon theme, where the desktop looks for it.
    FileJournal journal;
    const fs::path icon = icons / (std::string(kIconName) + ".png");
    foundation::Status done = journal.Replace(icon, std::string(ProgramIconImage()));
    if (done) done = journal.Replace(applications / kDesktopFileName, entry);
    if (done) done = journal.Replace(packages / kMimePackageName, package);
    // Comes last because the journal does not cover it: it takes back its own stored memory when
    // it fails, and the journal then only has to restore the three files above.
    if (done) done = WriteDefaultApplications(types, released);
    if (!done) {
        foundation::Error failure = done.error();
        journal.Undo(failure);
        return failure;
    }
    // The results are not looked at: the files are already in place, and a desktop without these
    // tools does not make the call fail.
    foundation::RunProgram({"update-mime-database", (DataHome() / "mime").string()});
    foundation::RunProgram({"update-desktop-database", applications.string()});
    return {};
}

}  // namespace cvc::settings_ui

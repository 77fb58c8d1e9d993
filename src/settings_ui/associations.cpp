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

std::vector<fs::path> SystemDataDirs() {
    std::vector<fs::path> dirs;
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::stringstream s(list);
    for (std::string dir; std::getline(s, dir, ':');)
        if (!dir.empty()) dirs.emplace_back(dir);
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
    for (const auto& [key, value] : keys) {
        if (auto s = foundation::StoreClassesKey(key, "", value); !s) return s;
    }
    return {};
}

foundation::Status StoreSetting(const foundation::Setting& setting, const std::string& value) {
    return foundation::StoreUserKey(setting.KeyPath(), std::string(setting.name), value);
}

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

// Writes `bytes` unless the file holds them already, so that an unchanged
// file is not rewritten at every start.
foundation::Status ReplaceIfChanged(const fs::path& path, const std::string& bytes) {
    auto old = foundation::ReadForRewrite(path);
    if (!old) return old.error();
    std::error_code ec;
    if (*old == bytes && fs::exists(path, ec)) return {};
    return foundation::ReplaceFileContents(path, bytes);
}

foundation::Status CreateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return foundation::Error{"", "cannot create " + folder.string() + ": " + ec.message()};
    return {};
}

std::string XmlEscape(std::string_view text) { return foundation::EscapeMarkup(text, foundation::ControlBytes::Drop); }

}  // namespace

std::string MimeAppsWithDefaults(const std::string& old, const std::vector<std::string>& ours,
                                 const std::vector<std::string>& released) {
    const std::string desktop(kDesktopFileName);
    struct Line {
        std::string text;
        std::string end;  // "\n", "\r\n", or nothing for a last line without one
    };
    std::vector<Line> lines;
    for (std::size_t at = 0; at < old.size();) {
        const std::size_t newline = old.find('\n', at);
        if (newline == std::string::npos) {
            lines.push_back({old.substr(at), ""});
            break;
        }
        std::string text = old.substr(at, newline - at);
        const bool crlf = !text.empty() && text.back() == '\r';
        if (crlf) text.pop_back();
        lines.push_back({std::move(text), crlf ? "\r\n" : "\n"});
        at = newline + 1;
    }
    const std::string eol = lines.empty() || lines[0].end.empty() ? "\n" : lines[0].end;

    // Our lines go at the end of the first [Default Applications] group,
    // before the blank lines that part it from the next group, and our old
    // lines leave every such group. A line of exactly our form in [Added
    // Associations] is ours as well, put there by an earlier version.
    std::vector<Line> kept;
    std::optional<std::size_t> insertAt;
    std::string group;
    bool inFirstDefaults = false;
    for (auto& line : lines) {
        const std::string text = Trimmed(line.text);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            group = text.substr(1, text.size() - 2);
            inFirstDefaults = group == "Default Applications" && !insertAt;
            kept.push_back(std::move(line));
            if (inFirstDefaults) insertAt = kept.size();
            continue;
        }
        const auto eq = text.find('=');
        if (eq != std::string::npos && text[0] != '#') {
            const std::string key = Trimmed(text.substr(0, eq));
            const std::string value = Trimmed(text.substr(eq + 1));
            const bool ourType = Contains(ours, key) || Contains(released, key);
            if (group == "Default Applications" && (Contains(ours, key) || (ourType && value == desktop))) continue;
            if (group == "Added Associations" && ourType && value == desktop) continue;
        }
        kept.push_back(std::move(line));
        if (inFirstDefaults && !text.empty()) insertAt = kept.size();
    }

    std::vector<Line> added;
    for (const auto& type : ours) added.push_back({type + "=" + desktop, eol});
    if (!insertAt && !added.empty()) {
        if (!kept.empty() && kept.back().end.empty()) kept.back().end = eol;
        if (!kept.empty() && !Trimmed(kept.back().text).empty()) kept.push_back({"", eol});
        kept.push_back({"[Default Applications]", eol});
        insertAt = kept.size();
    }
    if (insertAt) {
        // A last line without its newline gets one before anything follows it.
        if (*insertAt > 0 && kept[*insertAt - 1].end.empty()) kept[*insertAt - 1].end = eol;
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(*insertAt), added.begin(), added.end());
    }
    std::string out;
    for (const auto& line : kept) out += line.text + line.end;
    return out;
}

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

fs::path ProgramPath() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("cvcrate4") : exe;
}

std::string OpenCommand() { return Quoted(ProgramPath()) + " %1"; }
std::string ProgramIconValue() { return Quoted(ProgramPath()) + ",0"; }

foundation::Status CheckExtension(std::string_view upperExtension, bool checked) {
    const foundation::Setting& association = settings::AssociationOf(upperExtension);
    const std::string before = association.Text();
    if (auto s = StoreSetting(association, checked ? "1" : "0"); !s) return s;
    foundation::Status s;
    if (checked) {
        s = foundation::StoreClassesKey("." + Lower(upperExtension), "", std::string(kAssociationClass));
        if (s) s = WriteClassKeys();
    }
    if (s) s = Sync();
    // What the desktop was not told is not stored as done: the tick goes back
    // to what it was.
    if (!s) (void)StoreSetting(association, before);
    return s;
}

foundation::Status ApplyStoredAssociations() {
    bool any = false;
    for (const auto& e : AssociationPageExtensions()) {
        if (settings::AssociationOf(e.extension).Text() != "1") continue;
        if (auto s = foundation::StoreClassesKey("." + Lower(e.extension), "", std::string(kAssociationClass)); !s)
            return s;
        any = true;
    }
    if (any) {
        if (auto s = WriteClassKeys(); !s) return s;
    }
    return Sync();
}

foundation::Status SetExternalIcon(bool on) {
    if (auto s = StoreSetting(settings::AssIconExt, on ? "1" : "0"); !s) return s;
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
    if (auto s = foundation::StoreClassesKey(std::string(kAssociationClass), "",
                                             on && !text.empty() ? text : std::string(kAssociationClassText));
        !s)
        return s;
    return Sync();
}

foundation::Status SetClassText(const std::string& text, bool changeOn) {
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
        if (auto s = foundation::StoreClassesKey(verb + "\\command", "", Quoted(ProgramPath()) + " %1"); !s) return s;
        if (auto s = foundation::StoreClassesKey(verb, "", std::string(kVerbText)); !s) return s;
    } else {
        foundation::DeleteClassesKey(verb, "command");
        foundation::DeleteClassesKey(verb, "");
    }
    return Sync();
}

DesktopAssociations CurrentAssociations() {
    DesktopAssociations a;
    for (const auto& e : AssociationPageExtensions())
        if (settings::AssociationOf(e.extension).Text() == "1") a.extensions.push_back(Lower(e.extension));
    a.classText = foundation::ReadClassesKey(std::string(kAssociationClass), "", std::string(kAssociationClassText));
    if (IconFileUsable()) a.icon = settings::AssIcon.Text();
    a.allFiles = foundation::ReadClassesKey("*\\shell\\" + std::string(kVerbKey), "", "") == kVerbText;
    a.program = ProgramPath();
    return a;
}

std::string MimeTypeOf(std::string_view lowerExtension) {
    const std::string pattern = "*." + std::string(lowerExtension);
    for (const auto& dir : SystemDataDirs()) {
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
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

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
    entry += "Exec=" + DesktopExecArgument(a.program.string()) + " %f\n";
    entry += "Icon=" + DesktopEntryString(a.icon.empty() ? std::string(kIconName) : a.icon) + "\n";
    entry += "Terminal=false\nCategories=Utility;Archiving;\n";
    if (!mimeList.empty()) entry += "MimeType=" + DesktopEntryString(mimeList) + "\n";

    // The entry names its icon by the theme name: the icon goes into the
    // user's own icon theme, where the desktop looks for it.
    if (auto s = ReplaceIfChanged(icons / (std::string(kIconName) + ".png"), std::string(ProgramIconImage())); !s)
        return s;
    if (auto s = ReplaceIfChanged(applications / kDesktopFileName, entry); !s) return s;
    if (auto s = ReplaceIfChanged(packages / kMimePackageName, package); !s) return s;
    const fs::path mimeapps = ConfigHome() / "mimeapps.list";
    {
        // Held from reading the user's file to replacing it.
        foundation::RewriteLock lock(mimeapps);
        if (!lock.ok()) return lock.error();
        auto old = foundation::ReadForRewrite(mimeapps);
        if (!old) return old.error();
        const std::string updated = MimeAppsWithDefaults(*old, types, released);
        if (updated != *old) {
            if (auto s = foundation::ReplaceFileContents(mimeapps, updated); !s) return s;
        }
    }
    foundation::RunProgram({"update-mime-database", (DataHome() / "mime").string()});
    foundation::RunProgram({"update-desktop-database", applications.string()});
    return {};
}

}  // namespace cvc::settings_ui

#include "settings_ui/associations.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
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
void WriteClassKeys() {
    const std::string cls(kAssociationClass);
    foundation::WriteClassesKey(cls + "\\shell\\open\\command", "", OpenCommand());
    foundation::WriteClassesKey(cls + "\\shell", "", "open");
    foundation::WriteClassesKey(cls + "\\defaulticon", "", ProgramIconValue());
    foundation::WriteClassesKey(cls, "", std::string(kAssociationClassText));
}

bool IconFileUsable() {
    if (!settings::AssIconExt.On()) return false;
    const std::string path = settings::AssIcon.Text();
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void WriteIconKey() {
    foundation::WriteClassesKey(std::string(kAssociationClass) + "\\defaulticon", "",
                                IconFileUsable() ? settings::AssIcon.Text() : ProgramIconValue());
}

void Sync() { (void)WriteDesktopAssociations(CurrentAssociations()); }

// mimeapps.list with our defaults in its [Default Applications] group: other
// groups and other programs' lines are kept as they are.
std::string MimeAppsWithDefaults(const std::string& old, const std::vector<std::string>& ours,
                                 const std::vector<std::string>& released) {
    const std::string desktop(kDesktopFileName);
    std::vector<std::string> lines;
    std::stringstream in(old);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t group = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "[Default Applications]") group = i;
    if (group == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back("[Default Applications]");
    }
    std::size_t end = group + 1;
    while (end < lines.size() && !(lines[end].size() > 0 && lines[end][0] == '[')) ++end;
    std::vector<std::string> body;
    for (std::size_t i = group + 1; i < end; ++i) {
        const auto eq = lines[i].find('=');
        const std::string key = eq == std::string::npos ? "" : lines[i].substr(0, eq);
        const bool mine = eq != std::string::npos && lines[i].substr(eq + 1) == desktop;
        const bool replaced = std::find(ours.begin(), ours.end(), key) != ours.end();
        const bool dropped = mine && std::find(released.begin(), released.end(), key) != released.end();
        if (!replaced && !dropped) body.push_back(lines[i]);
    }
    for (const auto& type : ours) body.push_back(type + "=" + desktop);
    std::string out;
    for (std::size_t i = 0; i <= group && i < lines.size(); ++i) out += lines[i] + "\n";
    for (const auto& l : body) out += l + "\n";
    for (std::size_t i = end; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string XmlEscape(std::string_view text) { return foundation::EscapeMarkup(text, foundation::ControlBytes::Drop); }

}  // namespace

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

void CheckExtension(std::string_view upperExtension, bool checked) {
    settings::AssociationOf(upperExtension).Write(checked ? "1" : "0");
    if (checked) {
        foundation::WriteClassesKey("." + Lower(upperExtension), "", std::string(kAssociationClass));
        WriteClassKeys();
    }
    Sync();
}

void ApplyStoredAssociations() {
    bool any = false;
    for (const auto& e : AssociationPageExtensions()) {
        if (settings::AssociationOf(e.extension).Text() != "1") continue;
        foundation::WriteClassesKey("." + Lower(e.extension), "", std::string(kAssociationClass));
        any = true;
    }
    if (any) WriteClassKeys();
    Sync();
}

void SetExternalIcon(bool on) {
    settings::AssIconExt.WriteFlag(on);
    WriteIconKey();
    Sync();
}

void SetIconPath(const std::string& path) {
    settings::AssIcon.Write(path);
    WriteIconKey();
    Sync();
}

void SetClassTextChange(bool on, const std::string& text) {
    settings::AssTextChg.WriteFlag(on);
    foundation::WriteClassesKey(std::string(kAssociationClass), "",
                                on && !text.empty() ? text : std::string(kAssociationClassText));
    Sync();
}

void SetClassText(const std::string& text, bool changeOn) {
    settings::AssText.Write(text);
    foundation::WriteClassesKey(std::string(kAssociationClass), "",
                                changeOn && !text.empty() ? text : std::string(kAssociationClassText));
    Sync();
}

void SetExplorerAdd(bool on) {
    settings::ExplorerAdd.WriteFlag(on);
    const std::string verb = "*\\shell\\" + std::string(kVerbKey);
    if (on) {
        foundation::WriteClassesKey(verb + "\\command", "", Quoted(ProgramPath()) + " %1");
        foundation::WriteClassesKey(verb, "", std::string(kVerbText));
    } else {
        foundation::DeleteClassesKey(verb, "command");
        foundation::DeleteClassesKey(verb, "");
    }
    Sync();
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
    std::error_code ec;
    fs::create_directories(applications, ec);
    fs::create_directories(packages, ec);
    fs::create_directories(ConfigHome(), ec);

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
    entry += "Icon=" + DesktopEntryString(a.icon.empty() ? std::string("cvcrate4") : a.icon) + "\n";
    entry += "Terminal=false\nCategories=Utility;Archiving;\n";
    if (!mimeList.empty()) entry += "MimeType=" + DesktopEntryString(mimeList) + "\n";

    if (auto s = foundation::ReplaceFileContents(applications / kDesktopFileName, entry); !s) return s;
    if (auto s = foundation::ReplaceFileContents(packages / kMimePackageName, package); !s) return s;
    const fs::path mimeapps = ConfigHome() / "mimeapps.list";
    if (auto s = foundation::ReplaceFileContents(mimeapps, MimeAppsWithDefaults(ReadAll(mimeapps), types, released)); !s)
        return s;
    foundation::RunProgram({"update-mime-database", (DataHome() / "mime").string()});
    foundation::RunProgram({"update-desktop-database", applications.string()});
    return {};
}

}  // namespace cvc::settings_ui

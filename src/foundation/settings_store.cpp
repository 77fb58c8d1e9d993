#include "foundation/settings_store.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/data_dirs.h"

namespace cvc::foundation {

const std::string SettingsKey = "Software\\Corvid Software\\Corvid Cratemax 4";

std::string SettingsPath(const std::string& suffix) { return SettingsKey + suffix; }

namespace {

// Keys and value names compare without regard to case, as the platform's
// registry does; the stored spelling is the first one written.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string NormaliseKey(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

struct Value {
    std::string name;
    std::string data;
};

struct Key {
    std::string name;                        // full path as first written
    std::map<std::string, Value> values;     // by folded name
};

struct Hive {
    std::map<std::string, Key> keys;         // by folded path
};

std::string Escape(const std::string& s) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted, escaped string starting at line[pos] == '"'. Returns false
// on a malformed field; pos ends behind the closing quote.
bool ReadQuoted(const std::string& line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (pos + 2 > line.size()) return false;
                int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                pos += 2;
                break;
            }
            default: out += e;
        }
    }
    return false;
}

std::filesystem::path HivePath(const char* file) { return SettingsFolder() / file; }

Hive Load(const std::filesystem::path& path) {
    Hive hive;
    std::ifstream in(path, std::ios::binary);
    if (!in) return hive;
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t pos = 0;
        if (line[0] == '[') {
            pos = 1;
            std::string name;
            if (!ReadQuoted(line, pos, name)) {
                current = nullptr;
                continue;
            }
            name = NormaliseKey(name);
            Key& key = hive.keys[Fold(name)];
            if (key.name.empty()) key.name = name;
            current = &key;
        } else if (line[0] == '"' && current) {
            std::string name, data;
            if (!ReadQuoted(line, pos, name)) continue;
            if (pos >= line.size() || line[pos] != '=') continue;
            ++pos;
            if (!ReadQuoted(line, pos, data)) continue;
            current->values[Fold(name)] = Value{name, data};
        }
    }
    return hive;
}

// Writes the hive beside its file and renames it over the old one, so that a
// crash leaves either the old file or the new one, never a torn file.
bool Save(const std::filesystem::path& path, const Hive& hive) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ostringstream out;
    for (const auto& [folded, key] : hive.keys) {
        out << "[\"" << Escape(key.name) << "\"]\n";
        for (const auto& [vf, value] : key.values) out << "\"" << Escape(value.name) << "\"=\"" << Escape(value.data) << "\"\n";
        out << "\n";
    }
    std::string text = out.str();
    std::string tmpl = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    std::string tmpName(buf.data());
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmpName.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(tmpName.c_str());
    return ok;
}

std::string Read(const char* file, const std::string& keyPath, const std::string& valueName,
                 const std::string& defaultValue) {
    Hive hive = Load(HivePath(file));
    auto k = hive.keys.find(Fold(NormaliseKey(keyPath)));
    if (k == hive.keys.end()) return defaultValue;
    auto v = k->second.values.find(Fold(valueName));
    if (v == k->second.values.end()) return defaultValue;
    return v->second.data;
}

void Write(const char* file, const std::string& keyPath, const std::string& valueName, const std::string& value) {
    auto path = HivePath(file);
    Hive hive = Load(path);
    std::string norm = NormaliseKey(keyPath);
    // Creating a key creates every key along its path, as the registry does.
    std::string partial;
    std::size_t start = 0;
    while (true) {
        std::size_t sep = norm.find('\\', start);
        partial = norm.substr(0, sep);
        Key& key = hive.keys[Fold(partial)];
        if (key.name.empty()) key.name = partial;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    Key& key = hive.keys[Fold(norm)];
    auto& slot = key.values[Fold(valueName)];
    if (slot.name.empty()) slot.name = valueName;
    slot.data = value;
    Save(path, hive);
}

constexpr const char* kUserHive = "user.hive";
constexpr const char* kClassesHive = "classes.hive";

}  // namespace

std::filesystem::path SettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string ReadUserKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue) {
    return Read(kUserHive, keyPath, valueName, defaultValue);
}

void WriteUserKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    Write(kUserHive, keyPath, valueName, value);
}

void WriteClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    Write(kClassesHive, keyPath, valueName, value);
}

std::string ReadClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue) {
    return Read(kClassesHive, keyPath, valueName, defaultValue);
}

bool DeleteClassesKey(const std::string& keyPath, const std::string& subKey) {
    auto path = HivePath(kClassesHive);
    Hive hive = Load(path);
    std::string parent = NormaliseKey(keyPath);
    if (hive.keys.find(Fold(parent)) == hive.keys.end()) return false;
    std::string target = subKey.empty() ? parent : NormaliseKey(parent + "\\" + subKey);
    std::string folded = Fold(target);
    auto it = hive.keys.find(folded);
    if (it == hive.keys.end()) return false;
    std::string prefix = folded + "\\";
    for (const auto& [k, v] : hive.keys) {
        if (k.size() > prefix.size() && k.compare(0, prefix.size(), prefix) == 0) return false;
    }
    hive.keys.erase(it);
    return Save(path, hive);
}

bool DeleteUserValue(const std::string& keyPath, const std::string& valueName) {
    auto path = HivePath(kUserHive);
    Hive hive = Load(path);
    auto k = hive.keys.find(Fold(NormaliseKey(keyPath)));
    if (k == hive.keys.end() || k->second.values.erase(Fold(valueName)) == 0) return false;
    return Save(path, hive);
}

}  // namespace cvc::foundation

#include "foundation/settings_store.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "foundation/data_dirs.h"
#include "foundation/replacing_file.h"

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

Hive Parse(const std::string& text) {
    Hive hive;
    std::istringstream in(text);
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

// A missing hive is empty; one that cannot be read is a failure, so that it
// is never written back as if it were empty.
Result<Hive> Load(const std::filesystem::path& path) {
    auto text = ReadForRewrite(path);
    if (!text) return text.error();
    return Parse(*text);
}

Status Save(const std::filesystem::path& path, const Hive& hive) {
    std::ostringstream out;
    for (const auto& [folded, key] : hive.keys) {
        out << "[\"" << Escape(key.name) << "\"]\n";
        for (const auto& [vf, value] : key.values) out << "\"" << Escape(value.name) << "\"=\"" << Escape(value.data) << "\"\n";
        out << "\n";
    }
    return ReplaceFileContents(path, out.str());
}

SettingsFailureReporter& Reporter() {
    static SettingsFailureReporter reporter;
    return reporter;
}

// Each distinct failure once per run: a hive that cannot be read fails every
// call that touches it.
void Report(const std::string& what, const Status& status) {
    if (status) return;
    static std::mutex lock;
    static std::set<std::string> reported;
    const std::string text = what + ": " + status.error().detail;
    SettingsFailureReporter reporter;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!reported.insert(text).second) return;
        reporter = Reporter();
    }
    if (reporter) {
        reporter(Error{"", text});
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

constexpr const char* kNotRead = "The settings cannot be read";
constexpr const char* kNotSaved = "The settings cannot be saved";

std::string Read(const char* file, const std::string& keyPath, const std::string& valueName,
                 const std::string& defaultValue) {
    auto hive = Load(HivePath(file));
    if (!hive) {
        Report(kNotRead, hive.error());
        return defaultValue;
    }
    auto k = hive->keys.find(Fold(NormaliseKey(keyPath)));
    if (k == hive->keys.end()) return defaultValue;
    auto v = k->second.values.find(Fold(valueName));
    if (v == k->second.values.end()) return defaultValue;
    return v->second.data;
}

// Reads the hive, lets `change` edit it and writes it back, all under the
// lock; `change` returns false when there is nothing to write.
Status Change(const char* file, const std::function<bool(Hive&)>& change, bool& changed) {
    changed = false;
    const auto path = HivePath(file);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error{"", "cannot create " + path.parent_path().string() + ": " + ec.message()};
    RewriteLock lock(path);
    if (!lock.ok()) return lock.error();
    auto hive = Load(path);
    if (!hive) return hive.error();
    if (!change(*hive)) return Status::Ok();
    changed = true;
    return Save(path, *hive);
}

Status Write(const char* file, const std::string& keyPath, const std::string& valueName, const std::string& value) {
    bool changed = false;
    return Change(
        file,
        [&](Hive& hive) {
            std::string norm = NormaliseKey(keyPath);
            // Creating a key creates every key along its path, as the registry does.
            std::size_t start = 0;
            while (true) {
                std::size_t sep = norm.find('\\', start);
                std::string partial = norm.substr(0, sep);
                Key& key = hive.keys[Fold(partial)];
                if (key.name.empty()) key.name = partial;
                if (sep == std::string::npos) break;
                start = sep + 1;
            }
            Key& key = hive.keys[Fold(norm)];
            auto& slot = key.values[Fold(valueName)];
            if (slot.name.empty()) slot.name = valueName;
            slot.data = value;
            return true;
        },
        changed);
}

constexpr const char* kUserHive = "user.hive";
constexpr const char* kClassesHive = "classes.hive";

}  // namespace

std::filesystem::path SettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

void SetSettingsFailureReporter(SettingsFailureReporter reporter) { Reporter() = std::move(reporter); }

std::string ReadUserKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue) {
    return Read(kUserHive, keyPath, valueName, defaultValue);
}

Status StoreUserKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    return Write(kUserHive, keyPath, valueName, value);
}

Status StoreClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    return Write(kClassesHive, keyPath, valueName, value);
}

void WriteUserKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    Report(kNotSaved, StoreUserKey(keyPath, valueName, value));
}

void WriteClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    Report(kNotSaved, StoreClassesKey(keyPath, valueName, value));
}

std::string ReadClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue) {
    return Read(kClassesHive, keyPath, valueName, defaultValue);
}

bool DeleteClassesKey(const std::string& keyPath, const std::string& subKey) {
    bool changed = false;
    const Status s = Change(
        kClassesHive,
        [&](Hive& hive) {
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
            return true;
        },
        changed);
    Report(kNotSaved, s);
    return s && changed;
}

bool DeleteUserValue(const std::string& keyPath, const std::string& valueName) {
    bool changed = false;
    const Status s = Change(
        kUserHive,
        [&](Hive& hive) {
            auto k = hive.keys.find(Fold(NormaliseKey(keyPath)));
            return k != hive.keys.end() && k->second.values.erase(Fold(valueName)) > 0;
        },
        changed);
    Report(kNotSaved, s);
    return s && changed;
}

}  // namespace cvc::foundation

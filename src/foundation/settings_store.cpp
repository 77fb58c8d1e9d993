#include "foundation/settings_store.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "foundation/data_dirs.h"
#include "foundation/replacing_file.h"
#include "foundation/settings_hive.h"
#include "foundation/texts.h"

namespace cvc::foundation {

const std::string SettingsKey = "Software\\Corvid Software\\Corvid Cratemax 4";

std::string SettingsPath(const std::string& suffix) { return SettingsKey + suffix; }

namespace {

std::filesystem::path HivePath(const char* file) { return SettingsFolder() / file; }

// A missing hive is empty; one that cannot be read is a failure, so that it
// is never written back as if it were empty.
Result<HiveText> Load(const std::filesystem::path& path) {
    auto text = ReadForRewrite(path);
    if (!text) return text.error();
    return HiveText(*text);
}

SettingsFailureReporter& Reporter() {
    static SettingsFailureReporter reporter;
    return reporter;
}

// Each distinct failure once per run: a hive that cannot be read fails every
// call that touches it. The reporter gets the text key of what failed (its
// text is looked up when the failure is shown, in the language of that
// moment) and the file with the reason as the detail.
void Report(const char* whatKey, const Status& status) {
    if (status) return;
    static std::mutex lock;
    static std::set<std::string> reported;
    const Error failure{whatKey, status.error().detail};
    SettingsFailureReporter reporter;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!reported.insert(failure.key + ": " + failure.detail).second) return;
        reporter = Reporter();
    }
    if (reporter) {
        reporter(failure);
    } else {
        // Without a window the line carries the key too, the same in every
        // language, for scripts and test guards that watch for it.
        std::fprintf(stderr, "%s (%s): %s\n", GetLanguageText(failure.key).c_str(), failure.key.c_str(),
                     failure.detail.c_str());
    }
}

// "The settings cannot be read" and "... saved".
constexpr const char* kNotRead = "ERRSRD";
constexpr const char* kNotSaved = "ERRSSV";

std::string Read(const char* file, const std::string& keyPath, const std::string& valueName,
                 const std::string& defaultValue) {
    auto hive = Load(HivePath(file));
    if (!hive) {
        Report(kNotRead, hive.error());
        return defaultValue;
    }
    return hive->Find(keyPath, valueName).value_or(defaultValue);
}

// Reads the hive, lets `change` edit it and writes it back when its text
// changed, all under the lock; `change` returns whether it did what it was
// asked.
Status Change(const char* file, const std::function<bool(HiveText&)>& change, bool& done) {
    done = false;
    const auto path = HivePath(file);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error{"", "cannot create " + path.parent_path().string() + ": " + ec.message()};
    RewriteLock lock(path);
    if (!lock.ok()) return lock.error();
    auto text = ReadForRewrite(path);
    if (!text) return text.error();
    HiveText hive(*text);
    done = change(hive);
    std::string updated = hive.Text();
    if (updated == *text && std::filesystem::exists(path, ec)) return Status::Ok();
    return ReplaceFileContents(path, updated);
}

Status Write(const char* file, const std::string& keyPath, const std::string& valueName, const std::string& value) {
    bool done = false;
    return Change(
        file,
        [&](HiveText& hive) {
            hive.Store(keyPath, valueName, value);
            return true;
        },
        done);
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

Result<std::optional<std::string>> FindClassesKey(const std::string& keyPath, const std::string& valueName) {
    auto hive = Load(HivePath(kClassesHive));
    if (!hive) return hive.error();
    return hive->Find(keyPath, valueName);
}

bool DeleteClassesKey(const std::string& keyPath, const std::string& subKey) {
    bool deleted = false;
    const Status s =
        Change(kClassesHive, [&](HiveText& hive) { return hive.DeleteKey(keyPath, subKey); }, deleted);
    Report(kNotSaved, s);
    return s && deleted;
}

Status ChangeUserHive(const std::function<void(HiveText&)>& change) {
    // A change that changes nothing writes nothing, not even a new empty hive.
    if (auto hive = Load(HivePath(kUserHive))) {
        const std::string before = hive->Text();
        change(*hive);
        if (hive->Text() == before) return Status::Ok();
    }
    bool done = false;
    const Status s = Change(
        kUserHive,
        [&](HiveText& hive) {
            change(hive);
            return true;
        },
        done);
    Report(kNotSaved, s);
    return s;
}

bool DeleteUserValue(const std::string& keyPath, const std::string& valueName) {
    bool deleted = false;
    const Status s =
        Change(kUserHive, [&](HiveText& hive) { return hive.DeleteValue(keyPath, valueName); }, deleted);
    Report(kNotSaved, s);
    return s && deleted;
}

}  // namespace cvc::foundation

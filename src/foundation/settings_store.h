#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/result.h"

namespace cvc::foundation {

// "Software\Corvid Software\Corvid Cratemax 4"; callers append one of the
// subkey suffixes "\StartUp", "\Options", "\Windows", "\Paths", "\Association".
extern const std::string SettingsKey;

std::string SettingsPath(const std::string& suffix);  // SettingsKey + suffix

// The user hive: a missing key or value reads as the caller's default.
std::string ReadUserKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue);
void WriteUserKey(const std::string& keyPath, const std::string& valueName, const std::string& value);
// Typed reads of the named settings go through the catalogue (options.h).

// The classes hive (file associations and the shell verb).
void WriteClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& value);
// Deletes `subKey` below `keyPath` (the key itself when `subKey` is empty).
// A key that still has sub-keys is not deleted.
bool DeleteClassesKey(const std::string& keyPath, const std::string& subKey);
std::string ReadClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& defaultValue);
// The value when it is there; a hive that cannot be read is the failure, not
// a missing value (for callers that put back what was there).
Result<std::optional<std::string>> FindClassesKey(const std::string& keyPath, const std::string& valueName);

class HiveText;
// Lets `change` edit the user hive as a whole under its lock (several values
// at once); written back once, when its text changed.
Status ChangeUserHive(const std::function<void(HiveText&)>& change);

// Removes one value of the user hive; true when it was there.
bool DeleteUserValue(const std::string& keyPath, const std::string& valueName);

// The hives are rewritten whole under an advisory lock held from reading to
// renaming, so two running programs do not lose each other's values. A hive
// that exists but cannot be read is never written: the write fails.
//
// The calls above return no failure; a hive that cannot be read or written
// goes to the reporter instead (each distinct failure once per run: the key
// is the text key of what failed, the detail names the file and the reason),
// or to the standard error when none is set.
using SettingsFailureReporter = std::function<void(const Error&)>;
void SetSettingsFailureReporter(SettingsFailureReporter reporter);

// The writes for callers that show their own failure: nothing is reported.
Status StoreUserKey(const std::string& keyPath, const std::string& valueName, const std::string& value);
Status StoreClassesKey(const std::string& keyPath, const std::string& valueName, const std::string& value);

// Folder of the hive files: $XDG_CONFIG_HOME/corvid-cratemax-4.
std::filesystem::path SettingsFolder();

}  // namespace cvc::foundation

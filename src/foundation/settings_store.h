#pragma once
#include <filesystem>
#include <string>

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

// Removes one value of the user hive; true when it was there.
bool DeleteUserValue(const std::string& keyPath, const std::string& valueName);

// Folder of the hive files: $XDG_CONFIG_HOME/corvid-cratemax-4.
std::filesystem::path SettingsFolder();

}  // namespace cvc::foundation

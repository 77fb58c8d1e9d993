#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace cvc::foundation {

// Shipped data: the installed data folder, or the build tree's when the
// program runs from it. CVC_DATA_DIR overrides both.
std::filesystem::path ShippedDataDir();
// The program's folder below an XDG base folder: $<variable> when it is an
// absolute path, else <home>/<belowHome>, the home being $HOME when it is
// an absolute path, else the account's home from the password database.
std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& belowHome);
// Files the user adds or the program writes: $XDG_DATA_HOME/corvid-cratemax-4.
std::filesystem::path UserDataDir();
// A data file by name, matched without regard to case: the user folder first,
// then the shipped one.
std::optional<std::filesystem::path> FindDataFile(const std::string& name);
// A file of `folder` whose name equals `name` without regard to case.
std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder, const std::string& name);

}  // namespace cvc::foundation

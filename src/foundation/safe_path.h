#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace cvc::foundation {

// The one way an entry name becomes a path on disk. The name is split at "/"
// and "\" (at "/" alone when `slashOnly`, a "\" then kept as a character); empty, "." and ".." parts and drive letters ("C:") are dropped, so
// the result always lies inside `folder`; control characters become "_". Names
// are raw Windows-1252 bytes unless `utf8` says they are UTF-8 already. A name
// that reduces to nothing becomes `fallback` (a generated name when empty).
// With `keepFolders` false only the last part is kept.
std::filesystem::path SafeEntryPath(const std::filesystem::path& folder, std::string_view entryName,
                                    bool keepFolders = true, bool utf8 = false, const std::string& fallback = "",
                                    bool slashOnly = false);

// The parts of an entry name as SafeEntryPath keeps them (UTF-8).
std::string SafeRelativeName(std::string_view entryName, bool keepFolders = true, bool utf8 = false,
                             bool slashOnly = false);

// True when `path` lies inside `folder` (lexically, after normalisation).
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace cvc::foundation

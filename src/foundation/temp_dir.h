#pragma once
#include <filesystem>
#include <string>

namespace cvc::foundation {

// The private temporary folder of this run, created on first use (with
// mkdtemp under the TmpPath setting, else the system's temporary folder),
// ending in "/". Only what the program creates goes there.
std::string GetTempDir();
std::filesystem::path TempDirPath();
// A fresh, unused file name in the private folder: prefix + random hex + suffix.
std::filesystem::path UniqueTempFile(const std::string& prefix, const std::string& suffix);
// Removes the private folder and everything in it; true when all went.
bool RemoveTempDir();

}  // namespace cvc::foundation

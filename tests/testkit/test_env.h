#pragma once
#include <filesystem>

namespace cvc::testkit {

// Sets XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR to fresh folders of one
// private root; CleanEnvironment removes it.
void IsolateEnvironment();
void CleanEnvironment();
std::filesystem::path EnvironmentRoot();

}  // namespace cvc::testkit

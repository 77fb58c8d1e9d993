#pragma once
#include <filesystem>

namespace cvc::testkit {

// Sets HOME, the XDG folders (config, data, cache, state, runtime) and
// TMPDIR to fresh folders of one private root; CleanEnvironment removes it.
void IsolateEnvironment();
void CleanEnvironment();
std::filesystem::path EnvironmentRoot();

}  // namespace cvc::testkit

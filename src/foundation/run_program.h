#pragma once
// Starts an outside program with an argument list (never through a shell)
// and waits for it.
#include <string>
#include <vector>

namespace cvc::foundation {

// The program's exit status; -1 when it could not be started (not installed).
// Its output goes nowhere.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace cvc::foundation

#pragma once
#include <string>

namespace cvc::foundation {

// The program of a shell open command: the quoted path at its start when that
// file exists (empty otherwise; a quote left open runs to the end), the whole
// trimmed value when it is not quoted.
std::string DefaultProgramFromCommand(const std::string& command);

// The program of the classes root's open command for all files
// ("*\shell\open\command"); empty when there is none.
std::string DetectDefaultProgram();

}  // namespace cvc::foundation

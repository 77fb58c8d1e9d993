/*
 * Finds the program that a shell open command starts, taking the command from the classes root or
 * from the caller. Blank commands give an empty text.
 */
#include "foundation/default_program.h"

#include <filesystem>

#include "foundation/settings_store.h"

namespace cvc::foundation {

std::string DefaultProgramFromCommand(const std::string& command) {
    const auto first = command.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::string value = command.substr(first, command.find_last_not_of(' ') - first + 1);
    if (value.front() != '"') return value;
    // The search starts after the opening quote: "/opt/ed" "%1" closes at 8, so seven characters
    // from 1 give /opt/ed.
    const auto close = value.find('"', 1);
    std::string program = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    std::error_code ec;
    return !program.empty() && std::filesystem::is_regular_file(program, ec) ? program : std::string();
}

std::string DetectDefaultProgram() {
    return DefaultProgramFromCommand(ReadClassesKey("*\\shell\\open\\command", "", ""));
}

}  // namespace cvc::foundation

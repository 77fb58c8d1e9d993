#pragma once
// The formats page without the window: the state of the 11th Hour index
// files, and their check, import and removal with the boxes they bring.
#include <cstdint>
#include <optional>

#include "drivers/gjd_index.h"
#include "foundation/prompter.h"

namespace cvc::settings_ui {

// How the state label looks for a check code (colours as 0xRRGGBB).
struct StatusLook {
    const char* key;
    std::uint32_t text;
    std::uint32_t background;
};
StatusLook GJDStatusLook(std::uint8_t code);

// Checks the program's copies and explains a failure with a warning box.
// Returns the check code.
std::uint8_t ActivateGJDFormat(foundation::Prompter& prompter);

// Asks, then removes the copies. Returns the code the state label shows
// afterwards, or nothing when the answer was No.
std::optional<std::uint8_t> DeactivateGJDFormat(foundation::Prompter& prompter);

// Asks for "Dir.rl" and then "Gjd.Gjd" and replaces the program's copies
// with them, then checks as ActivateGJDFormat does. Returns the code to show,
// or nothing when a dialog was cancelled or a failure answered with Abort.
std::optional<std::uint8_t> ImportGJDFiles(foundation::Prompter& prompter);

}  // namespace cvc::settings_ui

#pragma once
#include <string>
#include <vector>

#include "foundation/prompter.h"

namespace cvc::browser {

// The filters of the open dialog: all files, the two halves of every
// extension the dispatch knows, then one entry per game and format.
std::vector<foundation::FileFilter> OpenDialogFilters();

// The same list in the "description|pattern|..." form, patterns joined by ";".
std::string OpenDialogFilterText();

}  // namespace cvc::browser

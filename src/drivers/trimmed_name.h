#pragma once
#include <string>
#include <string_view>

#include "foundation/archive_entry.h"

namespace cvc::drivers {

// Several formats pad their names with blanks on either side; such a name is
// cut at its first NUL and loses the blanks at both ends.
inline std::string TrimmedEntryName(std::string_view raw) {
    raw = raw.substr(0, raw.find('\0'));
    const auto first = raw.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return foundation::StoredEntryName(raw.substr(first));
}

}  // namespace cvc::drivers

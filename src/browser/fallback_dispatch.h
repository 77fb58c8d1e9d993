#pragma once
#include <set>
#include <string>
#include <vector>

#include "browser/dispatch.h"

namespace cvc::browser {

// The open procedure the fallback dispatcher picks for a head (empty: none).
OpenChoice ChooseFallbackProc(const FileHead& head);

// Tests the head against every signature whatever the extension and calls the
// first match, unless that procedure already refused the file in this
// dispatch (its message is not shown twice).
OpenStep OpenELSEHub(const std::string& path, const FileHead& head, const DispatchContext& context,
                     const std::set<std::string>& refused);

}  // namespace cvc::browser

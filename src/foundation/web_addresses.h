#pragma once
// The program's own addresses on the web, fixed in the build.
namespace cvc::foundation {
inline constexpr const char* kProgramWebPage = "http://www.corvid-software.invalid/cvc4.php3";
}  // namespace cvc::foundation

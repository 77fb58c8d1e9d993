// How long a window test waits for the state it checks. A state that comes
// at once on an idle machine may take many seconds when a dozen copies of a
// test run at once on a loaded one; a test fails only when the state never
// comes within this time.
#pragma once

namespace cvc::testkit {

inline constexpr int kWindowDeadlineMs = 60000;

}  // namespace cvc::testkit

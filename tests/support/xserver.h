#pragma once

// The private X servers of scripts/with-xvfb, for tests that need one.
// Such a test fails, never skips, when the server it was promised is not
// there; it never falls back to a developer's own DISPLAY.

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessel::testing {

// The display name in `variable` (TESSEL_TEST_DISPLAY: depth 24,
// TESSEL_TEST_DISPLAY16: depth 16); throws when it is not set.
inline std::string TestDisplay(const char* variable = "TESSEL_TEST_DISPLAY") {
  const char* d = std::getenv(variable);
  if (d == nullptr || *d == '\0') {
    throw std::runtime_error(std::string(variable) +
                             " is not set: run this test under scripts/with-xvfb (scripts/test does)");
  }
  return d;
}

// Points DISPLAY, which the module's windows open, at the test server.
inline std::string UseTestDisplay(const char* variable = "TESSEL_TEST_DISPLAY") {
  std::string d = TestDisplay(variable);
  setenv("DISPLAY", d.c_str(), 1);
  return d;
}

}  // namespace tessel::testing

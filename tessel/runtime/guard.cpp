/*
 * Builds each diagnostic as a complete string, then hands it to standard error in one fwrite and
 * flushes. Building can throw, and these functions are noexcept, so exceptions are caught here
 * rather than ending the process.
 */
#include "tessel/runtime/guard.h"

#include <cstdio>
#include <string>

#include "tessel/core/format.h"

namespace tessel::runtime {

void logPanic(const char* operation, const CaughtFault& fault) noexcept {
  try {
    std::string line = Sprintf("tessel: panic in %s: %v\n%s\n", operation, fault.text, fault.stack);
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // A literal needs no allocation, so this still works when building the full line threw.
    std::fputs("tessel: panic (no memory to describe it)\n", stderr);
  }
  std::fflush(stderr);
}

void logCallError(std::string_view product, std::string_view call, const Error& err) noexcept {
  try {
    std::string line = "tessel: ";
    if (!product.empty()) line.append(product).append(": ");
    line.append(call).append(": ");
    // A message "a\nb" comes out as "a; b"; newlines in product or call are not replaced.
    for (char ch : err.Message()) {
      if (ch == '\n') {
        line += "; ";
      } else {
        line += ch;
      }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
  std::fflush(stderr);
}

// Newlines inside text are kept, so only its first line carries the prefix.
void logLine(const std::string& text) noexcept {
  try {
    std::string line = "tessel: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
  std::fflush(stderr);
}

}  // namespace tessel::runtime

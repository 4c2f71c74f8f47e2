#pragma once

#include <utility>

#include "tessel/core/fault.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

// Writes "tessel: panic in <operation>: <fault>\n<stack>\n" to standard
// error as one write.
void logPanic(const char* operation, const CaughtFault& fault) noexcept;

// Runs an entry point's body. A fault of any kind stops here, is logged
// under the entry point's name, and the entry point returns faultValue; no
// exception ever crosses into the host.
template <class R, class F>
R guarded(const char* operation, R faultValue, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    logPanic(operation, DescribeCurrentException());
    return faultValue;
  }
}

template <class F>
void guardedVoid(const char* operation, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    logPanic(operation, DescribeCurrentException());
  }
}

// The result code of an operation: kResultOk, or kResultFalse for any error.
inline vst3::tresult resultOf(const Error& err) noexcept { return err ? vst3::kResultFalse : vst3::kResultOk; }

// Writes one "tessel: <text>\n" line to standard error.
void logLine(const std::string& text) noexcept;

}  // namespace tessel::runtime

#pragma once

#include <string>
#include <string_view>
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

// Writes "tessel: <product>: <call>: <message>\n" to standard error (without
// the product when it is empty): a host call on the control thread failed,
// and the host sees only the result code, so the message is what tells the
// plug-in's developer why. A joined error's messages are separated by "; "
// to keep it one line.
void logCallError(std::string_view product, std::string_view call, const Error& err) noexcept;

}  // namespace tessel::runtime

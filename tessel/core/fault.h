#pragma once

#include <exception>
#include <string>

#include "tessel/core/error.h"
#include "tessel/core/result.h"

namespace tessel {

// An unexpected fault: a programming error that stops the operation. It
// records the stack where it was raised. Entry points catch every fault
// and never let one cross into the host.
class Fault : public std::exception {
 public:
  explicit Fault(std::string message);
  explicit Fault(Error error);

  const char* what() const noexcept override { return message_.c_str(); }
  const Error& error() const noexcept { return error_; }
  // The stack at the point of raising, one frame per line.
  std::string StackTrace() const;

 private:
  std::string message_;
  Error error_;
  void* frames_[64];
  int depth_ = 0;
};

// Raises a fault with the given text or error.
[[noreturn]] void Panic(std::string message);
[[noreturn]] void Panic(Error error);

// Raises a fault carrying err when it is present.
inline void Must(const Error& err) {
  if (err) Panic(err);
}

template <class T>
T Must(Result<T> r) {
  if (!r.has_value()) Panic(r.error());
  return std::move(*r);
}

// The stack of the calling thread, one frame per line.
std::string CurrentStackTrace();

// Inside a catch block: the text and stack of the exception being handled.
// A Fault gives its message and the stack where it was raised; any other
// exception its what() (or a fixed text) and the stack at the catch.
struct CaughtFault {
  std::string text;
  std::string stack;
};
CaughtFault DescribeCurrentException() noexcept;

}  // namespace tessel

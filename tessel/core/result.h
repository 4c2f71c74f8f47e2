#pragma once

#include <version>

#include "tessel/core/error.h"

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <optional>
#include <utility>
#endif

namespace tessel {

#if defined(__cpp_lib_expected)

// The outcome of an operation that yields a value or fails.
template <class T>
using Result = std::expected<T, Error>;

// Makes the failure side of a Result: `return Unexpected(err);`.
inline std::unexpected<Error> Unexpected(Error e) { return std::unexpected<Error>(std::move(e)); }

#else

// clang 14 with libstdc++ 12 has no std::expected; this small stand-in
// offers the part of its interface that the project uses.
struct UnexpectedError {
  Error error;
};

inline UnexpectedError Unexpected(Error e) { return UnexpectedError{std::move(e)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : value_(v) {}             // NOLINT
  Result(T&& v) : value_(std::move(v)) {}       // NOLINT
  Result(UnexpectedError u) : error_(std::move(u.error)) {}  // NOLINT
  template <class U>
    requires std::is_convertible_v<U&&, T>
  Result(U&& v) : value_(std::forward<U>(v)) {}  // NOLINT

  bool has_value() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }
  template <class U>
  T value_or(U&& d) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(d));
  }

 private:
  std::optional<T> value_;
  Error error_;
};

#endif

}  // namespace tessel

#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tessel/core/error.h"

namespace tessel {

// One argument of the message formatter. It refers to its value, so it
// must not outlive the full expression it was made in.
class FormatArg {
 public:
  enum class Type { Int, Uint, Float, Bool, String, Error };

  template <std::signed_integral T>
  FormatArg(T v) noexcept : type_(Type::Int), i_(v) {}  // NOLINT
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T v) noexcept : type_(Type::Uint), u_(v) {}  // NOLINT
  FormatArg(bool v) noexcept : type_(Type::Bool), b_(v) {}               // NOLINT
  FormatArg(double v) noexcept : type_(Type::Float), f_(v) {}            // NOLINT
  FormatArg(float v) noexcept : type_(Type::Float), f_(v) {}             // NOLINT
  FormatArg(std::string_view v) noexcept : type_(Type::String), s_(v) {}  // NOLINT
  FormatArg(const char* v) noexcept : type_(Type::String), s_(v ? v : "") {}  // NOLINT
  FormatArg(const std::string& v) noexcept : type_(Type::String), s_(v) {}    // NOLINT
  FormatArg(const Error& v) noexcept : type_(Type::Error), e_(&v) {}          // NOLINT

  Type type() const noexcept { return type_; }
  int64_t i() const noexcept { return i_; }
  uint64_t u() const noexcept { return u_; }
  double f() const noexcept { return f_; }
  bool b() const noexcept { return b_; }
  std::string_view s() const noexcept { return s_; }
  const Error& e() const noexcept { return *e_; }

 private:
  Type type_;
  union {
    int64_t i_;
    uint64_t u_;
    double f_;
    bool b_;
    const Error* e_;
  };
  std::string_view s_;
};

// Formats `fmt` with printf-like verbs:
//   %d integer in decimal; %s text as is; %w an error's message (the error
//   becomes a cause when used through Errorf); %q text quoted with escapes;
//   %v a value in its default form (numbers in their shortest exact form);
//   %X / %x hexadecimal, %f fixed point, with width, zero padding and
//   precision as in printf; %% a percent sign.
std::string FormatList(std::string_view fmt, std::initializer_list<FormatArg> args);

template <class... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  return FormatList(fmt, {FormatArg(args)...});
}

// Like Sprintf, but returns an error whose causes are every %w argument.
Error ErrorfList(std::string_view fmt, std::initializer_list<FormatArg> args);

template <class... A>
Error Errorf(std::string_view fmt, const A&... args) {
  return ErrorfList(fmt, {FormatArg(args)...});
}

// The default form of a 64-bit float: the shortest digits that read back to
// the same value, in exponent form when the decimal exponent is below -4 or
// at least 6; NaN, +Inf and -Inf.
std::string FormatFloat(double v);

// A text in double quotes with backslash escapes for control characters,
// quotes, backslashes, invalid UTF-8 bytes and non-printable characters.
std::string Quote(std::string_view s);

}  // namespace tessel

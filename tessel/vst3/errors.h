#pragma once

#include <cstdint>
#include <string_view>

#include "tessel/core/error.h"

namespace tessel::vst3 {

// The framework's integer error kinds. Operations throughout the framework
// return them (the host stream wrapper, the component runtime, the editor
// bridge); at an entry point every error, whatever its kind, becomes
// kResultFalse. The number of a kind is its `code`.
inline constexpr ErrorKind ErrNotImplemented{"not implemented", -1};
inline constexpr ErrorKind ErrInvalidArgument{"invalid argument", -2};
inline constexpr ErrorKind ErrNilStream{"nil stream", -3};
inline constexpr ErrorKind ErrShortRead{"short read", -4};
inline constexpr ErrorKind ErrInvalidLength{"invalid length", -5};
inline constexpr ErrorKind ErrStreamFailure{"stream failure", -6};
inline constexpr ErrorKind ErrShortWrite{"short write", -7};

// The text of the kind numbered `code`, "unknown error" for any other value.
std::string_view ErrorText(int32_t code) noexcept;

// The kind numbered `code`, or null when there is none.
const ErrorKind* ErrorKindForCode(int32_t code) noexcept;

// Result values as the framework names them (the same numbers as kResultOk,
// kResultTrue and kResultFalse).
inline constexpr int32_t ResultOK = 0;
inline constexpr int32_t ResultOk = ResultOK;
inline constexpr int32_t ResultTrue = ResultOK;
inline constexpr int32_t ResultFalse = 1;

// Width in UTF-16 units of every host text field the module reads or
// writes (String128).
inline constexpr int32_t maxTCharScan = 128;

}  // namespace tessel::vst3

#pragma once

// Texts that cross the binary interface, seen from the host: fixed 8-bit
// and UTF-16 fields read defensively (a plug-in may leave a field without a
// terminator), class identifiers in hexadecimal, and result codes by name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tessel/core/result.h"
#include "tessel/vst3/abi.h"

namespace tessel::host {

using vst3::tresult;

// A 16-byte class identifier, byte 0 first.
using ClassID = std::array<uint8_t, 16>;

// The text of an 8-bit field of `width` bytes: up to its first zero byte or
// the end of the field.
std::string FromChar8(const char* field, size_t width);

template <size_t N>
std::string FromChar8(const char (&field)[N]) {
  return FromChar8(field, N);
}

// The text of a UTF-16 field of `width` units as UTF-8: up to its first zero
// unit or the end of the field; unpaired surrogates become U+FFFD.
std::string FromUTF16(const char16_t* field, size_t width);

template <size_t N>
std::string FromUTF16(const char16_t (&field)[N]) {
  return FromUTF16(field, N);
}

// The 32 upper-case hexadecimal digits of an identifier, byte 0 first.
std::string FormatClassID(const ClassID& cid);

// Parses 32 hexadecimal digits (either case) back into an identifier.
Result<ClassID> ParseClassID(std::string_view hex);

// The identifier stored in a TUID field.
ClassID ToClassID(const char* tuid) noexcept;

// A result code by name: "kResultOk", "kResultFalse", "kNoInterface", ...,
// or "tresult N" for a value without a name.
std::string ResultName(tresult r);

}  // namespace tessel::host

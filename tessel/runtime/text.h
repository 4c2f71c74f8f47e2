#pragma once

#include <string>
#include <string_view>

namespace tessel::runtime {

// The width of every UTF-16 text field of the binary interface (String128).
inline constexpr size_t kString128 = 128;

// Writes text into a 128-unit host field: at most 127 units, never ending
// in half a surrogate pair, always terminated. A null field is skipped.
void copyStringToTChar(char16_t* dst, std::string_view text) noexcept;

// Reads a 128-unit host field up to its first zero unit; null reads empty.
std::string stringFromTChar(const char16_t* src);

}  // namespace tessel::runtime

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tessel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the UTF-8 sequence at s[i], advancing i. An invalid or truncated
// sequence, an encoded surrogate or an overlong form consumes one byte and
// yields U+FFFD with false.
bool decodeUTF8(std::string_view s, size_t& i, char32_t& r) noexcept;

// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values beyond
// U+10FFFF).
void appendUTF8(std::string& out, char32_t r);

// Writes text as UTF-16 into dst: at most dst.size() - 1 units, never ending
// in the high half of a surrogate pair, followed by one zero unit. Units
// after the terminator are left as they were. Returns the units copied.
size_t putUTF16(std::span<char16_t> dst, std::string_view text) noexcept;

// Reads UTF-16 units up to the first zero unit or the end of src and
// returns the text as UTF-8; unpaired surrogates become U+FFFD.
std::string takeUTF16(std::span<const char16_t> src);

// Writes text into an 8-bit field of dst.size() bytes: at most size - 1
// bytes, cut on a character boundary, and zero bytes up to the end.
void copyStringToChar8(std::span<char> dst, std::string_view text) noexcept;

}  // namespace tessel

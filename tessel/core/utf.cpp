/*
 * Converts text between UTF-8 and UTF-16 and fits it into fixed-size fields. decodeUTF8 and
 * appendUTF8 handle one character each, and the UTF-16 functions loop over them, so malformed
 * input turns into U+FFFD instead of stopping a conversion. The field writers cut long text only
 * between characters and leave room for a terminator.
 */
#include "tessel/core/utf.h"

#include <algorithm>
#include <cstring>

namespace tessel {

// The caller must ensure i < s.size(), since the first byte is read unchecked. Each path advances
// i by at least one, so a loop over a text ends.
bool decodeUTF8(std::string_view s, size_t& i, char32_t& r) noexcept {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    r = b0;
    ++i;
    return true;
  }
  size_t need = 0;
  char32_t min = 0;
  char32_t v = 0;
  // The lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
  // beyond U+10FFFF, so they fall through to the invalid branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, min = 0x80, v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, min = 0x800, v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, min = 0x10000, v = b0 & 0x07;
  } else {
    r = kReplacementChar;
    ++i;
    return false;
  }
  if (s.size() - i - 1 < need) {  // truncated sequence
    r = kReplacementChar;
    ++i;
    return false;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      r = kReplacementChar;
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    v = (v << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot exclude everything: E0 80 80 is overlong, and ED A0 80 gives the
  // surrogate 0xD800.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    r = kReplacementChar;
    ++i;
    return false;
  }
  r = v;
  i += need + 1;
  return true;
}

void appendUTF8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t putUTF16(std::span<char16_t> dst, std::string_view text) noexcept {
  if (dst.empty()) return 0;
  const size_t limit = dst.size() - 1;
  size_t n = 0;
  size_t i = 0;
  while (i < text.size() && n < limit) {
    char32_t r = 0;
    decodeUTF8(text, i, r);
    if (r < 0x10000) {
      dst[n++] = static_cast<char16_t>(r);
      continue;
    }
    // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give
    // 0xDE00.
    char32_t v = r - 0x10000;
    dst[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
    if (n == limit) {
      --n;  // the low half does not fit: drop the high half as well
      break;
    }
    dst[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  }
  dst[n] = 0;
  return n;
}

std::string takeUTF16(std::span<const char16_t> src) {
  std::string out;
  size_t end = 0;
  while (end < src.size() && src[end] != 0) ++end;
  out.reserve(end);
  for (size_t i = 0; i < end; ++i) {
    char32_t u = src[i];
    // The bound on i + 1 keeps a high half at the end from pairing with the terminator or reading
    // past src.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      char32_t lo = src[++i];
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, kReplacementChar);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

void copyStringToChar8(std::span<char> dst, std::string_view text) noexcept {
  if (dst.empty()) return;
  size_t n = text.size();
  if (n > dst.size() - 1) {
    // text[n] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so n moves back to that character's lead byte, which is dropped too.
    n = dst.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dst.data(), text.data(), n);
  std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), '\0');
}

}  // namespace tessel

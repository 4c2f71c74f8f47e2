#include "tessel/core/text.h"

#include <locale.h>
#include <wctype.h>

#include "tessel/core/utf.h"

namespace tessel {
namespace {

// Case mapping comes from the C library's Unicode tables. The C.UTF-8
// locale is opened on first use and never changes the process's own locale;
// without it only ASCII letters are mapped.
locale_t unicodeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  locale_t l = unicodeLocale();
  if (!l) return r;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), l));
}

char32_t upperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  locale_t l = unicodeLocale();
  if (!l) return r;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), l));
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ra = 0, rb = 0;
    decodeUTF8(a, i, ra);
    decodeUTF8(b, j, rb);
    if (ra == rb) continue;
    if (lowerRune(ra) == lowerRune(rb) || upperRune(ra) == upperRune(rb)) continue;
    if (lowerRune(upperRune(ra)) == lowerRune(upperRune(rb))) continue;
    return false;
  }
  return i == a.size() && j == b.size();
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t r = 0;
    if (!decodeUTF8(s, i, r)) {
      out += s.substr(start, i - start);  // keep invalid bytes as they are
      continue;
    }
    appendUTF8(out, lowerRune(r));
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t i = begin;
    char32_t r = 0;
    decodeUTF8(s, i, r);
    if (!isSpace(r)) break;
    begin = i;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t i = start;
    char32_t r = 0;
    decodeUTF8(s, i, r);
    if (i != end) start = end - 1, r = kReplacementChar;
    if (!isSpace(r)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tessel

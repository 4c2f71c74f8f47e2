/*
 * Formats text from a pattern with percent verbs, and quotes strings and floats for it. formatImpl
 * scans the pattern, collects flags, width, precision and verb in a Spec and hands one argument at
 * a time to formatOne, which builds the body and passes it to pad. FormatList and ErrorfList
 * differ only in the list of causes: the latter supplies one, and each present error printed with
 * %w is added to it. Mistakes in a pattern do not fail; they show up as marked text in the output.
 */
#include "tessel/core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessel/core/utf.h"

namespace tessel {
namespace {

// Characters outside ASCII that are not printable: C1 controls, spaces other
// than U+0020, format characters, separators, surrogates, private use and
// non-characters. Everything else that decodes is shown as it is.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kHidden[] = {
      {0x80, 0xA0},     {0xAD, 0xAD},     {0x600, 0x605},   {0x61C, 0x61C},   {0x6DD, 0x6DD},
      {0x70F, 0x70F},   {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F}, {0x2028, 0x202F},
      {0x205F, 0x206F}, {0x3000, 0x3000}, {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& rg : kHidden) {
    if (r >= rg.lo && r <= rg.hi) return false;
  }
  // The mask drops the lowest bit, so one test covers both: 0x1FFFE and 0x1FFFF each give 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;  // U+xxFFFE and U+xxFFFF
  return r <= 0x10FFFF;
}

void appendHex(std::string& out, uint64_t v, int width, bool upper) {
  char buf[32];
  std::snprintf(buf, sizeof buf, upper ? "%0*llX" : "%0*llx", width, static_cast<unsigned long long>(v));
  out += buf;
}

// -1 means not given, which keeps an explicit precision of 0 apart from the default.
struct Spec {
  bool zero = false;
  bool minus = false;
  bool plus = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Width counts bytes, so a character of several bytes takes up several places. A longer body is
// never cut. For %05d and -42 the body has 3 bytes and fill is 2, which gives -0042. A minus flag
// wins over a zero flag, and text verbs are filled with spaces.
void pad(std::string& out, std::string_view body, const Spec& spec) {
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  if (body.size() >= width) {
    out += body;
    return;
  }
  size_t fill = width - body.size();
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && spec.verb != 's' && spec.verb != 'q') {
    // Zeros go after a sign.
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
      out += body[0];
      out.append(fill, '0');
      out += body.substr(1);
    } else {
      out.append(fill, '0');
      out += body;
    }
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string formatInteger(const FormatArg& a, const Spec& spec) {
  std::string body;
  bool negative = false;
  uint64_t mag = 0;
  if (a.type() == FormatArg::Type::Int) {
    negative = a.i() < 0;
    // Negating in unsigned arithmetic avoids overflow for the smallest int64, whose magnitude of
    // 2^63 does not fit the signed type.
    mag = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(a.i()) : static_cast<uint64_t>(a.i());
  } else if (a.type() == FormatArg::Type::Uint) {
    mag = a.u();
  } else if (a.type() == FormatArg::Type::Bool) {
    mag = a.b() ? 1 : 0;
  }
  if (spec.verb == 'X' || spec.verb == 'x') {
    // Hex shows sign and magnitude, not two's complement: -255 with %x becomes -ff.
    appendHex(body, mag, 0, spec.verb == 'X');
  } else {
    body = std::to_string(mag);
  }
  if (negative) body.insert(body.begin(), '-');
  else if (spec.plus) body.insert(body.begin(), '+');
  return body;
}

void formatOne(std::string& out, const Spec& spec, const FormatArg& a, std::vector<Error>* causes) {
  using T = FormatArg::Type;
  std::string body;
  switch (spec.verb) {
    case 'd':
    case 'X':
    case 'x':
      if (a.type() == T::Float) {
        // A type that does not fit the verb is named in the output together with its value: %d
        // with the string abc gives %!d(string=abc).
        body = "%!" + std::string(1, spec.verb) + "(float64=" + FormatFloat(a.f()) + ")";
      } else if (a.type() == T::String || a.type() == T::Error) {
        body = "%!" + std::string(1, spec.verb) + "(string=" +
               (a.type() == T::String ? std::string(a.s()) : a.e().Message()) + ")";
      } else {
        body = formatInteger(a, spec);
      }
      break;
    case 'f': {
      double v = a.type() == T::Float ? a.f()
                 : a.type() == T::Int ? static_cast<double>(a.i())
                 : a.type() == T::Uint ? static_cast<double>(a.u())
                                       : 0.0;
      int prec = spec.precision >= 0 ? spec.precision : 6;
      if (std::isnan(v)) {
        body = "NaN";
      } else if (std::isinf(v)) {
        body = v > 0 ? "+Inf" : "-Inf";
      } else {
        // to_chars is independent of the process's locale, which a host
        // may have set to one with a decimal comma.
        char buf[400];
        // The cap of 60 digits keeps the result inside buf: the largest double has 309 digits
        // before the point, so sign, point and decimals bring it to 371 characters at most.
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::min(prec, 60));
        body.assign(buf, res.ptr);
        if (spec.plus && v >= 0) body.insert(body.begin(), '+');
      }
      break;
    }
    case 'q':
      body = Quote(a.type() == T::Error ? a.e().Message() : a.type() == T::String ? std::string(a.s()) : "");
      // Only strings and errors are quoted. Other types are formatted again as %v, and that call
      // does its own padding, so this one must return without reaching pad.
      if (a.type() != T::String && a.type() != T::Error) {
        Spec v = spec;
        v.verb = 'v';
        formatOne(out, v, a, causes);
        return;
      }
      break;
    case 'w':
      if (a.type() == T::Error) {
        // Only a present error becomes a cause. causes is null when the text is not for an error,
        // and then %w just prints the message.
        if (causes && a.e()) causes->push_back(a.e());
        body = a.e().Message();
        break;
      }
      [[fallthrough]];
    case 's':
    case 'v':
      switch (a.type()) {
        case T::Int:
        case T::Uint:
          body = formatInteger(a, spec);
          break;
        case T::Float:
          body = FormatFloat(a.f());
          break;
        case T::Bool:
          body = a.b() ? "true" : "false";
          break;
        case T::String:
          body = a.s();
          break;
        case T::Error:
          body = a.e() ? a.e().Message() : "<nil>";
          break;
      }
      break;
    default:
      body = "%!" + std::string(1, spec.verb) + "(BADVERB)";
      break;
  }
  pad(out, body, spec);
}

std::string formatImpl(std::string_view fmt, std::initializer_list<FormatArg> args, std::vector<Error>* causes) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    size_t j = i + 1;
    // Flags may come in any order and may repeat. Leading zeros are consumed here, so %08d sets
    // zero and then reads a width of 8.
    for (; j < fmt.size(); ++j) {
      char f = fmt[j];
      if (f == '0') spec.zero = true;
      else if (f == '-') spec.minus = true;
      else if (f == '+') spec.plus = true;
      else break;
    }
    if (j < fmt.size() && fmt[j] >= '1' && fmt[j] <= '9') {
      spec.width = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') spec.width = spec.width * 10 + (fmt[j++] - '0');
    }
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      spec.precision = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') spec.precision = spec.precision * 10 + (fmt[j++] - '0');
    }
    if (j >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = fmt[j];
    // Moves to the verb itself, and the loop's own increment then steps past it. For %-8.3f the
    // steps are minus, width 8, precision 3, and i ends on the f.
    i = j;
    // A doubled percent sign uses up no argument.
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    // Too few arguments leave a marker such as %!d(MISSING) and the scan goes on. Surplus
    // arguments are not printed.
    if (next == args.end()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    formatOne(out, spec, *next++, causes);
  }
  return out;
}

}  // namespace

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same value.
  // 1234.5 comes out as 1.2345e+03, which splits into the digits 12345 and the exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci is [-]d[.ddd]e(+|-)dd: split into sign, digits and exponent.
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // Exponents from -4 to 5 are written out in full: 0.0001 and 100000 stay as they are, while
  // 1000000 becomes 1e+06. The exponent gets at least two digits.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    int mag = exp < 0 ? -exp : exp;
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.00123 the digits are 123 and exp is -3, so two zeros follow the point.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // Number of digits before the point. 1234.5 has 4, so the point goes after 1234; 1200 has only
  // the digits 12 and is filled up with two zeros.
  size_t intLen = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out += digits.substr(0, intLen);
    out += '.';
    out += digits.substr(intLen);
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t r = 0;
    // Advances i past what it read. The loop relies on this for bad input too, where the byte at
    // start is written as a hex escape.
    bool ok = decodeUTF8(s, i, r);
    if (!ok) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[start]), 2, false);
      continue;
    }
    // Each continue belongs to the while loop, so a character escaped here skips the checks below.
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (isPrintable(r)) {
      // Copies the original bytes, so no encoding step is needed.
      out += s.substr(start, i - start);
    } else if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      appendHex(out, r, 2, false);
    } else if (r < 0x10000) {
      out += "\\u";
      appendHex(out, r, 4, false);
    } else {
      out += "\\U";
      appendHex(out, r, 8, false);
    }
  }
  out += '"';
  return out;
}

std::string FormatList(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return formatImpl(fmt, args, nullptr);
}

Error ErrorfList(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::vector<Error> causes;
  std::string message = formatImpl(fmt, args, &causes);
  // The message already contains the text of the causes; they are kept so that Is and As can
  // search them. Several %w verbs give several causes, in argument order.
  return Error::Wrap(std::move(message), std::move(causes));
}

}  // namespace tessel

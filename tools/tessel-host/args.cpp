/*
 * Turns command-line text into typed, range-checked values. Parse splits the arguments into
 * positional ones and name/value pairs without judging the values; a command then fetches values
 * by name and gives each to the parser for its form. The numeric parsers cut their text at the
 * separators and pass the pieces to ParseInt or ParseNumber, which refuse leftover characters.
 * Each function returns at the first error it meets, and no state is kept between calls.
 */
#include "tools/tessel-host/args.h"

#include <charconv>
#include <cmath>

#include "tessel/core/format.h"

namespace tessel::host::cli {

std::vector<std::string> Args::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const Option& o : options) {
    if (o.name == name) out.push_back(o.value);
  }
  return out;
}

const std::string* Args::Last(std::string_view name) const {
  const std::string* v = nullptr;
  for (const Option& o : options) {
    // No early exit, so a later option replaces an earlier one. The pointer refers into options
    // and is valid only while this Args lives and its options stay unchanged.
    if (o.name == name) v = &o.value;
  }
  return v;
}

Result<Args> Parse(std::span<const std::string> args,
                   std::initializer_list<std::string_view> known) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "--" and anything with a single dash, such as "-5", count as positional.
    if (!a.starts_with("--") || a.size() == 2) {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits, so "--set=7=0.5" gives the name "set" and the value "7=0.5". The
    // value is copied out before the name is cut short, which would destroy it.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    bool isKnown = false;
    for (std::string_view k : known) isKnown = isKnown || k == name;
    if (!isKnown) return Unexpected(Errorf("unknown option --%s", name));
    if (!hasValue) {
      if (i + 1 >= args.size()) return Unexpected(Errorf("option --%s needs a value", name));
      // Takes the next argument as it stands, even with leading dashes, and the increment keeps
      // the loop from reading it again as an argument of its own.
      value = args[++i];
    }
    out.options.push_back({std::move(name), std::move(value)});
  }
  return out;
}

Result<int64_t> ParseInt(std::string_view what, std::string_view text, int64_t min, int64_t max) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars skips no spaces and accepts no leading '+'. It stops at the first character that
  // does not fit, so comparing end with the end of the text rejects "12ms". A number too large for
  // int64_t sets ec and fails here, before the range check.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Unexpected(Errorf("%s: %q is not a whole number", what, text));
  }
  if (v < min || v > max) {
    return Unexpected(Errorf("%s: %d is outside %d to %d", what, v, min, max));
  }
  return v;
}

Result<double> ParseNumber(std::string_view what, std::string_view text, double min, double max) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also reads "inf" and "nan". NaN has to be caught here, since both range comparisons
  // below are false for it and would let it through.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return Unexpected(Errorf("%s: %q is not a number", what, text));
  }
  if (v < min || v > max) {
    return Unexpected(Errorf("%s: %v is outside %v to %v", what, v, min, max));
  }
  return v;
}

namespace {

Result<vst3::ParamID> parseID(std::string_view what, std::string_view text) {
  // Parsing in 64 bits lets the full unsigned 32-bit range be checked before the cast narrows it.
  auto id = ParseInt(what, text, 0, 0xFFFFFFFF);
  if (!id) return Unexpected(id.error());
  return static_cast<vst3::ParamID>(*id);
}

}  // namespace

Result<ParamSet> ParseSet(std::string_view text) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return Unexpected(Errorf("--set %q: want ID=VALUE", text));
  }
  auto id = parseID("--set parameter ID", text.substr(0, eq));
  if (!id) return Unexpected(id.error());
  auto v = ParseNumber("--set value", text.substr(eq + 1), 0, 1);
  if (!v) return Unexpected(v.error());
  return ParamSet{*id, *v};
}

Result<ParamAutomation> ParseAutomation(std::string_view text) {
  size_t at = text.find('@');
  size_t eq = text.find('=', at == std::string_view::npos ? 0 : at);
  if (at == std::string_view::npos || eq == std::string_view::npos) {
    return Unexpected(Errorf("--automate %q: want ID@SECONDS=VALUE", text));
  }
  auto id = parseID("--automate parameter ID", text.substr(0, at));
  if (!id) return Unexpected(id.error());
  auto s = ParseNumber("--automate time", text.substr(at + 1, eq - at - 1), 0, 1e9);
  if (!s) return Unexpected(s.error());
  auto v = ParseNumber("--automate value", text.substr(eq + 1), 0, 1);
  if (!v) return Unexpected(v.error());
  return ParamAutomation{*id, *s, *v};
}

Result<Point> ParsePoint(std::string_view option, std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return Unexpected(Errorf("%s %q: want X,Y", option, text));
  auto x = ParseInt(Sprintf("%s x", option), text.substr(0, comma), 0, 32767);
  if (!x) return Unexpected(x.error());
  auto y = ParseInt(Sprintf("%s y", option), text.substr(comma + 1), 0, 32767);
  if (!y) return Unexpected(y.error());
  return Point{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

Result<Point> ParseClick(std::string_view text) { return ParsePoint("--click", text); }

namespace {

// Splits "A:B[:C]" at its colons.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    // Without a further colon the length is npos, which takes the rest. The result has at least
    // one field, even for empty text, so callers may use f[0] unchecked; "a:" gives "a" and an
    // empty field. The fields are views into text.
    out.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

}  // namespace

Result<Drag> ParseDrag(std::string_view text) {
  const std::vector<std::string_view> f = fields(text);
  // The size tests come first because they guard f[1] and f[2]. Requiring a comma in f[1] makes
  // the unchecked find further down valid, and a third field can only be "shift", so its presence
  // alone sets the flag at the end.
  if (f.size() < 2 || f.size() > 3 || (f.size() == 3 && f[2] != "shift") || f[1].find(',') == std::string_view::npos) {
    return Unexpected(Errorf("--drag %q: want X,Y:DX,DY or X,Y:DX,DY:shift", text));
  }
  auto at = ParsePoint("--drag", f[0]);
  if (!at) return Unexpected(at.error());
  const size_t comma = f[1].find(',');
  auto dx = ParseInt("--drag dx", f[1].substr(0, comma), -32767, 32767);
  if (!dx) return Unexpected(dx.error());
  auto dy = ParseInt("--drag dy", f[1].substr(comma + 1), -32767, 32767);
  if (!dy) return Unexpected(dy.error());
  return Drag{*at, {static_cast<int32_t>(*dx), static_cast<int32_t>(*dy)}, f.size() == 3};
}

Result<Wheel> ParseWheel(std::string_view text) {
  const std::vector<std::string_view> f = fields(text);
  if (f.size() != 2) return Unexpected(Errorf("--wheel %q: want X,Y:N", text));
  auto at = ParsePoint("--wheel", f[0]);
  if (!at) return Unexpected(at.error());
  auto n = ParseInt("--wheel steps", f[1], -100, 100);
  if (!n) return Unexpected(n.error());
  if (*n == 0) return Unexpected(Error::New("--wheel steps: 0 steps move nothing"));
  return Wheel{*at, static_cast<int32_t>(*n)};
}

Result<KeyName> ParseKey(std::string_view text) {
  const std::vector<std::string_view> f = fields(text);
  const bool shift = f.size() == 2 && f[1] == "shift";
  const std::string_view name = f[0];
  struct named {
    const char* name;
    uint32_t keysym;
    char16_t character;
    int16_t code;
  };
  static constexpr named keys[] = {
      {"Up", 0xFF52, 0, vst3::KEY_UP},           {"Down", 0xFF54, 0, vst3::KEY_DOWN},
      {"Left", 0xFF51, 0, vst3::KEY_LEFT},       {"Right", 0xFF53, 0, vst3::KEY_RIGHT},
      {"Tab", 0xFF09, 0, vst3::KEY_TAB},         {"Space", 0x20, u' ', vst3::KEY_SPACE},
      {"Return", 0xFF0D, 0, vst3::KEY_RETURN},   {"Escape", 0xFF1B, 0, vst3::KEY_ESCAPE},
      {"BackSpace", 0xFF08, 0, vst3::KEY_BACK},  {"Delete", 0xFFFF, 0, vst3::KEY_DELETE},
      {"Home", 0xFF50, 0, vst3::KEY_HOME},       {"End", 0xFF57, 0, vst3::KEY_END},
      {"PageUp", 0xFF55, 0, vst3::KEY_PAGEUP},   {"PageDown", 0xFF56, 0, vst3::KEY_PAGEDOWN},
  };
  // Lets through a bare name or a name with ":shift". "Up:ctrl" has two fields but shift is false,
  // so it falls to the error below, as do three fields.
  if (f.size() <= 2 && (f.size() == 1 || shift)) {
    for (const named& k : keys) {
      if (name == k.name) return KeyName{std::string(name), k.keysym, k.character, k.code, shift};
    }
    if (name.size() == 1) {
      const char c = name[0];
      // X names a letter key by its lower-case keysym; Shift makes it upper.
      if (c >= 'a' && c <= 'z') return KeyName{std::string(name), uint32_t(c), char16_t(shift ? c - 32 : c), 0, shift};
      // An upper-case letter implies Shift even without ":shift": "A" gives keysym 97 (that of
      // 'a'), character 'A' and shift true.
      if (c >= 'A' && c <= 'Z') return KeyName{std::string(name), uint32_t(c + 32), char16_t(c), 0, true};
      if (c >= '0' && c <= '9') return KeyName{std::string(name), uint32_t(c), char16_t(c), 0, shift};
    }
  }
  return Unexpected(Errorf("--key %q: want a key name (Up, Down, Left, Right, Tab, Space, Return, Escape, "
                           "BackSpace, Delete, Home, End, PageUp, PageDown, a letter or a digit), with :shift "
                           "for Shift held",
                           text));
}

Result<Size> ParseSize(std::string_view text) {
  // Splits at the first 'x': "800x600" gives 800 and 600, while "0x10" is read as width 0 and
  // refused.
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return Unexpected(Errorf("--size %q: want WxH", text));
  auto w = ParseInt("--size width", text.substr(0, x), 1, 16384);
  if (!w) return Unexpected(w.error());
  auto h = ParseInt("--size height", text.substr(x + 1), 1, 16384);
  if (!h) return Unexpected(h.error());
  return Size{static_cast<int32_t>(*w), static_cast<int32_t>(*h)};
}

}  // namespace tessel::host::cli

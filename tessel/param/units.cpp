#include "tessel/param/units.h"

#include <algorithm>
#include <utility>

#include "tessel/core/format.h"
#include "tessel/core/text.h"

namespace tessel::param {
namespace {

auto refuse(std::string_view text) {
  return Unexpected(Errorf("%w %q", Error(ErrInvalidNumber), text));
}

// A number printed with a fixed count of decimals, without the sign of a
// value that rounds to zero ("-0.0" would show a negative zero).
std::string fixed(double v, int decimals) {
  std::string s = Sprintf("%." + std::to_string(std::clamp(decimals, 0, 9)) + "f", v);
  if (!s.empty() && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

// The text without blanks around it and, when it ends with `unit` (in any
// case), without the unit and the blanks before it.
std::string_view withoutUnit(std::string_view text, std::string_view unit) {
  std::string_view t = trimSpace(text);
  if (t.size() >= unit.size() && equalFold(t.substr(t.size() - unit.size()), unit)) {
    t = trimSpace(t.substr(0, t.size() - unit.size()));
  }
  return t;
}

// A finite number making up the whole of `number`; errors quote `text`,
// what the user typed.
Result<double> finite(std::string_view number, std::string_view text) {
  Result<double> v = ParseNumber(number);
  if (!v.has_value() || !std::isfinite(*v)) return refuse(text);
  return *v;
}

}  // namespace

TextForm DecibelText(int decimals, double silence) {
  return {
      [decimals, silence](double plain) -> std::string {
        if (!(plain > silence)) return "-inf dB";
        return fixed(plain, decimals) + " dB";
      },
      [silence](std::string_view text) -> Result<double> {
        const std::string_view number = withoutUnit(text, "dB");
        if (equalFold(number, "-inf") || equalFold(number, "-infinity")) return silence;
        return finite(number, text);
      },
  };
}

TextForm PercentText(int decimals) {
  return {
      [decimals](double plain) { return fixed(plain, decimals) + " %"; },
      [](std::string_view text) { return finite(withoutUnit(text, "%"), text); },
  };
}

TextForm BalanceText() {
  return {
      [](double plain) -> std::string {
        const double units = std::round(plain);  // halves away from zero
        if (!(units != 0) || !std::isfinite(units)) return "C";
        std::string s(units < 0 ? "L" : "R");
        s += fixed(std::abs(units), 0);
        return s;
      },
      [](std::string_view text) -> Result<double> {
        const std::string_view t = trimSpace(text);
        if (equalFold(t, "C")) return 0.0;
        if (!t.empty() && (t[0] == 'L' || t[0] == 'l' || t[0] == 'R' || t[0] == 'r')) {
          const std::string_view amount = trimSpace(t.substr(1));
          // The side gives the sign; a sign of its own is refused.
          if (amount.empty() || amount[0] == '+' || amount[0] == '-') return refuse(text);
          Result<double> v = finite(amount, text);
          if (!v.has_value()) return v;
          return t[0] == 'L' || t[0] == 'l' ? -*v : *v;
        }
        return finite(t, text);
      },
  };
}

TextForm SwitchText(std::string on, std::string off) {
  return {
      [on, off](double plain) { return plain >= 0.5 ? on : off; },
      [on, off](std::string_view text) -> Result<double> {
        const std::string_view t = trimSpace(text);
        if (equalFold(t, on)) return 1.0;
        if (equalFold(t, off)) return 0.0;
        return finite(t, text);
      },
  };
}

Builder Switch(uint32_t id, std::string name, bool on) {
  TextForm text = SwitchText();
  Builder b = New(id, std::move(name));
  b.Range(0, 1).Steps(1).Default(on ? 1 : 0).Formatter(std::move(text.Format), std::move(text.Parse));
  return b;
}

Builder Bypass(uint32_t id, std::string name) {
  Builder b = Switch(id, std::move(name));
  b.AddFlags(IsBypass);
  return b;
}

}  // namespace tessel::param

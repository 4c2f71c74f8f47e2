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
    if (o.name == name) v = &o.value;
  }
  return v;
}

Result<Args> Parse(std::span<const std::string> args,
                   std::initializer_list<std::string_view> known) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--") || a.size() == 2) {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::string value;
    bool hasValue = false;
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
      value = args[++i];
    }
    out.options.push_back({std::move(name), std::move(value)});
  }
  return out;
}

Result<int64_t> ParseInt(std::string_view what, std::string_view text, int64_t min, int64_t max) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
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

Result<Point> ParseClick(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return Unexpected(Errorf("--click %q: want X,Y", text));
  auto x = ParseInt("--click x", text.substr(0, comma), 0, 32767);
  if (!x) return Unexpected(x.error());
  auto y = ParseInt("--click y", text.substr(comma + 1), 0, 32767);
  if (!y) return Unexpected(y.error());
  return Point{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

}  // namespace tessel::host::cli

#include "tessel/param/parameter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>

#include "tessel/core/format.h"
#include "tessel/param/units.h"

namespace tessel::param {
namespace {

// Below this factor (2^-52) the logarithmic curve is indistinguishable from
// a straight line and the mapping stays linear.
constexpr double kMinLogFactor = 2.220446049250313e-16;

// A one-pole ramp settles on its target once the remainder is below this
// fraction of the distance the ramp started with.
constexpr double kSettleFraction = 1e-6;

bool equalsIgnoreCase(std::string_view s, std::string_view word) noexcept {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// For a syntactically valid decimal number that does not fit a double:
// whether its magnitude is too large (true) or too small (false). Only the
// sign of the decimal exponent matters, as the limits are far from 1.
bool overflows(std::string_view s) noexcept {
  size_t i = 0;
  int64_t intDigits = 0;   // significant digits before the point
  int64_t leadZeros = 0;   // zeros after the point before the first non-zero digit
  bool seenNonZero = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    if (s[i] != '0') seenNonZero = true;
    if (seenNonZero) ++intDigits;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i) {
      if (s[i] != '0') seenNonZero = true;
      if (!seenNonZero) ++leadZeros;
    }
  }
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
    }
    if (neg) exp = -exp;
  }
  int64_t magnitude = intDigits > 0 ? intDigits + exp : exp - leadZeros;
  return magnitude > 0;
}

// Reads the whole text as a decimal floating-point number: an optional sign,
// digits with an optional point and exponent, or inf / infinity (signed) and
// nan, letters in any case. Nothing else may be present, not even blanks.
// Values too small for a double read as zero; values too large are errors.
Result<double> parseNumber(std::string_view text) {
  auto invalid = [&] { return Unexpected(Errorf("%w %q", Error(ErrInvalidNumber), text)); };
  std::string_view s = text;
  bool negative = false;
  bool signedText = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    signedText = true;
    s.remove_prefix(1);
  }
  if (equalsIgnoreCase(s, "inf") || equalsIgnoreCase(s, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (!signedText && equalsIgnoreCase(s, "nan")) return std::nan("");
  // from_chars would also take its own sign and nan(...) forms; only
  // digits or a point may start the unsigned part.
  if (s.empty() || !(isDigit(s[0]) || s[0] == '.')) return invalid();
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ptr != s.data() + s.size()) return invalid();
  if (ec == std::errc::result_out_of_range) {
    if (overflows(s)) {
      return Unexpected(Errorf("%w %q: value out of range", Error(ErrInvalidNumber), text));
    }
    v = 0;
  } else if (ec != std::errc()) {
    return invalid();
  }
  return negative ? -v : v;
}

}  // namespace

Result<double> ParseNumber(std::string_view text) { return parseNumber(text); }

// --- Smoother ---------------------------------------------------------------

Smoother::Smoother(SmoothingType type, double rate, double threshold, double initial) noexcept
    : smoothingType_(type),
      target_(std::isfinite(initial) ? initial : 0),
      current_(std::isfinite(initial) ? initial : 0),
      rate_(rate),
      threshold_(threshold),
      ackTarget_(std::isfinite(initial) ? initial : 0),
      activeMode_(type) {}

void Smoother::SetTarget(double t) noexcept {
  if (!std::isfinite(t)) return;
  // A change equal to the threshold is taken.
  if (std::abs(t - target_.load()) < threshold_.load()) return;
  target_.store(t);
  smoothing_.store(true);
}

void Smoother::Reset(double v) noexcept {
  if (!std::isfinite(v)) return;
  target_.store(v);
  current_.store(v);
  ackTarget_ = v;
  step_ = 0;
  smoothing_.store(false);
}

double Smoother::Next() noexcept {
  double cur = current_.load(std::memory_order_relaxed);
  const double tgt = target_.load();
  if (tgt != ackTarget_) {
    // A new target: plan the ramp from where the value is now.
    ackTarget_ = tgt;
    const double rate = rate_.load(std::memory_order_relaxed);
    activeMode_ = smoothingType_;
    if (activeMode_ == LogarithmicSmoothing && !(cur > 0 && tgt > 0)) {
      activeMode_ = ExponentialSmoothing;
    }
    switch (activeMode_) {
      case LinearSmoothing: {
        double samples = std::isfinite(rate) ? std::round(rate) : 1;
        if (samples < 1) samples = 1;
        step_ = (tgt - cur) / samples;
        break;
      }
      case LogarithmicSmoothing:
        logCurrent_ = std::log(cur);
        logTarget_ = std::log(tgt);
        logStep_ = std::abs(logTarget_ - logCurrent_) * kSettleFraction;
        step_ = rate > 0 && rate <= 1 ? rate : 1;
        break;
      default:  // ExponentialSmoothing
        logStep_ = std::abs(tgt - cur) * kSettleFraction;
        step_ = rate > 0 && rate <= 1 ? rate : 1;
        break;
    }
  }
  if (cur == tgt) {
    if (smoothing_.load(std::memory_order_relaxed)) {
      smoothing_.store(false);
      // A target set between the load above and the clear keeps the flag.
      if (target_.load() != ackTarget_) smoothing_.store(true);
    }
    return cur;
  }
  double next;
  switch (activeMode_) {
    case LinearSmoothing:
      next = cur + step_;
      if (step_ == 0 || (step_ > 0 ? next >= tgt : next <= tgt)) next = tgt;
      break;
    case LogarithmicSmoothing:
      logCurrent_ += (logTarget_ - logCurrent_) * step_;
      next = std::abs(logTarget_ - logCurrent_) <= logStep_ ? tgt : std::exp(logCurrent_);
      break;
    default:
      next = cur + (tgt - cur) * step_;
      if (std::abs(tgt - next) <= logStep_ || next == cur) next = tgt;
      break;
  }
  current_.store(next, std::memory_order_relaxed);
  return next;
}

// --- Parameter: values and mapping --------------------------------------------

void Parameter::SetPlain(double p) noexcept {
  if (!std::isfinite(p)) return;
  SetNormalized(Normalize(p));
}

double Parameter::Normalize(double plain) const noexcept {
  if (std::isnan(plain)) return 0;
  if (StepCount > 0) return clampUnit((plain - Min) / StepCount);
  if (Max <= Min) return 0;
  const double u = clampUnit((plain - Min) / (Max - Min));
  if (logarithmicFactor_ > kMinLogFactor && u > 0 && u < 1) {
    return std::log1p(u * logarithmicFactor_) / logarithmicScale_;
  }
  return u;
}

double Parameter::denormalizeContinuous(double n) const noexcept {
  if (!(logarithmicFactor_ > 0)) return n * (Max - Min) + Min;
  if (n == 0) return Min;
  if (n == 1) return Max;
  if (logarithmicFactor_ > kMinLogFactor) {
    n = clampUnit(std::expm1(n * logarithmicScale_) / logarithmicFactor_);
  }
  const double plain = n * (Max - Min) + Min;
  return plain > Max ? Max : plain;
}

void Parameter::SetLogarithmic(double factor) noexcept {
  if (std::isfinite(factor) && factor > 0) {
    logarithmicFactor_ = factor;
    logarithmicScale_ = std::log1p(factor);
  } else {
    logarithmicFactor_ = 0;
    logarithmicScale_ = 0;
  }
}

// --- Parameter: text ----------------------------------------------------------

std::string Parameter::FormatValue(double normalized) const {
  const double plain = Denormalize(normalized);
  if (formatFunc_) return formatFunc_(plain);
  return Sprintf(StepCount > 0 ? "%.0f" : "%.2f", plain);
}

Result<double> Parameter::ParseValue(std::string_view text) const {
  Result<double> plain = parseFunc_ ? parseFunc_(text) : parseNumber(text);
  if (!plain.has_value()) return Unexpected(plain.error());
  return Normalize(*plain);
}

void Parameter::SetFormatter(FormatFunc format, ParseFunc parse) {
  formatFunc_ = std::move(format);
  parseFunc_ = std::move(parse);
}

// --- Parameter: smoothing -----------------------------------------------------

void Parameter::AttachSmoother(std::shared_ptr<Smoother> s) {
  if (!s) {
    DisableSmoothing();
    return;
  }
  bool kept = false;
  for (const auto& held : smoothers_) kept = kept || held == s;
  if (!kept) smoothers_.push_back(s);
  smoother_.store(s.get(), std::memory_order_release);
}

void Parameter::DisableSmoothing() noexcept { smoother_.store(nullptr, std::memory_order_release); }

double Parameter::SmoothedValue() const noexcept {
  if (Smoother* s = GetSmoother()) return s->Value();
  return GetPlain();
}

double Parameter::Advance() noexcept {
  if (Smoother* s = GetSmoother()) return s->Next();
  return GetPlain();
}

}  // namespace tessel::param

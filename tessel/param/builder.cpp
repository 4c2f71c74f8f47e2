/*
 * Gathers a parameter's definition through chained calls that write straight into one shared
 * Parameter, while rejected step counts, defaults and logarithmic factors become recorded errors.
 * The default is held in plain units until TryBuild, which maps it with the final range and then
 * adds the checks that need the whole definition. Choice runs the same chain and gives its
 * formatter and parser one shared table of options.
 */
#include "tessel/param/builder.h"

#include <cmath>
#include <utility>

#include "tessel/core/format.h"
#include "tessel/core/text.h"

namespace tessel::param {

// The Parameter made here is the one TryBuild hands out, so chained calls after a build still
// change it. The name is copied to ShortName before Name takes it by move.
Builder::Builder(uint32_t id, std::string name) : param_(std::make_shared<Parameter>()) {
  param_->ID = id;
  param_->ShortName = name;
  param_->Name = std::move(name);
}

Builder New(uint32_t id, std::string name) { return Builder(id, std::move(name)); }

Builder& Builder::Range(double min, double max) {
  param_->Min = min;
  param_->Max = max;
  return *this;
}

Builder& Builder::Steps(int32_t count) {
  if (count < 0) {
    errs_.push_back(Errorf("step count %d: %w", count, Error(ErrInvalidStepCount)));
  } else {
    param_->StepCount = count;
  }
  return *this;
}

// The value stays unmapped because Range, Steps or Logarithmic may still follow:
// Default(5).Range(0, 10) ends up as 0.5.
Builder& Builder::Default(double plain) {
  if (!std::isfinite(plain)) {
    errs_.push_back(Errorf("default value %v: %w", plain, Error(ErrInvalidNumber)));
  } else {
    rawDefault_ = plain;
  }
  return *this;
}

Builder& Builder::AddFlags(uint32_t flags) {
  param_->Flags |= flags;
  return *this;
}

Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->SetFormatter(std::move(format), std::move(parse));
  return *this;
}

Builder& Builder::Unit(std::string unit) {
  param_->Unit = std::move(unit);
  return *this;
}

Builder& Builder::ShortName(std::string shortName) {
  param_->ShortName = std::move(shortName);
  return *this;
}

Builder& Builder::UnitID(int32_t unitID) {
  param_->UnitID = unitID;
  return *this;
}

Builder& Builder::Logarithmic(double factor) {
  if (!std::isfinite(factor) || factor < 0) {
    errs_.push_back(Errorf("logarithmic factor %v: %w", factor, Error(ErrInvalidNumber)));
  } else {
    param_->SetLogarithmic(factor);
  }
  return *this;
}

BuildResult Builder::TryBuild() {
  Parameter& p = *param_;
  p.DefaultValue = p.Normalize(rawDefault_);
  p.SetNormalized(p.DefaultValue);

  // Validation adds to a copy, so building twice reports no check twice and Err() keeps to the
  // recorded errors.
  std::vector<Error> errs = errs_;
  if (p.Name.empty()) errs.push_back(Error(ErrMissingName));
  // Negated so that a NaN bound fails too.
  if (!(p.Min < p.Max)) {
    errs.push_back(Errorf("%q: min %v, max %v: %w", p.Name, p.Min, p.Max, Error(ErrInvalidRange)));
  }
  // Normalize divides by StepCount, which makes a step one plain unit: 2 steps need a span of
  // exactly 2, such as 0..2.
  if (p.StepCount > 0 && !(p.Max - p.Min == static_cast<double>(p.StepCount))) {
    errs.push_back(Errorf("%q: range %v..%v does not span %d steps: %w", p.Name, p.Min, p.Max,
                          p.StepCount, Error(ErrInvalidStepCount)));
  }
  if (p.LogarithmicFactor() > 0) {
    if (p.StepCount > 0) {
      errs.push_back(Errorf("%q: logarithmic normalization requires a continuous parameter: %w",
                            p.Name, Error(ErrInvalidStepCount)));
    }
    // Finite bounds can still overflow here: -DBL_MAX..DBL_MAX passes min < max, yet its span is
    // infinite.
    if (!std::isfinite(p.Max - p.Min)) {
      errs.push_back(Errorf("%q: logarithmic normalization requires a finite range span: %w",
                            p.Name, Error(ErrInvalidRange)));
    }
  }
  return BuildResult{param_, Error::Join(std::move(errs))};
}

std::shared_ptr<Parameter> Builder::Build() { return TryBuild().Param; }

Error Builder::Err() const { return Error::Join(errs_); }

namespace {

// What the choice formatter and parser share: the options in order, with
// their aliases lowered once.
struct ChoiceTable {
  struct Entry {
    double value;
    std::string name;
    std::vector<std::string> lowerAliases;
  };
  std::vector<Entry> entries;

  std::string Format(double v) const {
    for (const Entry& e : entries) {
      if (e.value == v) return e.name;
    }
    // Not an option's value: the option at the position v truncates to.
    if (std::isfinite(v)) {
      // Truncation is toward zero, so -0.5 gives position 0. The bounds check must come before the
      // cast, as converting an out-of-range double to size_t is undefined.
      const double i = std::trunc(v);
      if (i >= 0 && i < static_cast<double>(entries.size())) return entries[static_cast<size_t>(i)].name;
    }
    return "Unknown";
  }

  // Names are compared with the text as given and aliases with the trimmed text; the first option
  // that matches by either wins, so an early alias hides a later equal name.
  Result<double> Parse(std::string_view text) const {
    const std::string lowered = toLower(trimSpace(text));
    for (const Entry& e : entries) {
      if (equalFold(text, e.name)) return e.value;
      for (const std::string& alias : e.lowerAliases) {
        if (equalFold(lowered, alias)) return e.value;
      }
    }
    return Unexpected(Errorf("%w: %s", Error(ErrUnknownOption), text));
  }
};

}  // namespace

Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options) {
  if (options.empty()) {
    Builder b = New(id, name);
    b.Formatter([](double) { return std::string(); }, nullptr);
    b.errs_.push_back(Errorf("%q: %w", name, Error(ErrNoOptions)));
    return b;
  }
  // Both closures hold this pointer, so the table lives as long as either function does.
  auto table = std::make_shared<ChoiceTable>();
  table->entries.reserve(options.size());
  // Moving the names out leaves the vector's length intact, which the step count below relies on.
  for (ChoiceOption& o : options) {
    ChoiceTable::Entry e{o.Value, std::move(o.Name), {}};
    e.lowerAliases.reserve(o.Aliases.size());
    for (const std::string& a : o.Aliases) e.lowerAliases.push_back(toLower(a));
    table->entries.push_back(std::move(e));
  }
  const double first = table->entries.front().value;
  const double last = table->entries.back().value;
  // A count beyond a 32-bit step count is clamped; validation then reports
  // that the range does not span it.
  const size_t steps = options.size() - 1;
  const int32_t stepCount = steps > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(steps);

  Builder b = New(id, std::move(name));
  b.Range(first, last)
      .Steps(stepCount)
      .Default(first)
      .AddFlags(IsList)
      .Formatter([table](double v) { return table->Format(v); },
                 [table](std::string_view text) { return table->Parse(text); });
  return b;
}

}  // namespace tessel::param

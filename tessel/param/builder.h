#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/param/parameter.h"

namespace tessel::param {

struct ChoiceOption {
  double Value = 0;
  std::string Name;
  std::vector<std::string> Aliases;
};

struct BuildResult {
  std::shared_ptr<Parameter> Param;  // present even when Err is
  Error Err;
};

// Defines one parameter. Every chained operation returns the builder and
// records definition errors instead of stopping the chain; TryBuild reports
// them all, joined.
class Builder {
 public:
  Builder(uint32_t id, std::string name);

  Builder& Range(double min, double max);
  Builder& Steps(int32_t count);
  Builder& Default(double plain);
  Builder& AddFlags(uint32_t flags);
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  // Conveniences beyond the core chain.
  Builder& Unit(std::string unit);
  Builder& ShortName(std::string shortName);
  Builder& UnitID(int32_t unitID);
  // A logarithmic mapping of strength factor (0 turns it off); a negative
  // or non-finite factor records "logarithmic factor %v: %w"
  // (ErrInvalidNumber) and leaves the mapping unchanged.
  Builder& Logarithmic(double factor);

  // The parameter (its value starting at the default) and every
  // definition error, joined; the parameter is returned in both cases.
  BuildResult TryBuild();
  // The parameter, for definitions known to be valid; errors are dropped.
  std::shared_ptr<Parameter> Build();
  // The errors recorded by the chained operations so far, joined (no
  // validation of the parameter).
  Error Err() const;

 private:
  friend Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

  std::shared_ptr<Parameter> param_;
  double rawDefault_ = 0;
  std::vector<Error> errs_;
};

// A builder around a new parameter: range 0..1, continuous, CanAutomate,
// short name equal to the name.
Builder New(uint32_t id, std::string name);

// A list parameter over the options: range from the first to the last
// option's value, one step between neighbouring options, the IsList flag, and text display
// and entry by option name or alias.
Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

}  // namespace tessel::param

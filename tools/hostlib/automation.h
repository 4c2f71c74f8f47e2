#pragma once

// A schedule of parameter values at sample positions, delivered block by
// block as parameter-change points at the right offset inside the right
// block. The schedule is built before processing; delivering allocates
// nothing.

#include <cstdint>
#include <vector>

#include "tools/hostlib/parameter_changes.h"

namespace tessel::host {

struct AutomationPoint {
  vst3::ParamID id = 0;
  int64_t sample = 0;
  double value = 0;
  bool operator==(const AutomationPoint&) const = default;
};

class Automation {
 public:
  // Points at the same sample keep the order they were added in.
  void Add(vst3::ParamID id, int64_t sample, double value);
  const std::vector<AutomationPoint>& Points() const noexcept { return points_; }

  // Adds every not yet delivered point before blockStart + numSamples to
  // `changes`, at offset sample - blockStart (0 for a point that lies
  // before the block). Blocks are expected in order; returns the number of
  // points added (a point the changes cannot take is skipped and counted in
  // their Refused()).
  int32_t Deliver(ParameterChanges& changes, int64_t blockStart, int32_t numSamples) noexcept;
  // Starts delivering from the first point again.
  void Rewind() noexcept { next_ = 0; }
  bool Done() const noexcept { return next_ >= points_.size(); }

 private:
  std::vector<AutomationPoint> points_;
  size_t next_ = 0;
};

}  // namespace tessel::host

/*
 * Keeps the points sorted by sample and walks them with one cursor, next_, which Add keeps in step
 * and Deliver moves forward block by block.
 */
#include "tools/hostlib/automation.h"

#include <algorithm>

namespace tessel::host {

void Automation::Add(vst3::ParamID id, int64_t sample, double value) {
  AutomationPoint p{id, sample, value};
  auto at = std::upper_bound(points_.begin(), points_.end(), sample,
                             [](int64_t s, const AutomationPoint& q) { return s < q.sample; });
  size_t index = static_cast<size_t>(at - points_.begin());
  points_.insert(at, p);
  // A point that sorts before the cursor counts as already passed until Rewind; without this shift
  // the last delivered point would go out again.
  if (index < next_) ++next_;
}

int32_t Automation::Deliver(ParameterChanges& changes, int64_t blockStart,
                            int32_t numSamples) noexcept {
  int64_t end = blockStart + (numSamples > 0 ? numSamples : 0);
  int32_t added = 0;
  while (next_ < points_.size() && points_[next_].sample < end) {
    const AutomationPoint& p = points_[next_++];
    int64_t offset = p.sample - blockStart;
    if (offset < 0) offset = 0;
    if (changes.AddPoint(p.id, static_cast<int32_t>(offset), p.value)) ++added;
  }
  return added;
}

}  // namespace tessel::host

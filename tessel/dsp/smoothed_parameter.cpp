/*
 * Turns a parameter's normalised value into a ramp's target: construction and Prepare jump to the
 * mapped value, retarget ramps to it, and each records the normalised value in seen_ for Update to
 * compare.
 */
#include "tessel/dsp/smoothed_parameter.h"

#include <cmath>

namespace tessel::dsp {

double SwitchPosition(double plain) noexcept { return plain >= 0.5 ? 1.0 : 0.0; }

SmoothedParameter::SmoothedParameter(const param::Parameter& parameter, double seconds, ValueMap map) noexcept
    : parameter_(&parameter), seconds_(seconds), map_(map), seen_(parameter.GetNormalized()) {
  ramp_.Reset(mapped(seen_));
}

double SmoothedParameter::mapped(double normalized) const noexcept {
  const double plain = parameter_->Denormalize(normalized);
  return map_ ? map_(plain) : plain;
}

void SmoothedParameter::SetSampleRate(double sampleRate) noexcept {
  // The cap is applied before the cast because a huge count, such as 0.01 * 1e300, does not fit
  // int64_t.
  const double samples = seconds_ * sampleRate;
  // A rate or a time that gives no finite count jumps; the ramp cuts what
  // is too long.
  ramp_.SetLength(std::isfinite(samples) && samples >= 1
                      ? static_cast<int64_t>(std::fmin(std::round(samples), double(LinearRamp::kMaxLength)))
                      : 1);
}

void SmoothedParameter::Prepare(double sampleRate) noexcept {
  SetSampleRate(sampleRate);
  seen_ = parameter_->GetNormalized();
  ramp_.Reset(mapped(seen_));
}

// When the new value maps to the current target, seen_ still moves on but SetTarget starts no
// ramp.
void SmoothedParameter::retarget(double normalized) noexcept {
  seen_ = normalized;
  ramp_.SetTarget(mapped(normalized));
}

}  // namespace tessel::dsp

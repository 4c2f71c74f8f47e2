#pragma once

// A parameter's value on the audio thread, smoothed sample by sample: the
// ramp to a new value starts at the exact sample where the host changed it.
//
// The runtime splits a block at the offsets of its parameter changes and
// applies each change before the stretch that follows it, so a processor
// that calls Update at the start of every ProcessAudio call sees a change at
// the first sample of the stretch it belongs to. Update reads the
// parameter's value (one atomic load), and when it has changed since the
// last read, maps its plain value (the map runs only then) and starts a
// ramp there: the stretch's first sample carries the ramp's first step, and
// the ramp reaches the new value Length() samples later, exactly.
//
// A change made elsewhere (the host's controller, a program, a state
// loaded) is picked up at the next block or stretch in the same way. With
// the map of a switch (SwitchPosition) the value is a crossfade position
// from 0 (off) to 1 (on).
//
// Audio thread only: no allocation, no lock, no system call; the parameter
// must outlive the object (a processor's own parameters do).

#include <cstdint>

#include "tessel/dsp/ramp.h"
#include "tessel/param/parameter.h"

namespace tessel::dsp {

// Maps a plain value to the value that is smoothed (a gain from decibels,
// say). Runs on the audio thread whenever the parameter changes.
using ValueMap = double (*)(double plain) noexcept;

// A switch's crossfade position: 1 for plain values of 0.5 or more (on),
// else 0.
double SwitchPosition(double plain) noexcept;

class SmoothedParameter {
 public:
  // seconds: how long a ramp takes (0 or less: changes jump). map: from the
  // plain value to the smoothed one; null keeps the plain value.
  SmoothedParameter(const param::Parameter& parameter, double seconds, ValueMap map = nullptr) noexcept;

  // For the start of processing: sets the ramp length for the sample rate
  // (seconds * rate, rounded, at least one sample; one sample for a rate
  // that is not finite and positive) and jumps to the parameter's value.
  void Prepare(double sampleRate) noexcept;
  // Sets the ramp length for another sample rate and leaves the value where
  // it is.
  void SetSampleRate(double sampleRate) noexcept;

  // At the start of each block or stretch: takes up a change of the
  // parameter's value as a ramp from this sample on. Returns IsRamping().
  bool Update() noexcept {
    const double n = parameter_->GetNormalized();
    if (n != seen_) retarget(n);
    return ramp_.IsRamping();
  }

  // The value of the next sample.
  double Next() noexcept { return ramp_.Next(); }
  void Skip(int64_t samples) noexcept { ramp_.Skip(samples); }

  double Value() const noexcept { return ramp_.Value(); }
  double Target() const noexcept { return ramp_.Target(); }
  bool IsRamping() const noexcept { return ramp_.IsRamping(); }
  int64_t Remaining() const noexcept { return ramp_.Remaining(); }
  const LinearRamp& Ramp() const noexcept { return ramp_; }
  const param::Parameter& Param() const noexcept { return *parameter_; }

 private:
  double mapped(double normalized) const noexcept;
  void retarget(double normalized) noexcept;

  const param::Parameter* parameter_;
  double seconds_;
  ValueMap map_;
  double seen_;  // the normalised value last taken up
  LinearRamp ramp_;
};

}  // namespace tessel::dsp

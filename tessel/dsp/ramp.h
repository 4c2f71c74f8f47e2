#pragma once

// A value that moves to each new target in a straight line over a fixed
// number of samples: the smoothing of a gain, a mix amount or a crossfade
// position on the audio thread. It belongs to the one thread that steps it
// (no atomics), allocates nothing and is stepped inline.

#include <cmath>
#include <cstdint>

namespace tessel::dsp {

class LinearRamp {
 public:
  // The longest ramp: over a minute at 192 kHz. Longer lengths are cut to it.
  static constexpr int64_t kMaxLength = int64_t{1} << 24;

  LinearRamp() = default;
  explicit LinearRamp(double value) noexcept : value_(std::isfinite(value) ? value : 0), target_(value_) {}

  // The samples a ramp to a new target takes (1 to kMaxLength; a length of
  // 1 jumps). A ramp in progress keeps its pace; the next SetTarget uses it.
  void SetLength(int64_t samples) noexcept {
    length_ = samples < 1 ? 1 : samples > kMaxLength ? kMaxLength : samples;
  }
  int64_t Length() const noexcept { return length_; }

  // Jumps to v, ending any ramp. A value that is not finite is ignored.
  void Reset(double v) noexcept {
    if (!std::isfinite(v)) return;
    value_ = target_ = v;
    step_ = 0;
    remaining_ = 0;
  }

  // Starts a ramp from the value now to t: the next Next returns the first
  // step, and the Length()-th returns t exactly. A target equal to the
  // current one leaves a ramp in progress alone; one that is not finite is
  // ignored.
  void SetTarget(double t) noexcept {
    if (!std::isfinite(t) || t == target_) return;
    target_ = t;
    remaining_ = length_;
    step_ = (t - value_) / static_cast<double>(length_);
  }

  // The value of the next sample. Every value of a ramp is measured back
  // from the target, so the ramp ends on it exactly and no error builds up.
  double Next() noexcept {
    if (remaining_ > 0) {
      --remaining_;
      value_ = target_ - step_ * static_cast<double>(remaining_);
    }
    return value_;
  }

  // Steps n samples (0 or more) at once, as n calls of Next would.
  void Skip(int64_t n) noexcept {
    if (n <= 0 || remaining_ == 0) return;
    remaining_ = n >= remaining_ ? 0 : remaining_ - n;
    value_ = target_ - step_ * static_cast<double>(remaining_);
  }

  // The value of the last sample stepped (the start value before any).
  double Value() const noexcept { return value_; }
  double Target() const noexcept { return target_; }
  bool IsRamping() const noexcept { return remaining_ > 0; }
  // Samples until the value is at its target.
  int64_t Remaining() const noexcept { return remaining_; }
  // The change of each step of the ramp in progress (0 without one).
  double Step() const noexcept { return remaining_ > 0 ? step_ : 0; }

 private:
  double value_ = 0;
  double target_ = 0;
  double step_ = 0;
  int64_t remaining_ = 0;
  int64_t length_ = 1;
};

}  // namespace tessel::dsp

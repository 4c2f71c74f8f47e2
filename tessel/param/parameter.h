#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"

namespace tessel::param {

// Parameter flags, the values of the VST 3 ParameterInfo flags.
inline constexpr uint32_t CanAutomate = 1;
inline constexpr uint32_t IsReadOnly = 2;
inline constexpr uint32_t IsWrapAround = 4;
inline constexpr uint32_t IsList = 8;
inline constexpr uint32_t IsHidden = 16;
inline constexpr uint32_t IsProgramChange = 0x8000;
inline constexpr uint32_t IsBypass = 0x10000;

// Definition errors (Builder, Choice) and registration errors (Registry).
inline constexpr ErrorKind ErrInvalidNumber{"invalid number"};
inline constexpr ErrorKind ErrInvalidStepCount{"invalid step count"};
inline constexpr ErrorKind ErrMissingName{"parameter name must not be empty"};
inline constexpr ErrorKind ErrInvalidRange{"parameter max must be greater than min"};
inline constexpr ErrorKind ErrNoOptions{"choice parameter requires at least one option"};
inline constexpr ErrorKind ErrUnknownOption{"unknown option"};
inline constexpr ErrorKind ErrDuplicateID{"parameter ID already registered"};

enum SmoothingType : int32_t {
  LinearSmoothing = 0,
  ExponentialSmoothing = 1,
  LogarithmicSmoothing = 2,
};

// Follows a parameter's plain value towards its latest target. The setting
// side (SetTarget) and the stepping side (Next, Reset) may run on different
// threads: the values they share are atomic words. The stepping side's
// working state belongs to the one thread that calls Next.
//
// How Next moves, per type:
//   LinearSmoothing: a ramp of fixed steps that reaches a new target in
//     `rate` samples (rounded, at least one).
//   ExponentialSmoothing: a one-pole filter; each sample covers the fraction
//     `rate` of the remaining distance, and the value settles on the target
//     once the remainder is below a millionth of the ramp's distance.
//   LogarithmicSmoothing: the same one-pole filter in the log domain, so a
//     ramp between positive values moves by equal ratios; when either end is
//     not positive it falls back to the exponential kind for that ramp.
// IsSmoothing is set when SetTarget takes a target and cleared when Next
// arrives at it.
class Smoother {
 public:
  // rate: for LinearSmoothing the number of samples a ramp takes; for the
  // exponential and logarithmic kinds the fraction of the remaining distance
  // covered per sample (0..1]. threshold: the smallest change of target that
  // is taken up.
  Smoother(SmoothingType type, double rate, double threshold, double initial) noexcept;

  // Accepts a new plain target unless it is not finite or differs from the
  // current target by less than the threshold.
  void SetTarget(double t) noexcept;
  // Jumps to v at once (target and value), ending any ramp. Stepping side:
  // call it from the thread that calls Next, or while nothing steps.
  void Reset(double v) noexcept;

  double Value() const noexcept { return current_.load(std::memory_order_relaxed); }
  double Target() const noexcept { return target_.load(std::memory_order_relaxed); }
  double Rate() const noexcept { return rate_.load(std::memory_order_relaxed); }
  bool IsSmoothing() const noexcept { return smoothing_.load(std::memory_order_acquire); }
  SmoothingType Type() const noexcept { return smoothingType_; }
  // Advances one sample and returns the new value. Stepping side.
  double Next() noexcept;

 private:
  SmoothingType smoothingType_;
  std::atomic<double> target_;
  std::atomic<double> current_;
  std::atomic<double> rate_;
  std::atomic<double> threshold_;
  std::atomic<bool> smoothing_{false};
  // Stepping side, for the ramp in progress.
  double ackTarget_ = 0;
  SmoothingType activeMode_ = LinearSmoothing;
  double step_ = 0;
  double logCurrent_ = 0;
  double logTarget_ = 0;
  double logStep_ = 0;
};

// Display text for a plain value, and text entry giving a plain value.
using FormatFunc = std::function<std::string(double plain)>;
using ParseFunc = std::function<Result<double>(std::string_view text)>;

// One automatable control. The descriptive fields are written while the
// parameter is built and read-only once it is in a registry; the value is
// one atomic word that any thread may read and write without a lock.
class Parameter {
 public:
  Parameter() = default;
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  uint32_t ID = 0;
  std::string Name;
  std::string ShortName;
  std::string Unit;
  double Min = 0;
  double Max = 1;
  double DefaultValue = 0;  // normalised
  int32_t StepCount = 0;    // 0: continuous
  uint32_t Flags = CanAutomate;
  int32_t UnitID = 0;

  // Audio-safe: no allocation, no lock, no system call. The readers and
  // the stepped mapping are inline: the audio path uses them per sub-block.
  double GetNormalized() const noexcept { return std::bit_cast<double>(value_.load(std::memory_order_acquire)); }
  // The stored value is always in 0..1 (SetNormalized clamps), so the
  // plain value skips the clamp.
  double GetPlain() const noexcept { return denormalizeUnit(GetNormalized()); }
  void SetNormalized(double v) noexcept {
    if (!std::isfinite(v)) return;
    v = clampUnit(v);
    value_.store(std::bit_cast<uint64_t>(v), std::memory_order_release);
    if (Smoother* s = smoother_.load(std::memory_order_acquire)) s->SetTarget(Denormalize(v));
  }
  void SetPlain(double p) noexcept;
  double Normalize(double plain) const noexcept;
  double Denormalize(double n) const noexcept { return denormalizeUnit(clampUnit(n)); }  // NaN counts as 0

  // Allocate; not for the audio thread.
  std::string FormatValue(double normalized) const;
  Result<double> ParseValue(std::string_view text) const;

  // Custom display and entry; either may be empty.
  void SetFormatter(FormatFunc format, ParseFunc parse);
  bool HasFormatter() const noexcept { return static_cast<bool>(formatFunc_); }
  bool HasParser() const noexcept { return static_cast<bool>(parseFunc_); }

  // Logarithmic mapping of a continuous range: factor 0 turns it off; the
  // scale is ln(1 + factor) so that the mapping meets both ends.
  void SetLogarithmic(double factor) noexcept;
  double LogarithmicFactor() const noexcept { return logarithmicFactor_; }
  double LogarithmicScale() const noexcept { return logarithmicScale_; }

  // Smoothing. The parameter keeps every smoother attached to it alive for
  // its own lifetime, so the audio thread may hold the pointer it read.
  // Attaching (not audio-safe) is done by one thread at a time; a null
  // smoother detaches like DisableSmoothing.
  void AttachSmoother(std::shared_ptr<Smoother> s);
  void DisableSmoothing() noexcept;
  Smoother* GetSmoother() const noexcept { return smoother_.load(std::memory_order_acquire); }
  // The smoother's value, or the plain value without a smoother.
  double SmoothedValue() const noexcept;
  // Steps the smoother one sample and returns its value, or the plain value.
  double Advance() noexcept;

 private:
  // Clamps to 0..1; NaN (which only a degenerate range can produce) gives 0.
  static double clampUnit(double v) noexcept {
    if (!(v > 0)) return 0;
    if (v > 1) return 1;
    return v;
  }
  // Denormalize of a value already in 0..1.
  double denormalizeUnit(double n) const noexcept {
    if (StepCount == 1) return (n >= 0.5 ? 1.0 : 0.0) + Min;  // a switch: the same rounding, without conversions
    if (StepCount > 0) {
      // Halves away from zero on the exact product x = StepCount * n, which
      // lies in 0..2^31: truncation is floor there, and x - floor(x) is
      // exact, so comparing the fraction with one half rounds exactly
      // (adding a half and truncating would not, for values just below a
      // half). This stays inline instead of calling the C library.
      const double x = StepCount * n;
      const double whole = static_cast<double>(static_cast<int64_t>(x));
      return (x - whole >= 0.5 ? whole + 1 : whole) + Min;
    }
    return denormalizeContinuous(n);
  }
  double denormalizeContinuous(double n) const noexcept;

  std::atomic<uint64_t> value_{0};
  std::atomic<Smoother*> smoother_{nullptr};
  std::vector<std::shared_ptr<Smoother>> smoothers_;
  double logarithmicFactor_ = 0;
  double logarithmicScale_ = 0;
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<Smoother*>::is_always_lock_free);

}  // namespace tessel::param

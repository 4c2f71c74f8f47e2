#pragma once

#include <atomic>
#include <cstdint>

#include "plugins/utility/orvento/parameters.h"
#include "tessel/dsp/smoothed_parameter.h"
#include "tessel/plugin/base_processor.h"

namespace orvento {

// How long Gain, Width and Balance take to reach a new value, and how long
// a switch (and the host's bypass) crossfades.
inline constexpr double kSmoothSeconds = 0.010;
inline constexpr double kFadeSeconds = 0.005;

// Input and output peaks per channel (0 left, 1 right), as magnitudes.
struct MeterPeaks {
  float input[2] = {0, 0};
  float output[2] = {0, 0};
};

// The stereo utility. Per sample, in this order: Swap exchanges the
// channels, Invert L and Invert R negate them, Width scales the side of the
// mid/side pair (M = (L+R)/2, S = (L-R)/2 * width; L = M+S, R = M-S; Mono
// sets the side to 0), Balance turns one side down (b in -1..1: left times
// min(1, 1-b), right times min(1, 1+b)), and Gain scales both; Bypass
// passes the input through unchanged.
//
// Gain (as a linear gain), Width and Balance move to a new value in a
// straight line over 10 ms, the switches and Bypass crossfade over 5 ms;
// each ramp starts at the exact sample of its change. With every value
// still, the chain is one 2 x 2 matrix per block; where that matrix is the
// identity (every parameter at its default, or Bypass on) the output is the
// input bit for bit, and where it is diagonal (Gain, Balance and the
// inverts) or a swap, each output sample is one product of an input sample.
class processor final : public tessel::plugin::BaseProcessor, public tessel::plugin::FactoryProgramProvider {
 public:
  processor();

  void ProcessAudio(tessel::process::Context& ctx) override;

  // Factory programs: "Default", "Mono", "Wide" (Width 150 %), "Narrow"
  // (Width 50 %) and "Swap". Each sets every parameter but Bypass.
  tessel::plugin::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t index) override;

  const parameters& Params() const noexcept { return params_; }

  // The meters' hook, for the editor's meter feed: while metering is on,
  // every block's input and output peak per channel is folded into the
  // peaks TakePeaks returns and clears. Off (the default) it costs the
  // audio path one relaxed load. Any thread.
  void SetMetering(bool on) noexcept { metering_.store(on, std::memory_order_relaxed); }
  MeterPeaks TakePeaks() noexcept;

 private:
  void prepare(double sampleRate, bool jump) noexcept;
  size_t ramp(const float* inL, const float* inR, float* outL, float* outR, size_t n) noexcept;
  void meter(int slot, tessel::process::Channel ch, size_t n) noexcept;

  parameters params_;
  // The smoothed values in processing order (swap, invert L, invert R,
  // width, mono, balance, gain, bypass): Gain as a linear gain, Width and
  // Balance as fractions, the switches as crossfade positions.
  static constexpr int kValues = 8;
  tessel::dsp::SmoothedParameter values_[kValues];
  // Processing starts again (activation, setup): the values jump to the
  // parameters at the next block instead of ramping from old ones.
  std::atomic<bool> restart_{true};
  double rate_ = 0;  // the sample rate the ramp lengths were set for
  std::atomic<bool> metering_{false};
  std::atomic<float> peaks_[4] = {};  // input left, right, output left, right
};

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace orvento

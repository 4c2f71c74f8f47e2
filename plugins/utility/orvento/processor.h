#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugins/utility/orvento/parameters.h"
#include "tessel/dsp/smoothed_parameter.h"
#include "tessel/feed/levels.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/plugin/editor.h"

namespace orvento {

// How long Gain, Width and Balance take to reach a new value, and how long
// a switch (and the host's bypass) crossfades.
inline constexpr double kSmoothSeconds = 0.010;
inline constexpr double kFadeSeconds = 0.005;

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
//
// The editor's meters read the input and output levels of every block
// through two feeds; they are measured only while an editor shows them.
class processor final : public tessel::plugin::BaseProcessor,
                        public tessel::plugin::FactoryProgramProvider,
                        public tessel::plugin::EditorProvider {
 public:
  processor();

  void ProcessAudio(tessel::process::Context& ctx) override;

  // Factory programs: "Default", "Mono", "Wide" (Width 150 %), "Narrow"
  // (Width 50 %) and "Swap". Each sets every parameter but Bypass.
  tessel::plugin::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t index) override;

  const parameters& Params() const noexcept { return params_; }

  // The meters' feeds: the input (before the outputs can overwrite it) and
  // the output of every block, per channel (0 left, 1 right). With no
  // reader connected a block costs one load for each.
  const tessel::feed::Levels& InputLevels() const noexcept { return inputLevels_; }
  const tessel::feed::Levels& OutputLevels() const noexcept { return outputLevels_; }

  // The editor (editor.h), reading both feeds.
  std::unique_ptr<tessel::plugin::EditorView> CreateEditor(tessel::plugin::EditorContext context) override;

 private:
  void prepare(double sampleRate, bool jump) noexcept;
  size_t ramp(const float* inL, const float* inR, float* outL, float* outR, size_t n) noexcept;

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
  tessel::feed::Levels inputLevels_{2};
  tessel::feed::Levels outputLevels_{2};
};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace orvento

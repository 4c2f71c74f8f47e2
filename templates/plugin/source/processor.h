#pragma once

#include <cstdint>

#include "tessel/param/parameter.h"
#include "tessel/plugin/base_processor.h"

namespace mygain_plugin {

// The one parameter: the gain in decibels.
inline constexpr uint32_t kGain = 0;
inline constexpr double kMinGainDB = -60;
inline constexpr double kMaxGainDB = 12;

// A stereo gain: each output channel is its input channel times the gain.
// Host automation takes effect at its exact sample: the framework splits
// the block at every change and calls ProcessAudio for each part with the
// parameter already set. The parameter's value is the plug-in's state,
// saved and restored by the framework.
class Processor final : public tessel::plugin::BaseProcessor {
 public:
  Processor();

  void ProcessAudio(tessel::process::Context& ctx) override;

 private:
  tessel::param::Parameter* gain_ = nullptr;  // the registry's own
};

}  // namespace mygain_plugin

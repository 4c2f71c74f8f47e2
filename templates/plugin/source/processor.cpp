#include "processor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"

namespace mygain_plugin {

Processor::Processor() : BaseProcessor(tessel::bus::NewEffectStereo()) {
  auto gain = tessel::param::New(kGain, "Gain").Range(kMinGainDB, kMaxGainDB).Default(0).Unit("dB").Build();
  tessel::Must(GetParameters()->Add({gain}));
  gain_ = gain.get();
}

// Runs on the host's audio thread: it allocates nothing, takes no lock and
// makes no system call.
void Processor::ProcessAudio(tessel::process::Context& ctx) {
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  const float factor = static_cast<float>(std::pow(10.0, gain_->GetPlain() / 20));
  for (size_t c = 0; c < ctx.Output.size(); ++c) {
    const tessel::process::Channel out = ctx.Output[c];
    const size_t len = std::min(n, out.size());
    // An output without an input of its own is silent.
    const size_t scaled = c < ctx.Input.size() ? std::min(len, ctx.Input[c].size()) : 0;
    for (size_t i = 0; i < scaled; ++i) out[i] = ctx.Input[c][i] * factor;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(scaled), out.begin() + static_cast<std::ptrdiff_t>(len), 0.0f);
  }
}

}  // namespace mygain_plugin

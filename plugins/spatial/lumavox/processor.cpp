#include "plugins/spatial/lumavox/processor.h"

#include "plugins/spatial/lumavox/editor.h"

#include <algorithm>
#include <cstring>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"

namespace lumavox {

std::string switchLabel(double plain) { return plain >= 0.5 ? "On" : "Off"; }

processor::processor() : BaseProcessor(tessel::bus::NewEffectStereo()) {
  const char* names[2] = {"Left", "Right"};
  for (uint32_t i = 0; i < 2; ++i) {
    channels_[i] = tessel::param::New(i, names[i])
                       .Range(0, 1)
                       .Steps(1)
                       .Default(1)
                       .Formatter(switchLabel, nullptr)
                       .Build();
  }
  tessel::Must(GetParameters()->Add({channels_[0], channels_[1]}));
  left_ = channels_[0].get();
  right_ = channels_[1].get();
}

void processor::ProcessAudio(tessel::process::Context& ctx) {
  const tessel::process::ChannelList ins = ctx.Input, outs = ctx.Output;
  if (ins.size() != 2 || outs.size() != 2) {
    ctx.Clear();  // mono, multichannel or an unmapped bus: silence
    return;
  }
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  // Both switches first: the two reads do not wait for each other.
  const bool on[2] = {left_->GetPlain() >= 0.5, right_->GetPlain() >= 0.5};
  for (size_t i = 0; i < 2; ++i) {
    float* out = outs[i].data();
    // Never past either buffer's end, whatever the block length says.
    const size_t outLen = std::min(n, outs[i].size());
    size_t copied = 0;
    if (on[i]) {
      copied = std::min(outLen, ins[i].size());
      if (ins[i].data() != out) std::memmove(out, ins[i].data(), copied * sizeof(float));
    }
    if (outLen > copied) std::memset(out + copied, 0, (outLen - copied) * sizeof(float));
  }
}

std::unique_ptr<tessel::plugin::EditorView> processor::CreateEditor(tessel::plugin::EditorContext context) {
  return newLMXEditor(std::move(context));
}

}  // namespace lumavox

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
}

void processor::ProcessAudio(tessel::process::Context& ctx) {
  if (ctx.Input.size() != 2 || ctx.Output.size() != 2) {
    ctx.Clear();  // mono, multichannel or an unmapped bus: silence
    return;
  }
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  for (size_t i = 0; i < 2; ++i) {
    std::span<float> in = ctx.Input[i];
    std::span<float> out = ctx.Output[i];
    // Never past either buffer's end, whatever the block length says.
    const size_t outLen = std::min(n, out.size());
    size_t copied = 0;
    if (channels_[i]->GetPlain() >= 0.5) {
      copied = std::min(outLen, in.size());
      if (copied && in.data() != out.data()) std::memmove(out.data(), in.data(), copied * sizeof(float));
    }
    if (outLen > copied) std::memset(out.data() + copied, 0, (outLen - copied) * sizeof(float));
  }
}

std::unique_ptr<tessel::plugin::EditorView> processor::CreateEditor(tessel::plugin::EditorContext context) {
  return newLMXEditor(std::move(context));
}

}  // namespace lumavox

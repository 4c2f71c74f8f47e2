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

namespace {

// One output channel for the first n samples: the input copied (nothing to
// do in place) while its switch is on, silence while it is off; never past
// either buffer's end, whatever the block length says.
inline void render(tessel::process::Channel in, tessel::process::Channel out, size_t n, bool on) noexcept {
  const size_t len = std::min(n, out.size());
  size_t copied = 0;
  if (on) {
    copied = std::min(len, in.size());
    if (in.data() != out.data()) std::memmove(out.data(), in.data(), copied * sizeof(float));
  }
  if (len > copied) [[unlikely]] std::memset(out.data() + copied, 0, (len - copied) * sizeof(float));
}

}  // namespace

void processor::ProcessAudio(tessel::process::Context& ctx) {
  const tessel::process::ChannelList ins = ctx.Input, outs = ctx.Output;
  if (ins.size() != 2 || outs.size() != 2) [[unlikely]] {
    ctx.Clear();  // mono, multichannel or an unmapped bus: silence
    return;
  }
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  // Each switch read once, both before the first copy. A switch is on when
  // its plain value is 0.5 or more; with its range 0..1 in one step the
  // plain value is 1 from a normalised 0.5 on (halves round up) and 0 below,
  // so the normalised value is compared directly, without the conversion.
  const bool left = left_->GetNormalized() >= 0.5;
  const bool right = right_->GetNormalized() >= 0.5;
  render(ins[0], outs[0], n, left);
  render(ins[1], outs[1], n, right);
}

std::unique_ptr<tessel::plugin::EditorView> processor::CreateEditor(tessel::plugin::EditorContext context) {
  return newLMXEditor(std::move(context));
}

}  // namespace lumavox

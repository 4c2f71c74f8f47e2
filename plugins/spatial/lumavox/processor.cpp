#include "plugins/spatial/lumavox/processor.h"

#include "plugins/spatial/lumavox/editor.h"

#include <algorithm>
#include <cstring>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/param/units.h"

namespace lumavox {

std::string switchLabel(double plain) { return plain >= 0.5 ? "On" : "Off"; }

processor::processor() : BaseProcessor(tessel::bus::NewEffectStereo()) {
  const char* names[2] = {"Left", "Right"};
  // Text entry takes what the display shows ("On", "Off", in any case) as
  // well as a number, so a host's text field reads back what it shows.
  const tessel::param::ParseFunc parse = tessel::param::SwitchText().Parse;
  for (uint32_t i = 0; i < 2; ++i) {
    channels_[i] = tessel::param::New(i, names[i])
                       .Range(0, 1)
                       .Steps(1)
                       .Default(1)
                       .Formatter(switchLabel, parse)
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
void render(tessel::process::Channel in, tessel::process::Channel out, size_t n, bool on) noexcept {
  const size_t len = std::min(n, out.size());
  size_t copied = 0;
  if (on) {
    copied = std::min(len, in.size());
    if (in.data() != out.data()) std::memmove(out.data(), in.data(), copied * sizeof(float));
  }
  if (len > copied) std::memset(out.data() + copied, 0, (len - copied) * sizeof(float));
}

// Both channels of a block that some buffer is too short for; out of
// line, so that the usual block keeps its values in registers.
[[gnu::noinline]] void renderShort(const tessel::process::Channel* in, const tessel::process::Channel* out, size_t n,
                                   bool left, bool right) noexcept {
  render(in[0], out[0], n, left);
  render(in[1], out[1], n, right);
}

// The same for a channel whose buffers both hold the block.
inline void put(float* out, const float* in, size_t bytes, bool on) noexcept {
  if (!on) {
    std::memset(out, 0, bytes);
  } else if (in != out) {
    std::memmove(out, in, bytes);
  }
}

}  // namespace

void processor::ProcessAudio(tessel::process::Context& ctx) {
  // The length first: what is read after it need not live across the call
  // it makes for a context without a set length.
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  const tessel::process::ChannelList ins = ctx.Input, outs = ctx.Output;
  if (ins.size() != 2 || outs.size() != 2) [[unlikely]] {
    ctx.Clear();  // mono, multichannel or an unmapped bus: silence
    return;
  }
  // Each switch read once, both before the first copy. A switch is on when
  // its plain value is 0.5 or more; with its range 0..1 in one step the
  // plain value is 1 from a normalised 0.5 on (halves round up) and 0 below,
  // so the normalised value is compared directly, without the conversion.
  const bool left = left_->GetNormalized() >= 0.5;
  const bool right = right_->GetNormalized() >= 0.5;
  const tessel::process::Channel* const in = ins.data();
  const tessel::process::Channel* const out = outs.data();
  if (in[0].size() < n || in[1].size() < n || out[0].size() < n || out[1].size() < n) [[unlikely]] {
    renderShort(in, out, n, left, right);
    return;
  }
  // The usual block: every buffer holds the whole block, so each channel is
  // one copy or one fill of the same length. The right switch is tested
  // first, so that only the right channel's buffers and the length live
  // across the left channel's call.
  const size_t bytes = n * sizeof(float);
  float* const out1 = out[1].data();
  if (right) {
    const float* const in1 = in[1].data();
    put(out[0].data(), in[0].data(), bytes, left);
    if (in1 != out1) std::memmove(out1, in1, bytes);
  } else {
    put(out[0].data(), in[0].data(), bytes, left);
    std::memset(out1, 0, bytes);
  }
}

std::unique_ptr<tessel::plugin::EditorView> processor::CreateEditor(tessel::plugin::EditorContext context) {
  return newLMXEditor(std::move(context));
}

}  // namespace lumavox

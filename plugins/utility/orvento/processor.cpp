#include "plugins/utility/orvento/processor.h"

#include "plugins/utility/orvento/editor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/dsp/level.h"

namespace orvento {
namespace {

using tessel::process::Channel;

// What is smoothed: Gain as a linear gain (its bottom exactly 0), Width and
// Balance as fractions (1 is 100 %).
double gainOf(double dB) noexcept { return tessel::dsp::DecibelsToGain(dB, kGainMin); }
double fraction(double plain) noexcept { return plain / 100; }

// The values of one sample, in processing order: Width and Balance as
// fractions, Gain linear, the rest crossfade positions from 0 (off) to 1
// (on).
enum : int { vSwap, vInvertL, vInvertR, vWidth, vMono, vBalance, vGain, vBypass };
using values = std::array<double, 8>;

// The whole chain for one sample's values, as a 2 x 2 matrix:
// out left = ll * in left + rl * in right, out right = lr * in left + rr * in right.
struct matrix {
  double ll, rl, lr, rr;
};

// Each stage is linear in its input and a crossfade of a stage is linear in
// its position, so the chain folds into one matrix, linear in each value on
// its own. At the defaults every term is an exact 0 or 1 and the matrix is
// the identity exactly.
inline matrix chain(const values& v) noexcept {
  // Swap, then polarity: a = A l + B r, b = C l + D r.
  const double keep = 1 - v[vSwap];
  const double signL = 1 - 2 * v[vInvertL], signR = 1 - 2 * v[vInvertR];
  const double A = signL * keep, B = signL * v[vSwap], C = signR * v[vSwap], D = signR * keep;
  // Width on mid and side: L = a (1+w)/2 + b (1-w)/2, R = a (1-w)/2 + b (1+w)/2,
  // with Mono fading the side out.
  const double w = v[vWidth] * (1 - v[vMono]);
  const double same = (1 + w) / 2, other = (1 - w) / 2;
  // Balance, then gain.
  const double gl = v[vGain] * std::min(1.0, 1 - v[vBalance]);
  const double gr = v[vGain] * std::min(1.0, 1 + v[vBalance]);
  // Bypass fades the processed signal into the input.
  const double wet = 1 - v[vBypass], dry = v[vBypass];
  return {wet * gl * (same * A + other * C) + dry, wet * gl * (same * B + other * D),
          wet * gr * (other * A + same * C), wet * gr * (other * B + same * D) + dry};
}

// One output channel scaled from its input: a copy for 1 (nothing in
// place), silence for 0.
void scale(float* out, const float* in, size_t n, float c) noexcept {
  if (c == 1) {
    if (out != in) std::memmove(out, in, n * sizeof(float));
  } else if (c == 0) {
    std::memset(out, 0, n * sizeof(float));
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = c * in[i];
  }
}

// A stretch whose values are still. Every input sample is read before the
// outputs at its index are written, so outputs may be the inputs' memory,
// either way round.
void still(const float* inL, const float* inR, float* outL, float* outR, size_t n, const matrix& m) noexcept {
  const float ll = static_cast<float>(m.ll), rl = static_cast<float>(m.rl);
  const float lr = static_cast<float>(m.lr), rr = static_cast<float>(m.rr);
  if (rl == 0 && lr == 0) {
    if (outL != inR && outR != inL) {
      scale(outL, inL, n, ll);
      scale(outR, inR, n, rr);
    } else {
      for (size_t i = 0; i < n; ++i) {
        const float l = inL[i], r = inR[i];
        outL[i] = ll == 0 ? 0 : ll * l;
        outR[i] = rr == 0 ? 0 : rr * r;
      }
    }
  } else if (ll == 0 && rr == 0) {
    for (size_t i = 0; i < n; ++i) {
      const float l = inL[i], r = inR[i];
      outL[i] = rl * r;
      outR[i] = lr * l;
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const float l = inL[i], r = inR[i];
      outL[i] = ll * l + rl * r;
      outR[i] = lr * l + rr * r;
    }
  }
}

}  // namespace

processor::processor()
    : BaseProcessor(tessel::bus::NewEffectStereo()),
      params_(newParameters()),
      values_{{*params_.swap, kFadeSeconds, tessel::dsp::SwitchPosition},
              {*params_.invertL, kFadeSeconds, tessel::dsp::SwitchPosition},
              {*params_.invertR, kFadeSeconds, tessel::dsp::SwitchPosition},
              {*params_.width, kSmoothSeconds, fraction},
              {*params_.mono, kFadeSeconds, tessel::dsp::SwitchPosition},
              {*params_.balance, kSmoothSeconds, fraction},
              {*params_.gain, kSmoothSeconds, gainOf},
              {*params_.bypass, kFadeSeconds, tessel::dsp::SwitchPosition}} {
  tessel::Must(GetParameters()->Add({params_.gain, params_.width, params_.balance, params_.invertL, params_.invertR,
                                     params_.swap, params_.mono, params_.bypass}));
  // Called on the host's user-interface thread while nothing is processed;
  // the audio thread takes the restart up at its next block.
  OnInitialize([this](double, int32_t) {
    restart_.store(true, std::memory_order_release);
    return tessel::Error();
  });
  OnSetActive([this](bool) {
    restart_.store(true, std::memory_order_release);
    return tessel::Error();
  });
}

void processor::prepare(double sampleRate, bool jump) noexcept {
  rate_ = sampleRate;
  for (tessel::dsp::SmoothedParameter& s : values_) {
    if (jump) {
      s.Prepare(sampleRate);
    } else {
      s.SetSampleRate(sampleRate);
    }
  }
}

// The samples from the first of a stretch in which something ramps, up to
// where the last ramp ends or the stretch does; returns how many that is.
size_t processor::ramp(const float* inL, const float* inR, float* outL, float* outR, size_t n) noexcept {
  int moving = -1, count = 0;
  int64_t longest = 0;
  for (int k = 0; k < kValues; ++k) {
    if (!values_[k].IsRamping()) continue;
    moving = k;
    ++count;
    longest = std::max(longest, values_[k].Remaining());
  }
  const size_t len = std::min(n, static_cast<size_t>(longest));
  // Balance turns one side down at a time: across the centre the matrix
  // bends.
  const bool bends = moving == vBalance && values_[vBalance].Value() * values_[vBalance].Target() < 0;
  if (count == 1 && !bends) {
    // One value moves in a straight line, and the matrix is linear in it:
    // the matrix itself moves in a straight line, from where it is to where
    // the ramp ends, measured back from its end as the ramp is.
    values v;
    for (int k = 0; k < kValues; ++k) v[size_t(k)] = values_[k].Value();
    const matrix from = chain(v);
    v[size_t(moving)] = values_[moving].Target();
    const matrix to = chain(v);
    const double perStep = 1 / static_cast<double>(longest);
    const float ll = static_cast<float>(to.ll), rl = static_cast<float>(to.rl);
    const float lr = static_cast<float>(to.lr), rr = static_cast<float>(to.rr);
    const float dll = static_cast<float>((to.ll - from.ll) * perStep), drl = static_cast<float>((to.rl - from.rl) * perStep);
    const float dlr = static_cast<float>((to.lr - from.lr) * perStep), drr = static_cast<float>((to.rr - from.rr) * perStep);
    const float first = static_cast<float>(longest - 1);
    for (size_t i = 0; i < len; ++i) {
      const float back = first - static_cast<float>(i);  // steps still to go after this sample
      const float l = inL[i], r = inR[i];
      outL[i] = (ll - dll * back) * l + (rl - drl * back) * r;
      outR[i] = (lr - dlr * back) * l + (rr - drr * back) * r;
    }
    values_[moving].Skip(static_cast<int64_t>(len));
    return len;
  }
  // Several at once (or Balance across the centre): the whole chain sample
  // by sample.
  for (size_t i = 0; i < len; ++i) {
    values v;
    for (int k = 0; k < kValues; ++k) v[size_t(k)] = values_[k].Next();
    const matrix m = chain(v);
    const double l = inL[i], r = inR[i];
    outL[i] = static_cast<float>(m.ll * l + m.rl * r);
    outR[i] = static_cast<float>(m.lr * l + m.rr * r);
  }
  return len;
}

void processor::ProcessAudio(tessel::process::Context& ctx) {
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  const tessel::process::ChannelList ins = ctx.Input, outs = ctx.Output;
  if (ins.size() != 2 || outs.size() != 2) [[unlikely]] {
    ctx.Clear();  // mono, multichannel or an unmapped bus: silence
    return;
  }
  // A restart is read with a plain load first: the exchange is a locked
  // instruction, paid only when there is one.
  const bool restart = restart_.load(std::memory_order_acquire) && restart_.exchange(false, std::memory_order_acq_rel);
  if (restart || ctx.SampleRate != rate_) [[unlikely]] prepare(ctx.SampleRate, restart);
  // Every value takes up its parameter's change here, at this stretch's
  // first sample.
  bool moving = false;
  for (tessel::dsp::SmoothedParameter& s : values_) moving |= s.Update();

  // The samples every buffer holds: the whole block, unless a host passes
  // shorter buffers than it says.
  const size_t len = std::min({n, ins[0].size(), ins[1].size(), outs[0].size(), outs[1].size()});
  const float* const inL = ins[0].data();
  const float* const inR = ins[1].data();
  float* const outL = outs[0].data();
  float* const outR = outs[1].data();
  // Before the outputs overwrite inputs they share memory with.
  inputLevels_.Publish(ins, len);

  const size_t done = moving ? ramp(inL, inR, outL, outR, len) : 0;
  if (done < len) {
    values v;
    for (int k = 0; k < kValues; ++k) v[size_t(k)] = values_[k].Value();
    still(inL + done, inR + done, outL + done, outR + done, len - done, chain(v));
  }
  if (len < n) [[unlikely]] {
    // What the outputs hold beyond the short buffer is silent; the ramps
    // still move by the whole block.
    for (Channel out : outs) {
      if (out.size() > len) std::memset(out.data() + len, 0, (std::min(n, out.size()) - len) * sizeof(float));
    }
    for (tessel::dsp::SmoothedParameter& s : values_) s.Skip(static_cast<int64_t>(n - len));
  }
  outputLevels_.Publish(outs, len);
}

std::unique_ptr<tessel::plugin::EditorView> processor::CreateEditor(tessel::plugin::EditorContext context) {
  return newEditor(std::move(context), inputLevels_.NewReader(), outputLevels_.NewReader());
}

}  // namespace orvento

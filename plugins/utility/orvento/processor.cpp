#include "plugins/utility/orvento/processor.h"

#include <algorithm>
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

// The values of one sample: Width and Balance as fractions, Gain linear,
// the rest crossfade positions from 0 (off) to 1 (on).
struct values {
  double swap, invertL, invertR, width, mono, balance, gain, bypass;
};

// The whole chain for one sample's values, as a 2 x 2 matrix:
// out left = ll * in left + rl * in right, out right = lr * in left + rr * in right.
struct matrix {
  double ll, rl, lr, rr;
};

// Each stage is linear in its input and a crossfade of a stage is linear in
// its position, so the chain folds into one matrix. At the defaults every
// term is an exact 0 or 1 and the matrix is the identity exactly.
inline matrix chain(const values& v) noexcept {
  // Swap, then polarity: a = A l + B r, b = C l + D r.
  const double keep = 1 - v.swap;
  const double signL = 1 - 2 * v.invertL, signR = 1 - 2 * v.invertR;
  const double A = signL * keep, B = signL * v.swap, C = signR * v.swap, D = signR * keep;
  // Width on mid and side: L = a (1+w)/2 + b (1-w)/2, R = a (1-w)/2 + b (1+w)/2,
  // with Mono fading the side out.
  const double w = v.width * (1 - v.mono);
  const double same = (1 + w) / 2, other = (1 - w) / 2;
  // Balance, then gain.
  const double gl = v.gain * std::min(1.0, 1 - v.balance);
  const double gr = v.gain * std::min(1.0, 1 + v.balance);
  // Bypass fades the processed signal into the input.
  const double wet = 1 - v.bypass, dry = v.bypass;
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
      swap_(*params_.swap, kFadeSeconds, tessel::dsp::SwitchPosition),
      invertL_(*params_.invertL, kFadeSeconds, tessel::dsp::SwitchPosition),
      invertR_(*params_.invertR, kFadeSeconds, tessel::dsp::SwitchPosition),
      width_(*params_.width, kSmoothSeconds, fraction),
      mono_(*params_.mono, kFadeSeconds, tessel::dsp::SwitchPosition),
      balance_(*params_.balance, kSmoothSeconds, fraction),
      gain_(*params_.gain, kSmoothSeconds, gainOf),
      bypass_(*params_.bypass, kFadeSeconds, tessel::dsp::SwitchPosition) {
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
  for (tessel::dsp::SmoothedParameter* s : {&swap_, &invertL_, &invertR_, &width_, &mono_, &balance_, &gain_, &bypass_}) {
    if (jump) {
      s->Prepare(sampleRate);
    } else {
      s->SetSampleRate(sampleRate);
    }
  }
}

void processor::meter(int slot, Channel ch, size_t n) noexcept {
  const float peak = tessel::dsp::Peak(ch.first(n));
  // Only this thread raises a peak; the reader's exchange may meet it and
  // see the same peak once more, which a meter shows the same.
  if (peak > peaks_[slot].load(std::memory_order_relaxed)) peaks_[slot].store(peak, std::memory_order_relaxed);
}

MeterPeaks processor::TakePeaks() noexcept {
  MeterPeaks p;
  for (int c = 0; c < 2; ++c) {
    p.input[c] = peaks_[c].exchange(0, std::memory_order_relaxed);
    p.output[c] = peaks_[2 + c].exchange(0, std::memory_order_relaxed);
  }
  return p;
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
  // first sample (each one is updated: no short circuit).
  const bool moving = swap_.Update() | invertL_.Update() | invertR_.Update() | width_.Update() | mono_.Update() |
                      balance_.Update() | gain_.Update() | bypass_.Update();

  // The samples every buffer holds: the whole block, unless a host passes
  // shorter buffers than it says.
  const size_t len = std::min({n, ins[0].size(), ins[1].size(), outs[0].size(), outs[1].size()});
  const float* const inL = ins[0].data();
  const float* const inR = ins[1].data();
  float* const outL = outs[0].data();
  float* const outR = outs[1].data();
  const bool metering = metering_.load(std::memory_order_relaxed);
  if (metering) [[unlikely]] {
    meter(0, ins[0], len);  // before the outputs overwrite inputs they share memory with
    meter(1, ins[1], len);
  }

  size_t done = 0;
  if (moving) {
    // Sample by sample until the last ramp ends (or the block does).
    int64_t longest = 0;
    for (const tessel::dsp::SmoothedParameter* s : {&swap_, &invertL_, &invertR_, &width_, &mono_, &balance_, &gain_, &bypass_}) {
      longest = std::max(longest, s->Remaining());
    }
    done = std::min(len, static_cast<size_t>(longest));
    for (size_t i = 0; i < done; ++i) {
      const matrix m = chain({swap_.Next(), invertL_.Next(), invertR_.Next(), width_.Next(), mono_.Next(),
                              balance_.Next(), gain_.Next(), bypass_.Next()});
      const double l = inL[i], r = inR[i];
      outL[i] = static_cast<float>(m.ll * l + m.rl * r);
      outR[i] = static_cast<float>(m.lr * l + m.rr * r);
    }
  }
  if (done < len) {
    const matrix m = chain({swap_.Value(), invertL_.Value(), invertR_.Value(), width_.Value(), mono_.Value(),
                            balance_.Value(), gain_.Value(), bypass_.Value()});
    still(inL + done, inR + done, outL + done, outR + done, len - done, m);
  }
  if (len < n) [[unlikely]] {
    // What the outputs hold beyond the short buffer is silent; the ramps
    // still move by the whole block.
    for (Channel out : outs) {
      if (out.size() > len) std::memset(out.data() + len, 0, (std::min(n, out.size()) - len) * sizeof(float));
    }
    for (tessel::dsp::SmoothedParameter* s : {&swap_, &invertL_, &invertR_, &width_, &mono_, &balance_, &gain_, &bypass_}) {
      s->Skip(static_cast<int64_t>(n - len));
    }
  }
  if (metering) [[unlikely]] {
    meter(2, outs[0], len);
    meter(3, outs[1], len);
  }
}

}  // namespace orvento

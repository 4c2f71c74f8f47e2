// The processing group: setups at 44.1 to 192 kHz with maximum blocks of
// 1 to 8192 samples; finite output for finite input; no denormals out of
// silence; parameter changes at the first, a middle and the last sample;
// 0-sample flush calls with and without changes and buffers; setActive and
// setProcessing switched between calls; and every kind of block size up to
// the maximum (last: a plug-in that loops for ever on some size stops the
// group there).
//
// Only "finite output" and "denormals" look at the samples; the other
// checks hold the plug-in to its answers.

#include <cmath>

#include "tessel/core/format.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

// A sample that breaks the rule, and where.
struct Sample {
  bool found = false;
  int32_t bus = 0, channel = 0, index = 0;
  float value = 0;
  // All three numbers count from 0, while the block numbers in the failure messages count from 1.
  std::string Where() const { return Sprintf("output bus %d channel %d at sample %d", bus, channel, index); }
};

// Walks bus by bus, then channel by channel, then sample by sample, and stops at the first value
// for which `bad` holds. If channel 0 is bad at sample 300 and channel 1 at sample 10, sample 300
// is reported, although the other came earlier in time. Only the first n samples are read, so n
// has to be the size of the block just processed.
template <class Pred>
Sample findOutput(Processing& p, int32_t n, Pred bad) {
  for (int32_t b = 0; b < p.OutputBusCount(); ++b) {
    for (int32_t c = 0; c < p.OutputChannels(b); ++c) {
      const float* x = p.Output(b, c);
      // A channel without a buffer has nothing to judge and is passed over.
      if (x == nullptr) continue;
      for (int32_t i = 0; i < n; ++i) {
        if (bad(x[i])) return Sample{true, b, c, i, x[i]};
      }
    }
  }
  return {};
}

Sample nonFinite(Processing& p, int32_t n) {
  return findOutput(p, n, [](float x) { return !std::isfinite(x); });
}
// Zero is a class of its own (FP_ZERO), so true silence passes. A value such as 1e-40, below the
// smallest normal float of about 1.18e-38, is caught.
Sample subnormal(Processing& p, int32_t n) {
  return findOutput(p, n, [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; });
}

std::string valueText(float x) {
  if (std::isnan(x)) return "NaN";
  return FormatFloat(x);
}

// `buffer` is separate from `maxBlock` for the activation check, which later runs larger blocks
// than the maximum it started with.
Result<std::unique_ptr<Processing>> start(Instance& in, double rate, int32_t maxBlock, int32_t mode = kRealtime,
                                          int32_t buffer = 0) {
  ProcessingOptions o;
  o.sampleRate = rate;
  o.maxSamplesPerBlock = maxBlock;
  o.processMode = mode;
  o.bufferSamples = buffer;
  return Processing::Start(in, o);
}

const char* processMode(int32_t m) { return m == kOffline ? "offline" : m == kPrefetch ? "prefetch" : "realtime"; }

}  // namespace

// The checks run in order on one shared instance, except the denormal check, which makes its own.
// What one check leaves set in the plug-in reaches the next, which is why the parameter sweeps put
// the defaults back.
void RunProcessingGroup(Reporter& rep, const Target& t) {
  auto made = NewCheckedInstance(t);
  // `made` is tested first because the second test dereferences it. Either failure gives one
  // result for the whole group, and the return keeps the code below from using a missing instance
  // or processor.
  if (!made || !(*made)->Processor()) {
    Verdict v;
    if (!made) v.Fail(made.error().Message());
    else v.Fail("the component gives no IAudioProcessor");
    rep.ResultFrom("processing", 0, v);
    return;
  }
  Instance& in = **made;
  std::vector<ParamDesc> params;
  // If the parameters cannot be read the list stays empty: loops over it do nothing, and the other
  // parts of the checks still run.
  if (auto all = in.GetParameters()) params = WritableParameters(*all);
  Noise noise;

  rep.Run("setups", [&](Verdict& v) {
    int setups = 0;
    struct Setup {
      double rate;
      int32_t block;
      int32_t mode;
    };
    std::vector<Setup> list;
    // Six rates times four block sizes give 24 real-time setups; the offline one added below makes
    // 25.
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
      for (int32_t block : {1, 64, 512, 8192}) list.push_back({rate, block, kRealtime});
    }
    list.push_back({48000, 512, kOffline});
    for (const Setup& s : list) {
      std::string which = Sprintf("%v Hz, %d samples, %s", s.rate, s.block, processMode(s.mode));
      Reporter::Step("the setup " + which);
      // `p` lives for one turn of the loop, so one setup is gone before the next starts on the
      // same instance. A refused setup is recorded and skipped, so that it does not hide the
      // results of the others.
      auto p = start(in, s.rate, s.block, s.mode);
      if (!p) {
        v.Fail(Sprintf("%s: %s", which, p.error().Message()));
        continue;
      }
      ++setups;
      for (int i = 0; i < 2; ++i) {
        FillInputs(**p, s.block, noise, 0.5f);
        tresult r = (*p)->Process(s.block);
        if (r != kResultOk) {
          v.Fail(Sprintf("%s: process answered %s", which, ResultName(r)));
          // Leaves only the two-block loop, so Stop still runs for this setup.
          break;
        }
      }
      if (Error err = (*p)->Stop()) v.Fail(Sprintf("%s: %s", which, err.Message()));
    }
    v.Note(Sprintf("%d setups from 44100 to 192000 Hz and 1 to 8192 samples, each processing two full blocks", setups));
  });

  rep.Run("finite output", [&](Verdict& v) {
    constexpr int32_t n = 512;
    auto p = start(in, 48000, n);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    int blocks = 0;
    // Runs `count` blocks of input at `amplitude`; false once output is not
    // finite (the failure is recorded).
    auto run = [&](int count, float amplitude, const std::string& during) {
      for (int i = 0; i < count; ++i) {
        FillInputs(**p, n, noise, amplitude);
        tresult r = (*p)->Process(n);
        ++blocks;
        if (r != kResultOk) {
          v.Fail(Sprintf("process answered %s %s", ResultName(r), during));
          return false;
        }
        if (Sample s = nonFinite(**p, n); s.found) {
          v.Fail(Sprintf("%s in %s of block %d %s", valueText(s.value), s.Where(), i + 1, during));
          return false;
        }
      }
      return true;
    };
    // Each phase runs only if the one before stayed finite. A NaN caught in a plug-in's feedback
    // path can persist, and a later phase would then put the blame on the wrong input.
    if (!run(20, 1.0f, "of noise at full scale")) return;
    if (!run(20, 0.0f, "of silence")) return;
    for (const ParamDesc& q : params) {
      // Each end of the range gets 4 blocks, so a parameter costs 8. With the three phases of 20
      // blocks, ten parameters make 60 + 80 = 140. The default is set again after both ends, so
      // parameters are tried one at a time and extremes do not pile up.
      for (double x : {0.0, 1.0}) {
        if (Error err = (*p)->SetParameter(q.id, x)) {
          v.Fail(err.Message());
          return;
        }
        if (!run(4, 1.0f, Sprintf("of noise with parameter %d %q at %v", q.id, q.title, x))) return;
      }
      (void)(*p)->SetParameter(q.id, q.defaultNormalized);
    }
    if (!run(20, 0.0f, "of silence after the parameter sweeps")) return;
    v.Note(Sprintf("%d blocks of noise and silence, every parameter at 0 and 1: every sample finite", blocks));
  });

  rep.Run("denormals", [&](Verdict& v) {
    // A fresh instance: what it makes of silence from the start, and of
    // the silence after a burst of noise (its tail).
    auto fresh = NewCheckedInstance(t);
    if (!fresh) {
      v.Fail(fresh.error().Message());
      return;
    }
    constexpr int32_t n = 512;
    auto p = start(**fresh, 48000, n);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    // With `look` false the blocks only feed the plug-in: nothing is searched and the result is
    // true, so the caller of the noise burst can ignore it.
    auto run = [&](int count, float amplitude, const char* during, bool look) {
      for (int i = 0; i < count; ++i) {
        FillInputs(**p, n, noise, amplitude);
        (*p)->Process(n);
        if (!look) continue;
        if (Sample s = subnormal(**p, n); s.found) {
          // A denormal is still a valid number whose usual cost is speed, so it warns where a
          // non-finite sample fails.
          v.Warn(Sprintf("a denormal (%s) in %s of block %d %s", valueText(s.value), s.Where(), i + 1, during));
          return false;
        }
      }
      return true;
    };
    if (!run(100, 0.0f, "of silence from the start", true)) return;
    run(10, 1.0f, "", false);
    // 200 blocks of 512 samples are 102400 samples, which at 48000 Hz is about 2.13 s, the 2.1 s
    // of the note.
    if (!run(200, 0.0f, "of silence after a burst of noise", true)) return;
    v.Note("no denormal output in silence from the start or in 2.1 s of silence after noise");
  });

  rep.Run("parameter changes", [&](Verdict& v) {
    constexpr int32_t n = 512;
    auto p = start(in, 48000, n);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    // Callers queue their points first, then call this to process them in one block. It records a
    // failure itself, so the caller only has to stop.
    auto block = [&](const std::string& what) {
      FillInputs(**p, n, noise, 0.5f);
      tresult r = (*p)->Process(n);
      if (r != kResultOk) v.Fail(Sprintf("process answered %s with %s", ResultName(r), what));
      return r == kResultOk;
    };
    for (const ParamDesc& q : params) {
      Reporter::Step(Sprintf("changes of parameter %d %q", q.id, q.title));
      ParameterChanges& ch = (*p)->InputChanges();
      // Points go in by rising offset: 0, 256 and 511 for n = 512. Offsets count from 0, so n - 1
      // is the last one inside the block.
      ch.AddPoint(q.id, 0, 0.0);
      ch.AddPoint(q.id, n / 2, 1.0);
      ch.AddPoint(q.id, n - 1, 0.5);
      if (!block(Sprintf("changes of parameter %d at samples 0, %d and %d", q.id, n / 2, n - 1))) return;
    }
    for (const ParamDesc& q : params) {
      // Every parameter goes to 1 at sample 0 and to 0 at samples 256 and 511. Nothing is
      // processed until all of them are queued.
      for (int32_t off : {0, n / 2, n - 1}) (*p)->InputChanges().AddPoint(q.id, off, off == 0 ? 1.0 : 0.0);
    }
    if (!block("changes of every parameter in one block")) return;
    if (!params.empty()) {
      // Offsets 0, 16 and so on up to 496 make 32 points, with values alternating between 0 and 1
      // as off / 16 is even or odd. The test above guards params[0] against an empty list.
      for (int32_t off = 0; off < n; off += 16) (*p)->InputChanges().AddPoint(params[0].id, off, (off / 16) % 2);
      if (!block(Sprintf("32 changes of parameter %d in one block", params[0].id))) return;
    }
    (*p)->InputChanges().AddPoint(0x7FFFFF00, 0, 0.5);
    if (!block("a change of an unknown parameter")) return;
    // Later checks use the same instance, so its parameters are put back to their defaults.
    for (const ParamDesc& q : params) (*p)->InputChanges().AddPoint(q.id, 0, q.defaultNormalized);
    block("the defaults again");
    v.Note(Sprintf("changes of %d parameters at samples 0, %d and %d, all at once, 32 in a block, and of an unknown ID",
                   static_cast<int64_t>(params.size()), n / 2, n - 1));
  });

  rep.Run("flush calls", [&](Verdict& v) {
    constexpr int32_t n = 512;
    auto p = start(in, 48000, n);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    auto changes = [&] {
      for (const ParamDesc& q : params) (*p)->InputChanges().AddPoint(q.id, 0, q.defaultNormalized);
    };
    Reporter::Step("a flush call (0 samples)");
    tresult r = (*p)->Process(0);
    // A refused flush only warns and the check goes on; the ordinary block at the end has to
    // succeed.
    if (r != kResultOk) v.Warn(Sprintf("a flush call (0 samples) answered %s", ResultName(r)));
    changes();
    Reporter::Step("a flush call with parameter changes");
    r = (*p)->Process(0);
    if (r != kResultOk) v.Warn(Sprintf("a flush call with parameter changes answered %s", ResultName(r)));
    // Without buffers at all, as some hosts flush changes.
    ProcessData& d = (*p)->Data();
    // `d` refers to the live data, so the copy is what brings the buses back. Only the bus fields
    // are cleared, and the queued changes still go with the call.
    ProcessData saved = d;
    d.numInputs = d.numOutputs = 0;
    d.inputs = d.outputs = nullptr;
    changes();
    Reporter::Step("a flush call with changes and no buses");
    r = (*p)->Process(0);
    // Restored straight after the call, before the full block below needs its buses again.
    d = saved;
    if (r != kResultOk) v.Warn(Sprintf("a flush call with changes and no buses answered %s", ResultName(r)));
    FillInputs(**p, n, noise, 0.5f);
    r = (*p)->Process(n);
    if (r != kResultOk) v.Fail(Sprintf("the block after the flush calls answered %s", ResultName(r)));
    v.Note("0-sample calls with and without changes and buffers answered kResultOk");
  });

  rep.Run("activation switching", [&](Verdict& v) {
    // The maximum is 64, but 512 samples of buffer are asked for, because this same Processing
    // runs 128-sample blocks after the new setup below.
    auto p = start(in, 48000, 64, kRealtime, 512);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    IComponent* comp = in.Component();
    IAudioProcessor* proc = in.Processor();
    int calls = 0;
    auto setProcessing = [&](TBool on) {
      tresult r = CallSlot(proc, &IAudioProcessorVtbl::setProcessing, kNotImplemented, on);
      // kNotImplemented is accepted here, while setActive below has to answer kResultOk.
      if (r != kResultOk && r != kNotImplemented) v.Fail(Sprintf("setProcessing(%d) answered %s", on, ResultName(r)));
    };
    auto setActive = [&](TBool on) {
      tresult r = CallSlot(comp, &IComponentVtbl::setActive, kNotImplemented, on);
      if (r != kResultOk) v.Fail(Sprintf("setActive(%d) answered %s", on, ResultName(r)));
    };
    auto process = [&](int32_t samples, const char* after) {
      FillInputs(**p, samples, noise, 0.5f);
      tresult r = (*p)->Process(samples);
      ++calls;
      if (r != kResultOk) v.Fail(Sprintf("process answered %s after %s", ResultName(r), after));
    };
    process(64, "the start");
    setProcessing(0);
    setProcessing(1);
    process(64, "setProcessing off and on");
    // Processing goes off before the component is made inactive and comes on after it is active
    // again; the calls nest in that order throughout.
    setProcessing(0);
    setActive(0);
    setActive(1);
    setProcessing(1);
    process(64, "setActive off and on");
    setProcessing(0);
    setActive(0);
    // VST 3 allows setupProcessing only while the component is inactive, hence the two calls
    // before it. The new maximum of 128 is what permits the 128-sample block that follows.
    ProcessSetup setup{kRealtime, kSample32, 128, 96000};
    tresult r = CallSlot(proc, &IAudioProcessorVtbl::setupProcessing, kNotImplemented, &setup);
    if (r != kResultOk) v.Fail(Sprintf("setupProcessing(96000 Hz, 128 samples) while inactive answered %s", ResultName(r)));
    setActive(1);
    setProcessing(1);
    process(128, "a new setup");
    for (int i = 0; i < 3; ++i) {
      setProcessing(0);
      setProcessing(1);
      process(32, "quick switches");
    }
    v.Note(Sprintf("%d process calls between setProcessing and setActive switches and a new setup", calls));
  });

  rep.Run("block sizes", [&](Verdict& v) {
    constexpr int32_t maxBlock = 8192;
    auto p = start(in, 48000, maxBlock);
    if (!p) {
      v.Fail(p.error().Message());
      return;
    }
    // Beside the powers of two stand their neighbours, such as 127, 255 and 4095, where code that
    // works in fixed-size chunks has a remainder to handle.
    std::vector<int32_t> sizes = {1,   2,   3,    5,    7,    16,   31,   32,   64,   100,  127,  128, 255,
                                  256, 500, 511,  512,  1000, 1023, 1024, 2048, 4095, 4096, 8000, 8191, 8192};
    uint32_t seed = 7;
    // The fixed seed gives the same 64 sizes on each run, so a failure can be repeated. The
    // remainder is 0 to 8191, and adding 1 makes it 1 to 8192. With the 26 listed sizes that is 90
    // blocks.
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1664525u + 1013904223u;
      sizes.push_back(1 + static_cast<int32_t>((seed >> 8) % maxBlock));
    }
    for (int32_t n : sizes) {
      // The size is announced before the call, since a plug-in that never returns from it leaves
      // no answer to report.
      Reporter::Step(Sprintf("a block of %d samples (maximum %d)", n, maxBlock));
      FillInputs(**p, n, noise, 0.5f);
      tresult r = (*p)->Process(n);
      if (r != kResultOk) {
        v.Fail(Sprintf("a block of %d samples (maximum %d) answered %s", n, maxBlock, ResultName(r)));
        return;
      }
    }
    v.Note(Sprintf("%d blocks of 1 to %d samples: odd sizes, powers of two and the maximum",
                   static_cast<int64_t>(sizes.size()), maxBlock));
  });
}

}  // namespace tessel::host::cli::check

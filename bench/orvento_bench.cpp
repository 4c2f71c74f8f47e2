// The built Orvento bundle driven through the binary interface as a host
// drives it (tools/hostlib), against a hand-written loop that does the same
// math on the same buffers: the chain folded into one 2 x 2 matrix per
// setting, and while Gain ramps, the ramp's gain on that matrix sample by
// sample, the block split at the changes' offsets as the bundle's runtime
// splits it.
//
// The setting is one where every stage works (Gain -6 dB, Width 150 %,
// Balance R25, Invert L), so neither side can pass the audio through. The
// changes are 16 Gain points spread over the block (each at the middle of a
// sixteenth), alternating between -6 and -12 dB, so the bundle ramps all
// the time.
//
// Bundle and loop alternate every thousand calls (paired rounds, as
// abi_bench.cpp does), so both meet the same machine; the summary prints the
// per-call medians and the median of the rounds' ratios, with the goal of
// at most 1.5x at 512 samples without changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/parameter_changes.h"
#include "tools/hostlib/processing.h"

namespace {

using tessel::bench::MedianReporter;

using tessel::host::Instance;
using tessel::host::Module;
using tessel::host::Processing;

constexpr int kRepetitions = 5;
constexpr int kRoundCalls = 1000;
constexpr double kRate = 48000;

// The setting, in the parameters' normalised values (IDs 0..3: Gain, Width,
// Balance, Invert L).
constexpr double kGainA = (-6.0 + 60) / 84, kGainB = (-12.0 + 60) / 84;
constexpr double kWidth = 150.0 / 200, kBalance = (25.0 + 100) / 200;

// The chain of that setting at unity gain, as its author would work it out
// once: swap off, left inverted, width 1.5, balance 0.25 (the left side at
// 0.75).
struct Matrix {
  float ll, rl, lr, rr;
};
Matrix unityMatrix() {
  const double w = 1.5, same = (1 + w) / 2, other = (1 - w) / 2;
  const double gl = 0.75, gr = 1.0;
  return {float(gl * -same), float(gl * other), float(gr * -other), float(gr * same)};
}

// Where the changes fall in a block of n, and their values in turn.
struct Plan {
  Plan(int32_t n, int32_t count) {
    for (int32_t k = 0; k < count; ++k) offsets.push_back(int32_t((2 * int64_t(k) + 1) * n / (2 * count)));
  }
  double next() {
    flip = !flip;
    return flip ? kGainB : kGainA;
  }
  std::vector<int32_t> offsets;
  bool flip = false;
};

// The hand-written processor: one block of stereo samples in place of a
// process call.
class HandLoop {
 public:
  HandLoop() : unity_(unityMatrix()), gain_(gainOf(kGainA)), target_(gain_) {}

  // A stretch of samples.
  void run(const float* inL, const float* inR, float* outL, float* outR, int32_t n) noexcept {
    int32_t i = 0;
    // While Gain ramps: its gain on the unity matrix, sample by sample.
    for (; i < n && remaining_ > 0; ++i) {
      --remaining_;
      const float g = float(target_ - step_ * double(remaining_));
      const float l = inL[i], r = inR[i];
      outL[i] = g * (unity_.ll * l + unity_.rl * r);
      outR[i] = g * (unity_.lr * l + unity_.rr * r);
    }
    if (remaining_ == 0) gain_ = target_;
    // Still: the gain folded into the matrix.
    const float g = float(gain_);
    const float ll = g * unity_.ll, rl = g * unity_.rl, lr = g * unity_.lr, rr = g * unity_.rr;
    for (; i < n; ++i) {
      const float l = inL[i], r = inR[i];
      outL[i] = ll * l + rl * r;
      outR[i] = lr * l + rr * r;
    }
  }

  // A Gain change: a straight line of 10 ms from where the gain is.
  void setGain(double normalized) noexcept {
    const double current = remaining_ > 0 ? target_ - step_ * double(remaining_) : gain_;
    gain_ = current;
    target_ = gainOf(normalized);
    remaining_ = 480;
    step_ = (target_ - current) / 480;
  }

  // One block: the stretches between the changes.
  void block(const float* const* in, float* const* out, int32_t n, Plan& plan, bool changes) noexcept {
    int32_t at = 0;
    if (changes) {
      for (int32_t offset : plan.offsets) {
        run(in[0] + at, in[1] + at, out[0] + at, out[1] + at, offset - at);
        at = offset;
        setGain(plan.next());
      }
    }
    run(in[0] + at, in[1] + at, out[0] + at, out[1] + at, n - at);
  }

 private:
  static double gainOf(double normalized) { return std::pow(10.0, (normalized * 84 - 60) / 20); }

  Matrix unity_;
  double gain_, target_, step_ = 0;
  int64_t remaining_ = 0;
};

struct Session {
  std::shared_ptr<Module> module;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Processing> processing;
  std::string error;
};

Session open(int32_t n) {
  Session s;
  auto m = Module::Load(TESSEL_ORVENTO_BUNDLE);
  if (!m) {
    s.error = "load: " + m.error().Message();
    return s;
  }
  s.module = *m;
  auto inst = Instance::CreateFirst(s.module);
  if (!inst) {
    s.error = "create: " + inst.error().Message();
    return s;
  }
  s.instance = std::move(*inst);
  auto proc = Processing::Start(*s.instance, {.maxSamplesPerBlock = n, .sampleRate = kRate});
  if (!proc) {
    s.error = "start: " + proc.error().Message();
    return s;
  }
  s.processing = std::move(*proc);
  const double setting[4] = {kGainA, kWidth, kBalance, 1};
  for (uint32_t id = 0; id < 4; ++id) {
    if (tessel::Error err = s.processing->SetParameter(id, setting[id])) s.error = err.Message();
  }
  return s;
}

void skip(benchmark::State& state, const std::string& error) {
  state.SkipWithError(error.c_str());
  for (auto _ : state) {
  }
}

// Both sides on the same buffers, alternating by rounds.
void BM_Paired(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const bool changes = state.range(1) > 0;
  Session s = open(n);
  if (!s.error.empty()) return skip(state, s.error);
  Processing& p = *s.processing;
  std::vector<float> audio(4 * size_t(n) + 64);
  float* in[2] = {audio.data(), audio.data() + n};
  float* out[2] = {audio.data() + 2 * size_t(n) + 32, audio.data() + 3 * size_t(n) + 32};
  for (int32_t i = 0; i < n; ++i) {
    in[0][i] = 0.5f * std::sin(0.01f * float(i + 1));
    in[1][i] = -0.25f * std::sin(0.013f * float(i + 1));
  }
  for (int c = 0; c < 2; ++c) {
    p.BindInput(0, c, in[c]);
    p.BindOutput(0, c, out[c]);
  }
  if (p.Process(n) != tessel::vst3::kResultOk) return skip(state, "process failed");

  // Before timing: both sides give the same samples for the still setting.
  HandLoop hand;
  Plan handPlan(n, 16), bundlePlan(n, 16);
  std::vector<float> bundleOut(out[0], out[0] + n);
  hand.block(in, out, n, handPlan, false);
  for (int32_t i = 0; i < n; ++i) {
    if (std::abs(bundleOut[size_t(i)] - out[0][i]) > 1e-6f) return skip(state, "the loop does not do the bundle's math");
  }

  tessel::host::ParameterChanges& queue = p.InputChanges();
  std::vector<double> perCall[2], ratios;
  for (auto _ : state) {
    double ns[2];
    for (int side = 0; side < 2; ++side) {
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < kRoundCalls; ++k) {
        if (side == 0) {
          if (changes) {
            queue.Clear();
            tessel::host::ParamValueQueue* q = queue.AddQueue(0);
            for (int32_t offset : bundlePlan.offsets) q->AddPoint(offset, bundlePlan.next());
          }
          tessel::vst3::tresult r = p.Process(n);
          benchmark::DoNotOptimize(r);
        } else {
          hand.block(in, out, n, handPlan, changes);
        }
        benchmark::ClobberMemory();
      }
      ns[side] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRoundCalls;
      perCall[side].push_back(ns[side]);
    }
    ratios.push_back(ns[0] / ns[1]);
  }
  auto median = [](std::vector<double> v) -> double {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["bundle_ns"] = median(perCall[0]);
  state.counters["loop_ns"] = median(perCall[1]);
  state.counters["ratio"] = median(ratios);
}

BENCHMARK(BM_Paired)
    ->ArgsProduct({{32, 512, 4096}, {0, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOrvento against the hand-written loop (paired rounds of %d calls; medians of %d repetitions)\n",
              kRoundCalls, kRepetitions);
  std::printf("%-28s %10s %10s %8s\n", "", "bundle ns", "loop ns", "ratio");
  for (int n : {32, 512, 4096}) {
    for (int k : {0, 16}) {
      const std::string key = "BM_Paired/" + std::to_string(n) + "/" + std::to_string(k);
      const std::string label = std::to_string(n) + " samples, " + (k ? "16 changes" : "no change");
      const double ratio = reporter.Median(key + ":ratio");
      std::printf("%-28s %10.1f %10.1f %8.2f", label.c_str(), reporter.Median(key + ":bundle_ns"),
                  reporter.Median(key + ":loop_ns"), ratio);
      if (n == 512 && k == 0 && !std::isnan(ratio)) std::printf("   goal <= 1.50: %s", ratio <= 1.5 ? "met" : "MISSED");
      std::printf("\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}

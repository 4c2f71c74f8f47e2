#pragma once

// What Orvento's black-box tests share: the bundle, a test signal, a render
// through the host-side library the way a host drives the plug-in, and the
// comparison with the reference model.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/orvento/reference.h"
#include "tests/support/bundles.h"
#include "tools/hostlib/automation.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/processing.h"

namespace orvento::testing {

inline constexpr double kRate = 48000;
inline constexpr int64_t kSmooth = 480;  // 10 ms
inline constexpr int64_t kFade = 240;    // 5 ms

inline std::shared_ptr<tessel::host::Module> Bundle() {
  static auto* m = new std::shared_ptr<tessel::host::Module>(tessel::testing::loadOnce(TESSEL_ORVENTO_BUNDLE));
  return *m;
}

struct Stereo {
  std::vector<float> left, right;
  size_t size() const { return left.size(); }
};

// Two different tones with a little noise, and an offset on the right, so
// that the channels, their sum and their difference all differ.
inline Stereo Signal(size_t n) {
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  uint32_t seed = 12345;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
    const double t = double(i) / kRate;
    s.left[i] = float(0.6 * std::sin(2 * M_PI * 441 * t) + 0.1 * noise);
    s.right[i] = float(0.4 * std::sin(2 * M_PI * 662 * t + 1.3) - 0.05 - 0.05 * noise);
  }
  return s;
}

// A constant signal: every step of the output comes from the smoothing.
inline Stereo Constant(size_t n, float left, float right) {
  return {std::vector<float>(n, left), std::vector<float>(n, right)};
}

inline std::unique_ptr<tessel::host::Instance> NewInstance() {
  auto inst = tessel::host::Instance::CreateFirst(Bundle());
  if (!inst) throw std::runtime_error("cannot create Orvento: " + inst.error().Message());
  return std::move(*inst);
}

// How the host delivers the audio.
struct Delivery {
  int32_t block = 512;
  bool inPlace = false;  // outputs in the inputs' memory
};

// Called before each block with the processing and the block's first
// sample: what a host does between blocks (its controller's calls).
using BetweenBlocks = std::function<void(tessel::host::Processing&, int64_t)>;

// Renders `in` through a new instance: the setting sent at offset 0 of the
// first block, the changes at their samples inside the blocks that hold
// them.
inline Stereo Render(const Stereo& in, const Setting& start, const std::vector<Change>& changes, Delivery run = {},
                     const BetweenBlocks& between = nullptr) {
  auto inst = NewInstance();
  tessel::host::ProcessingOptions o;
  o.maxSamplesPerBlock = run.block;
  o.sampleRate = kRate;
  auto proc = tessel::host::Processing::Start(*inst, o);
  if (!proc) throw std::runtime_error("cannot start processing: " + proc.error().Message());
  tessel::host::Processing& p = **proc;
  const std::array<double, kParameters> n = start.Normalized();
  for (uint32_t id = 0; id < kParameters; ++id) {
    if (tessel::Error err = p.SetParameter(id, n[id])) throw std::runtime_error(err.Message());
  }
  tessel::host::Automation automation;
  for (const Change& c : changes) automation.Add(c.id, c.sample, c.value);
  Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
  Stereo work = in;
  for (size_t at = 0; at < in.size(); at += size_t(run.block)) {
    const int32_t len = int32_t(std::min<size_t>(size_t(run.block), in.size() - at));
    float* l = work.left.data() + at;
    float* r = work.right.data() + at;
    p.BindInput(0, 0, l);
    p.BindInput(0, 1, r);
    p.BindOutput(0, 0, run.inPlace ? l : out.left.data() + at);
    p.BindOutput(0, 1, run.inPlace ? r : out.right.data() + at);
    if (between) between(p, int64_t(at));
    automation.Deliver(p.InputChanges(), int64_t(at), len);
    if (p.Process(len) != tessel::vst3::kResultOk) throw std::runtime_error("process failed");
  }
  return run.inPlace ? work : out;
}

// The largest linear gain a run reaches, which scales the rounding of the
// bundle's single-precision samples.
inline double GainReach(const Setting& start, const std::vector<Change>& changes) {
  double g = start.gain;
  for (const Change& c : changes) {
    if (c.id == kGain && std::isfinite(c.value)) g = std::max(g, std::clamp(c.value, 0.0, 1.0) * 84 - 60);
  }
  return std::pow(10, g / 20);
}

// Every sample of the bundle's output against the model's, within the
// rounding of single precision; reports the first few misses.
inline void ExpectMatches(const Stereo& in, const Stereo& got, const Setting& start, const std::vector<Change>& changes) {
  Reference ref(kRate, start);
  std::vector<double> wantL, wantR;
  ref.Render(in.left, in.right, changes, wantL, wantR);
  const double tolerance = 1e-6 * (2 + 4 * GainReach(start, changes));
  int misses = 0;
  for (size_t i = 0; i < in.size() && misses < 5; ++i) {
    if (std::abs(got.left[i] - wantL[i]) > tolerance || std::abs(got.right[i] - wantR[i]) > tolerance) {
      ADD_FAILURE() << "sample " << i << ": got " << got.left[i] << ", " << got.right[i] << "; want " << wantL[i] << ", "
                    << wantR[i];
      ++misses;
    }
  }
}

}  // namespace orvento::testing

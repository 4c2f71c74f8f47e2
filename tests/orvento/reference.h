#pragma once

// A reference model of Orvento's processing, written plainly from what the
// product promises, to hold the built bundle against: one sample at a time,
// in doubles, every stage on its own in the product's order (swap,
// polarity, width on mid and side, balance, gain, bypass), each switch's
// crossfade written as the mix of the two signals it moves between.
//
// Smoothing: a parameter change at sample k starts a straight line from
// the value reached to the new one; sample k carries its first step, and
// the line arrives at sample k + N - 1, N being 10 ms (Gain, as a linear
// gain, Width and Balance) or 5 ms (the switches and Bypass) at the sample
// rate, rounded. A change during a ramp starts a new line from where the
// value is; a change to the value already aimed at changes nothing. When
// processing starts, the values are taken as they are, without a ramp: the
// model starts at its setting.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvento::testing {

// The parameters, by the IDs the host sees.
enum : uint32_t { kGain = 0, kWidth, kBalance, kInvertL, kInvertR, kSwap, kMono, kBypass, kProgram };
inline constexpr int kParameters = 8;

// A setting in plain units, and the normalised values a host sends for it.
struct Setting {
  double gain = 0;     // dB, -60 (silence) .. 24
  double width = 100;  // percent, 0 .. 200
  double balance = 0;  // -100 (left) .. 100 (right)
  bool invertL = false, invertR = false, swap = false, mono = false, bypass = false;

  std::array<double, kParameters> Normalized() const {
    return {(gain + 60) / 84, width / 200, (balance + 100) / 200, double(invertL), double(invertR),
            double(swap),     double(mono), double(bypass)};
  }
};

// The factory programs in the host's order, each a whole setting of every
// parameter but Bypass.
inline const Setting kPrograms[5] = {
    {},                                            // Default
    {0, 100, 0, false, false, false, true},        // Mono
    {0, 150},                                      // Wide
    {0, 50},                                       // Narrow
    {0, 100, 0, false, false, true},               // Swap
};
inline constexpr int kProgramCount = 5;

// A normalised value arriving at a sample, as automation does.
struct Change {
  uint32_t id;
  int64_t sample;
  double value;
};

class Reference {
 public:
  Reference(double rate, const Setting& start) {
    const int64_t smooth = std::llround(0.010 * rate), fade = std::llround(0.005 * rate);
    const std::array<double, kParameters> n = start.Normalized();
    for (int p = 0; p < kParameters; ++p) {
      lines_[size_t(p)].length = p == kGain || p == kWidth || p == kBalance ? smooth : fade;
      normalized_[size_t(p)] = n[size_t(p)];
      lines_[size_t(p)].jump(smoothed(p, n[size_t(p)]));
    }
  }

  // A parameter takes a normalised value before the next sample.
  void Set(uint32_t id, double value) {
    if (!std::isfinite(value)) return;  // nothing happens
    value = std::clamp(value, 0.0, 1.0);
    if (id == kProgram) {
      const int index = int(std::lround(value * (kProgramCount - 1)));
      if (index == program_) return;  // the current program is not loaded again
      program_ = index;
      const std::array<double, kParameters> n = kPrograms[index].Normalized();
      for (uint32_t p = 0; p < kParameters; ++p) {
        if (p != kBypass) Set(p, n[p]);
      }
      return;
    }
    if (id >= kParameters) return;
    normalized_[id] = value;
    lines_[id].aim(smoothed(int(id), value));
  }

  double Normalized(uint32_t id) const { return normalized_[id]; }

  // One sample.
  void Process(double l, double r, double& outL, double& outR) {
    double x[kParameters];
    for (int p = 0; p < kParameters; ++p) x[p] = lines_[size_t(p)].next();
    // Swap, crossfaded from the channels as they are to the channels swapped.
    double a = l + (r - l) * x[kSwap];
    double b = r + (l - r) * x[kSwap];
    // Polarity: a crossfade from the channel to its negation.
    a = a + (-a - a) * x[kInvertL];
    b = b + (-b - b) * x[kInvertR];
    // Width on mid and side; Mono crossfades the side to nothing.
    const double mid = (a + b) / 2;
    double side = (a - b) / 2 * x[kWidth];
    side = side + (0 - side) * x[kMono];
    double L = mid + side, R = mid - side;
    // Balance, then gain.
    L *= std::min(1.0, 1 - x[kBalance]);
    R *= std::min(1.0, 1 + x[kBalance]);
    L *= x[kGain];
    R *= x[kGain];
    // Bypass crossfades to the input.
    outL = L + (l - L) * x[kBypass];
    outR = R + (r - R) * x[kBypass];
  }

  // A whole signal with changes at their samples (in any order; changes at
  // one sample in the order given).
  void Render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<Change> changes,
              std::vector<double>& outL, std::vector<double>& outR) {
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.sample < b.sample; });
    outL.resize(inL.size());
    outR.resize(inR.size());
    size_t next = 0;
    for (size_t i = 0; i < inL.size(); ++i) {
      for (; next < changes.size() && changes[next].sample <= int64_t(i); ++next) Set(changes[next].id, changes[next].value);
      Process(inL[i], inR[i], outL[i], outR[i]);
    }
  }

 private:
  // The value each parameter is smoothed in: Gain as a linear gain (0 at
  // its bottom), Width and Balance as fractions, switches on or off.
  static double smoothed(int id, double n) {
    switch (id) {
      case kGain: {
        const double dB = n * 84 - 60;
        return dB <= -60 ? 0 : std::pow(10, dB / 20);
      }
      case kWidth:
        return n * 200 / 100;
      case kBalance:
        return (n * 200 - 100) / 100;
      default:
        return n >= 0.5 ? 1 : 0;
    }
  }

  struct line {
    double value = 0, from = 0, to = 0;
    int64_t length = 1, done = 0;
    void jump(double v) {
      value = from = to = v;
      done = length;
    }
    void aim(double t) {
      if (t == to) return;
      from = value;
      to = t;
      done = 0;
    }
    double next() {
      if (done < length) {
        ++done;
        value = from + (to - from) * double(done) / double(length);
      }
      return value;
    }
  };

  std::array<line, kParameters> lines_;
  std::array<double, kParameters> normalized_{};
  int program_ = 0;
};

}  // namespace orvento::testing

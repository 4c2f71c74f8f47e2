// Orvento's audio through the binary interface, as a host drives it (the
// host-side library), against the reference model: each parameter and
// combinations of them held still, automation at exact samples, the
// smoothing's and the crossfades' steps, silence, and the settings whose
// output is exact.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/orvento/harness.h"

namespace orvento::testing {
namespace {

constexpr size_t kLength = 4096;

struct StillCase {
  const char* name;
  Setting setting;
};

const StillCase kStill[] = {
    {"defaults", {}},
    {"gain -6 dB", {-6}},
    {"gain +24 dB", {24}},
    {"gain just above the bottom", {-59.9}},
    {"width 0 %", {0, 0}},
    {"width 50 %", {0, 50}},
    {"width 150 %", {0, 150}},
    {"width 200 %", {0, 200}},
    {"balance L100", {0, 100, -100}},
    {"balance L40", {0, 100, -40}},
    {"balance R25", {0, 100, 25}},
    {"balance R100", {0, 100, 100}},
    {"invert L", {.invertL = true}},
    {"invert R", {.invertR = true}},
    {"swap", {.swap = true}},
    {"mono", {.mono = true}},
    {"invert both and swap", {.invertL = true, .invertR = true, .swap = true}},
    {"mono ignores width", {0, 180, 0, false, false, false, true}},
    {"wide, left, quieter, swapped, one side inverted", {-3, 150, -30, true, false, true}},
    {"narrow and right, loud", {12, 40, 60, false, true}},
    {"mono, inverted right, balance, gain", {-12, 100, 20, false, true, false, true}},
    {"everything on, bypassed", {-12, 30, 70, true, true, true, true, true}},
};

TEST(OrventoProcess, EachSettingHeldStillMatchesTheModel) {
  const Stereo in = Signal(kLength);
  for (const StillCase& c : kStill) {
    for (Delivery run : {Delivery{512, false}, Delivery{100, true}}) {
      SCOPED_TRACE(std::string(c.name) + (run.inPlace ? ", in place, blocks of 100" : ", blocks of 512"));
      ExpectMatches(in, Render(in, c.setting, {}, run), c.setting, {});
    }
  }
}

// Where the chain is the identity, a sign or an exchange, the output is the
// input exactly: nothing rounds.
TEST(OrventoProcess, ExactSettings) {
  Stereo in = Signal(kLength);
  in.left[7] = -0.0f;  // even the sign of a zero passes
  in.right[9] = std::numeric_limits<float>::denorm_min();
  auto negated = [](std::vector<float> v) {
    for (float& x : v) x = -x;
    return v;
  };
  const std::vector<float> silence(kLength, 0.0f);
  struct Case {
    const char* name;
    Setting setting;
    std::vector<float> left, right;
  } cases[] = {
      {"defaults", {}, in.left, in.right},
      // Gain's 0 dB as a host that keeps normalised values in single
      // precision sends it back (Ardour's sessions and automation).
      {"0 dB in single precision", {-60 + 84 * static_cast<double>(static_cast<float>(60.0 / 84.0))}, in.left, in.right},
      {"bypass", {-20, 150, 50, true, false, true, true, true}, in.left, in.right},
      {"swap", {.swap = true}, in.right, in.left},
      {"invert L", {.invertL = true}, negated(in.left), in.right},
      {"invert both", {.invertL = true, .invertR = true}, negated(in.left), negated(in.right)},
      {"swap, invert R", {.invertR = true, .swap = true}, in.right, negated(in.left)},
      {"gain at the bottom", {-60, 150, 30, true}, silence, silence},
      {"balance L100 silences the right", {0, 100, -100}, in.left, silence},
  };
  for (const Case& c : cases) {
    for (Delivery run : {Delivery{512, false}, Delivery{512, true}, Delivery{37, false}}) {
      SCOPED_TRACE(std::string(c.name) + (run.inPlace ? ", in place" : "") + ", blocks of " + std::to_string(run.block));
      const Stereo out = Render(in, c.setting, {}, run);
      EXPECT_EQ(std::memcmp(out.left.data(), c.left.data(), kLength * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(out.right.data(), c.right.data(), kLength * sizeof(float)), 0);
    }
  }
}

struct AutomationCase {
  const char* name;
  Setting start;
  std::vector<Change> changes;
};

double gainAt(double dB) { return (dB + 60) / 84; }

const std::vector<Change> kMany = {{kGain, 100, gainAt(-3)}, {kGain, 150, gainAt(-9)}, {kWidth, 151, 0.6},
                                   {kInvertR, 152, 1},       {kBalance, 400, 0.3},      {kGain, 401, gainAt(3)},
                                   {kMono, 800, 1},          {kBypass, 801, 1},         {kBypass, 900, 0}};

const AutomationCase kAutomation[] = {
    {"gain down at a block's middle", {}, {{kGain, 700, gainAt(-12)}}},
    {"gain up from silence", {-60}, {{kGain, 1000, gainAt(24)}}},
    {"gain to silence", {}, {{kGain, 1000, 0}}},
    {"gain turned around mid-ramp", {}, {{kGain, 300, gainAt(-20)}, {kGain, 540, gainAt(6)}}},
    {"width and balance at one sample", {}, {{kWidth, 1500, 0.85}, {kBalance, 1500, 0.2}}},
    {"balance across the centre", {0, 100, -80}, {{kBalance, 511, 0.9}}},
    {"every switch on at once", {}, {{kInvertL, 900, 1}, {kInvertR, 900, 1}, {kSwap, 900, 1}, {kMono, 900, 1}}},
    {"switches flipped during their crossfade",
     {},
     {{kSwap, 1000, 1}, {kSwap, 1100, 0}, {kInvertL, 1050, 1}, {kInvertL, 1290, 0}}},
    {"mono while wide", {0, 180}, {{kMono, 2000, 1}, {kMono, 3000, 0}}},
    {"bypass on and off", {6, 150, 30, true}, {{kBypass, 1024, 1}, {kBypass, 2048, 0}}},
    {"bypass during a gain ramp", {}, {{kGain, 1000, gainAt(-30)}, {kBypass, 1100, 1}}},
    {"a value that stays on the same side of a switch", {}, {{kMono, 800, 0.3}, {kMono, 900, 0.49}}},
    {"values outside 0..1 are clamped", {}, {{kGain, 600, 7}, {kWidth, 600, -3}}},
    {"a value that is not a number changes nothing",
     {},
     {{kGain, 600, std::numeric_limits<double>::quiet_NaN()}, {kWidth, 700, 0.75}}},
    {"the first and the last sample of blocks",
     {},
     {{kGain, 1024, gainAt(-6)}, {kWidth, 511, 0.1}, {kBalance, 512, 0.8}, {kSwap, 4095, 1}}},
    {"changes at many samples", {}, kMany},
    {"program Wide, then Mono", {}, {{kProgram, 1000, 0.5}, {kProgram, 2500, 0.25}}},
    {"program Swap after the user's own setting", {-6, 120, -20, true}, {{kProgram, 1200, 1}}},
    {"program Default while Default is selected loads nothing", {0, 150}, {{kProgram, 1000, 0}}},
};

// Automation arrives inside the blocks that hold it; whatever the block
// size, every ramp and crossfade starts at its change's sample.
TEST(OrventoProcess, AutomationAtExactSamples) {
  const Stereo in = Signal(kLength);
  for (const AutomationCase& c : kAutomation) {
    for (Delivery run : {Delivery{512, false}, Delivery{100, true}, Delivery{1, false}}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(run.block));
      ExpectMatches(in, Render(in, c.start, c.changes, run), c.start, c.changes);
    }
  }
}

// With a constant input every step of the output comes from the smoothing
// or a crossfade: no step is larger than the whole change spread over the
// ramp, the output before the change's sample is the old steady one, and
// from its last step on the new one.
TEST(OrventoProcess, SmoothingAndCrossfadesBoundEveryStep) {
  struct Case {
    const char* name;
    Setting start;
    Change change;
    int64_t ramp;
  } cases[] = {
      {"gain from silence to +24 dB", {-60}, {kGain, 1000, 1}, kSmooth},
      {"gain to silence", {}, {kGain, 1000, 0}, kSmooth},
      {"width 0 to 200 %", {0, 0}, {kWidth, 1000, 1}, kSmooth},
      {"balance C to R100", {}, {kBalance, 1000, 1}, kSmooth},
      {"balance L100 to C", {0, 100, -100}, {kBalance, 1000, 0.5}, kSmooth},
      {"invert L", {}, {kInvertL, 1000, 1}, kFade},
      {"invert R", {}, {kInvertR, 1000, 1}, kFade},
      {"swap", {}, {kSwap, 1000, 1}, kFade},
      {"mono", {0, 200}, {kMono, 1000, 1}, kFade},
      {"bypass", {24, 200, 0, true}, {kBypass, 1000, 1}, kFade},
      {"program Swap", {}, {kProgram, 1000, 1}, kFade},
  };
  const Stereo in = Constant(3000, 0.5f, -0.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stereo out = Render(in, c.start, {c.change}, {256, false});
    const size_t at = size_t(c.change.sample), end = at + size_t(c.ramp) - 1;
    double moved = 0;
    for (const std::vector<float>* ch : {&out.left, &out.right}) {
      const std::vector<float>& v = *ch;
      const double total = std::abs(double(v[end]) - double(v[at - 1]));
      moved = std::max(moved, total);
      if (total == 0) {  // a channel the change leaves alone
        for (float x : v) ASSERT_EQ(x, v[0]);
        continue;
      }
      double largest = 0;
      for (size_t i = 1; i < v.size(); ++i) largest = std::max(largest, std::abs(double(v[i]) - double(v[i - 1])));
      EXPECT_LE(largest, total / double(c.ramp) * (1 + 1e-3) + 1e-6);
      for (size_t i = 0; i < at; ++i) ASSERT_EQ(v[i], v[0]) << i;
      EXPECT_NE(v[at], v[at - 1]) << "the ramp starts at the change's sample";
      EXPECT_NE(v[end - 1], v[end]);
      for (size_t i = end; i < v.size(); ++i) ASSERT_NEAR(v[i], v[end], 1e-6 * (1 + std::abs(v[end]))) << i;
    }
    EXPECT_GT(moved, 0.1) << "the change moved the output";
  }
}

// Silence in is exact silence out, whatever the setting and its changes.
TEST(OrventoProcess, SilenceStaysSilent) {
  const Stereo in = Constant(kLength, 0.0f, 0.0f);
  for (const StillCase& c : kStill) {
    SCOPED_TRACE(c.name);
    const Stereo out = Render(in, c.setting, kMany, {128, false});
    for (size_t i = 0; i < kLength; ++i) {
      ASSERT_EQ(out.left[i], 0.0f) << i;
      ASSERT_EQ(out.right[i], 0.0f) << i;
    }
  }
}

}  // namespace
}  // namespace orvento::testing

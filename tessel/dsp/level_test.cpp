#include "tessel/dsp/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tessel::dsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LevelTest, DecibelsAndGain) {
  struct Case {
    double dB, silence, gain;
  } cases[] = {
      {0, -60, 1},  // exactly
      {20, -60, 10},
      {-20, -60, 0.1},
      {24, -60, 15.848931924611133},
      {-6, -HUGE_VAL, 0.50118723362727224},
      {-60, -60, 0},  // the floor is silence
      {-80, -60, 0},
      {-59.9, -60, 0.0010115794542598985},
      {kNaN, -60, 0},
      {-kInf, -HUGE_VAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dB);
    const double g = DecibelsToGain(c.dB, c.silence);
    if (c.gain == 0 || c.gain == 1) {
      EXPECT_EQ(g, c.gain);
    } else {
      EXPECT_NEAR(g, c.gain, c.gain * 1e-14);
      EXPECT_NEAR(GainToDecibels(g), c.dB, 1e-12);
    }
  }
  EXPECT_EQ(DecibelsToGain(-0.0), 1);
  // A 0 dB default on -60..24 dB sent back as a single-precision normalised
  // value is a few millionths of a decibel off, and still unity exactly;
  // just past the margin the gain is pow's again.
  const double sent = -60 + 84 * static_cast<double>(static_cast<float>(60.0 / 84.0));
  EXPECT_NE(sent, 0);
  EXPECT_EQ(DecibelsToGain(sent, -60), 1);
  EXPECT_GT(DecibelsToGain(2 * unityWithinDecibels), 1);
  EXPECT_LT(DecibelsToGain(-2 * unityWithinDecibels), 1);
  EXPECT_EQ(GainToDecibels(1), 0);
  EXPECT_EQ(GainToDecibels(-0.5), GainToDecibels(0.5));
  EXPECT_EQ(GainToDecibels(0), -kInf);
  EXPECT_EQ(GainToDecibels(0, -60), -60);
  EXPECT_EQ(GainToDecibels(1e-9, -60), -60);
  EXPECT_EQ(GainToDecibels(kNaN, -60), -60);
}

TEST(LevelTest, Peak) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> samples;
    float peak;
  } cases[] = {
      {{}, 0},
      {{0, 0, 0}, 0},
      {{0.25f, -0.75f, 0.5f}, 0.75f},
      {{-1e-30f}, 1e-30f},
      {{nan, 0.5f, nan, -0.25f}, 0.5f},
      {{2, 0, 0, 0, 0, 0, 0, 0, 0, -3}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Peak(c.samples), c.peak) << c.samples.size();
  // Long enough for packed compares, with the peak at every position.
  std::vector<float> v(37, 0.125f);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = -0.875f;
    EXPECT_EQ(Peak(v), 0.875f) << i;
    v[i] = 0.125f;
  }
}

}  // namespace
}  // namespace tessel::dsp

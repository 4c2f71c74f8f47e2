// The meter's ballistics as a model of its own: attack, fall rate, hold
// time, range, clip threshold and waiting through gaps between blocks.
#include "tessel/ui/controls/ballistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessel::controls {
namespace {

// The next product's meters: -60 .. +6 dBFS, 1.5 s hold, 20 dB/s, clip
// above 0 dBFS.
const Ballistics kMeter{.Floor = -60, .Ceiling = 6, .HoldSeconds = 1.5, .FallPerSecond = 20, .ClipAbove = 0};

double gain(double dB) { return std::pow(10, dB / 20); }

// A peak of -6 dBFS, then silence for `after` seconds in ticks of 10 ms:
// the bar falls at once at 20 dB/s, the hold line stays 1.5 s and then
// falls as fast.
TEST(MeterModel, FallAndHoldAfterAPeak) {
  const struct {
    double after, level, hold;
  } cases[] = {
      {0, -6, -6},        {0.5, -16, -6},     {1.5, -36, -6},
      {2.0, -46, -16},    {2.5, -56, -26},    {3.0, -60, -36},
      {5.0, -60, -60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    MeterModel m(kMeter);
    m.Take(gain(-6), 0.01);
    for (int i = 0; i < static_cast<int>(std::lround(c.after / 0.01)); ++i) m.Take(0, 0.01);
    EXPECT_NEAR(m.Level(), c.level, 1e-6);
    EXPECT_NEAR(m.Hold(), c.hold, 1e-6);
  }
}

// The bar jumps to a higher peak at once; a lower one does not pull it
// down faster than it falls; a new highest peak restarts the hold.
TEST(MeterModel, AttackIsInstantAndANewPeakRestartsTheHold) {
  MeterModel m(kMeter);
  m.Take(gain(-20), 0.01);
  EXPECT_NEAR(m.Level(), -20, 1e-9);
  m.Take(gain(-3), 0.01);
  EXPECT_NEAR(m.Level(), -3, 1e-9);
  m.Take(gain(-30), 0.1);
  EXPECT_NEAR(m.Level(), -5, 1e-9) << "falls at 20 dB/s, not to the lower peak";
  EXPECT_NEAR(m.Hold(), -3, 1e-9);
  m.Take(gain(-3), 1.4);  // the same peak again just before the hold ends
  m.Take(0, 1.4);
  EXPECT_NEAR(m.Hold(), -3, 1e-9) << "held 1.5 s from the repeated peak";
  m.Take(0, 0.2);
  EXPECT_NEAR(m.Hold(), -5, 1e-9);
}

// Levels are shown within the range; positions run 0 .. 1 over it.
TEST(MeterModel, RangeAndPositions) {
  MeterModel m(kMeter);
  EXPECT_EQ(m.Level(), -60);
  EXPECT_EQ(m.Hold(), -60);
  m.Take(gain(-80), 0.01);
  EXPECT_EQ(m.Level(), -60) << "below the floor";
  m.Take(gain(12), 0.01);
  EXPECT_EQ(m.Level(), 6) << "above the ceiling";
  EXPECT_EQ(m.Hold(), 6);
  m.Take(0, 0.2);  // from the top, not from +12
  EXPECT_NEAR(m.Level(), 2, 1e-9);
  EXPECT_DOUBLE_EQ(m.Position(-60), 0);
  EXPECT_DOUBLE_EQ(m.Position(6), 1);
  EXPECT_DOUBLE_EQ(m.Position(-27), 0.5);
  EXPECT_DOUBLE_EQ(m.Position(-100), 0);
  EXPECT_DOUBLE_EQ(m.Position(20), 1);
  EXPECT_DOUBLE_EQ(m.Position(std::nan("")), 0);
  // A range upside down falls back to the usual one.
  EXPECT_EQ(MeterModel({.Floor = 0, .Ceiling = -10}).Settings().Floor, -60);
}

// The clip mark lights above the threshold only, stays lit through
// silence and goes out when cleared.
TEST(MeterModel, ClipMarkAboveTheThresholdUntilCleared) {
  const struct {
    double clipAbove, peakDB;
    bool clipped;
  } cases[] = {
      {0, 0, false}, {0, 0.01, true}, {0, -0.01, false}, {-3, -2.9, true}, {-3, -3.1, false}, {0, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peakDB);
    Ballistics b = kMeter;
    b.ClipAbove = c.clipAbove;
    MeterModel m(b);
    m.Take(gain(c.peakDB), 0.01);
    EXPECT_EQ(m.Clipped(), c.clipped);
    m.Take(0, 10);
    EXPECT_EQ(m.Clipped(), c.clipped) << "lit until cleared";
    m.ClearClip();
    EXPECT_FALSE(m.Clipped());
  }
  MeterModel m(kMeter);
  m.Take(1.0, 0.01);  // exactly full scale is not above 0 dBFS
  EXPECT_FALSE(m.Clipped());
}

// Ticks without a block hold the meter through a gap, then it falls; a
// block ends the wait.
TEST(MeterModel, WaitsThroughGapsBetweenBlocks) {
  MeterModel m(kMeter);  // a gap of 0.2 s
  m.Take(gain(-10), 0.01);
  for (int i = 0; i < 10; ++i) m.Wait(0.016);  // 0.16 s: within the gap
  EXPECT_NEAR(m.Level(), -10, 1e-9);
  for (int i = 0; i < 10; ++i) m.Wait(0.016);  // 0.32 s: 0.12 s past it
  EXPECT_NEAR(m.Level(), -12.4, 1e-9);
  m.Take(gain(-10), 0.016);
  EXPECT_NEAR(m.Level(), -10, 1e-9);
  m.Wait(0.1);
  EXPECT_NEAR(m.Level(), -10, 1e-9) << "the gap starts again at each block";
}

// Bad input changes nothing it should not.
TEST(MeterModel, BadInput) {
  MeterModel m(kMeter);
  m.Take(gain(-10), 0.01);
  const double inf = std::numeric_limits<double>::infinity();
  for (double peak : {std::nan(""), -1.0, 0.0}) m.Take(peak, 0);
  for (double s : {std::nan(""), -5.0, inf}) {
    m.Take(0, s);
    m.Wait(s);
  }
  EXPECT_NEAR(m.Level(), -10, 1e-9);
  EXPECT_FALSE(m.Clipped());
  m.Take(inf, 0.01);
  EXPECT_EQ(m.Level(), 6);
  EXPECT_TRUE(m.Clipped());
  m.Take(0, 1);
  EXPECT_NEAR(m.Level(), -14, 1e-9) << "an infinite peak falls like any other";
  m.Reset();
  EXPECT_EQ(m.Level(), -60);
  EXPECT_FALSE(m.Clipped());
}

}  // namespace
}  // namespace tessel::controls

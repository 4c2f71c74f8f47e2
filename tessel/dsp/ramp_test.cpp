/*
 * Checks the ramp's values against straight-line arithmetic, then retargeting, refused input and
 * bulk skipping. Length is set before the target it is meant for, since SetTarget fixes the step
 * from the length in force. Values are compared exactly where the arithmetic allows it, and within
 * a tolerance along ramps whose steps round.
 */
#include "tessel/dsp/ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tessel::dsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> take(LinearRamp& r, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(r.Next());
  return v;
}

TEST(LinearRampTest, MovesInEqualStepsAndEndsOnTheTarget) {
  struct Case {
    double from, to;
    int64_t length;
  } cases[] = {{0, 1, 4}, {1, 0, 480}, {-3, 7.25, 441}, {0.1, 0.3, 3}, {5, -5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LinearRamp r(c.from);
    r.SetLength(c.length);
    r.SetTarget(c.to);
    ASSERT_TRUE(r.IsRamping());
    EXPECT_EQ(r.Remaining(), c.length);
    const double step = (c.to - c.from) / double(c.length);
    EXPECT_EQ(r.Step(), step);
    double prev = c.from;
    for (int64_t i = 1; i <= c.length; ++i) {
      const double v = r.Next();
      // Each value is where a straight line puts it, and no step is larger
      // than the ramp's own.
      EXPECT_NEAR(v, c.from + step * double(i), 1e-12 * (1 + std::abs(c.to)));
      EXPECT_LE(std::abs(v - prev), std::abs(step) * (1 + 1e-9));
      prev = v;
    }
    EXPECT_EQ(prev, c.to);  // exactly
    EXPECT_FALSE(r.IsRamping());
    EXPECT_EQ(r.Next(), c.to);
    EXPECT_EQ(r.Step(), 0);
  }
}

TEST(LinearRampTest, RetargetingStartsAFreshRampFromWhereItIs) {
  LinearRamp r(0);
  r.SetLength(4);
  r.SetTarget(1);
  EXPECT_EQ(take(r, 2), (std::vector<double>{0.25, 0.5}));
  r.SetTarget(1);  // the same target: the ramp goes on at its pace
  EXPECT_EQ(r.Remaining(), 2);
  r.SetTarget(0);  // a new one: four more steps from 0.5
  // Each step is -0.5 / 4 = -0.125, and the fifth call finds no steps left and repeats the target.
  // These fractions are exact in binary, so the vectors compare equal.
  EXPECT_EQ(take(r, 5), (std::vector<double>{0.375, 0.25, 0.125, 0, 0}));
  // A new length applies to the next ramp only.
  r.SetTarget(1);
  r.SetLength(2);
  EXPECT_EQ(r.Remaining(), 4);
  r.Next();
  // The value is 0.25 here, after one step of the four-sample ramp, so the two-sample ramp to 0
  // steps by -0.125.
  r.SetTarget(0);
  EXPECT_EQ(take(r, 2), (std::vector<double>{0.125, 0}));
}

TEST(LinearRampTest, RefusedValuesAndLimits) {
  LinearRamp r(2);
  for (double bad : {kNaN, kInf, -kInf}) {
    r.SetTarget(bad);
    r.Reset(bad);
    EXPECT_EQ(r.Target(), 2);
    EXPECT_EQ(r.Value(), 2);
    EXPECT_FALSE(r.IsRamping());
  }
  EXPECT_EQ(LinearRamp(kNaN).Value(), 0);
  struct Case {
    int64_t asked, got;
  } lengths[] = {{0, 1}, {-5, 1}, {1, 1}, {480, 480}, {LinearRamp::kMaxLength + 1, LinearRamp::kMaxLength}};
  for (const Case& c : lengths) {
    r.SetLength(c.asked);
    EXPECT_EQ(r.Length(), c.got) << c.asked;
  }
  r.SetLength(1);
  r.SetTarget(9);  // one sample: a jump at the next one
  EXPECT_EQ(r.Value(), 2);
  EXPECT_EQ(r.Next(), 9);
}

TEST(LinearRampTest, SkipAndResetAgreeWithStepping) {
  // 0 returns early, 99 leaves one step, 100 lands on the target and 150 is cut to the ramp's end.
  // Both ramps work out a value from the target and the steps left, not by adding up, so they
  // match exactly.
  for (int64_t skip : {0, 1, 7, 99, 100, 150}) {
    SCOPED_TRACE(skip);
    LinearRamp a(1), b(1);
    a.SetLength(100);
    b.SetLength(100);
    a.SetTarget(-1);
    b.SetTarget(-1);
    a.Skip(skip);
    for (int64_t i = 0; i < skip; ++i) b.Next();
    EXPECT_EQ(a.Value(), b.Value());
    EXPECT_EQ(a.Remaining(), b.Remaining());
    EXPECT_EQ(a.Next(), b.Next());
  }
  LinearRamp r(0);
  r.SetLength(10);
  r.SetTarget(1);
  r.Next();
  // Reset moves the target along with the value, so nothing pulls 0.5 on towards the earlier 1.
  r.Reset(0.5);
  EXPECT_FALSE(r.IsRamping());
  EXPECT_EQ(r.Next(), 0.5);
  EXPECT_EQ(r.Target(), 0.5);
}

}  // namespace
}  // namespace tessel::dsp

#include "tessel/dsp/smoothed_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tessel/dsp/level.h"
#include "tessel/param/builder.h"
#include "tessel/param/units.h"

namespace tessel::dsp {
namespace {

int mapCalls = 0;
double countedGain(double dB) noexcept {
  ++mapCalls;
  return DecibelsToGain(dB, -60);
}

std::shared_ptr<param::Parameter> gain() { return param::New(0, "Gain").Range(-60, 24).Default(0).Build(); }

TEST(SmoothedParameterTest, RampLengthFromTheSampleRate) {
  struct Case {
    double seconds, rate;
    int64_t length;
  } cases[] = {
      {0.010, 48000, 480},
      {0.010, 44100, 441},
      {0.005, 44100, 221},  // 220.5 rounds up
      {0.005, 8000, 40},
      {0, 48000, 1},
      {-1, 48000, 1},
      {0.010, 0, 1},
      {0.010, -48000, 1},
      {0.010, std::numeric_limits<double>::quiet_NaN(), 1},
      {0.010, std::numeric_limits<double>::infinity(), 1},
      {0.010, 1e300, LinearRamp::kMaxLength},
  };
  auto p = gain();
  for (const Case& c : cases) {
    SmoothedParameter s(*p, c.seconds);
    s.Prepare(c.rate);
    EXPECT_EQ(s.Ramp().Length(), c.length) << c.seconds << " s at " << c.rate;
  }
}

TEST(SmoothedParameterTest, AChangeRampsFromTheFirstSampleAfterUpdate) {
  auto p = gain();
  mapCalls = 0;
  SmoothedParameter s(*p, 0.001, countedGain);  // 48 samples at 48 kHz
  s.Prepare(48000);
  EXPECT_EQ(s.Value(), 1);  // 0 dB, exactly
  EXPECT_FALSE(s.Update());
  EXPECT_EQ(s.Next(), 1);

  // Set between two stretches, as the runtime applies a change: nothing
  // moves until Update, and the first sample after it is the first step.
  p->SetPlain(-60);
  EXPECT_EQ(s.Next(), 1);
  const int callsBefore = mapCalls;
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(mapCalls, callsBefore + 1);
  EXPECT_EQ(s.Target(), 0);
  EXPECT_EQ(s.Remaining(), 48);
  EXPECT_DOUBLE_EQ(s.Next(), 1 - 1.0 / 48);
  // Further stretches without a change go on with the same ramp and do not
  // map again.
  for (int i = 0; i < 10; ++i) s.Update();
  EXPECT_EQ(mapCalls, callsBefore + 1);
  s.Skip(46);
  EXPECT_DOUBLE_EQ(s.Value(), 1.0 / 48);
  EXPECT_EQ(s.Next(), 0);  // silence, exactly, on the 48th sample
  EXPECT_FALSE(s.Update());

  // A change back in the middle of a ramp turns from where the value is.
  p->SetPlain(0);
  s.Update();
  s.Skip(24);
  p->SetPlain(-60);
  s.Update();
  EXPECT_DOUBLE_EQ(s.Next(), 0.5 - 0.5 / 48);
}

TEST(SmoothedParameterTest, PrepareJumpsAndSampleRateKeepsTheValue) {
  auto p = gain();
  SmoothedParameter s(*p, 0.010, countedGain);
  s.Prepare(48000);
  p->SetPlain(20);
  s.Update();
  s.Next();
  s.SetSampleRate(96000);  // the ramp in progress goes on
  EXPECT_TRUE(s.IsRamping());
  EXPECT_EQ(s.Ramp().Length(), 960);
  s.Prepare(96000);  // processing starts again: no ramp from the old value
  EXPECT_FALSE(s.IsRamping());
  EXPECT_DOUBLE_EQ(s.Value(), 10);
  EXPECT_FALSE(s.Update());
  // Without a map the plain value itself is smoothed.
  SmoothedParameter plain(*p, 0.010);
  EXPECT_EQ(plain.Value(), 20);
}

TEST(SmoothedParameterTest, ASwitchCrossfadesItsPosition) {
  auto sw = param::Switch(3, "Mono").Build();
  SmoothedParameter fade(*sw, 0.005, SwitchPosition);
  fade.Prepare(1000);  // five samples
  EXPECT_EQ(fade.Value(), 0);
  sw->SetNormalized(1);
  fade.Update();
  double positions[5];
  for (double& x : positions) x = fade.Next();
  EXPECT_DOUBLE_EQ(positions[0], 0.2);
  EXPECT_DOUBLE_EQ(positions[2], 0.6);
  EXPECT_EQ(positions[4], 1);
  // A normalised value that stays on the same side changes nothing.
  sw->SetNormalized(0.7);
  EXPECT_FALSE(fade.Update());
  EXPECT_EQ(SwitchPosition(0.5), 1);
  EXPECT_EQ(SwitchPosition(0.49), 0);
}

}  // namespace
}  // namespace tessel::dsp

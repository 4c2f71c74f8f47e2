/*
 * Checks what a processor gets without any setup, and how the optional hooks are called. One test
 * reads the defaults; the other records hook calls in a list to compare their order and passes
 * errors through.
 */
#include "tessel/plugin/base_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::plugin {
namespace {

// The smallest concrete processor: it inherits the constructors and overrides only ProcessAudio.
class Bare : public BaseProcessor {
 public:
  using BaseProcessor::BaseProcessor;
  void ProcessAudio(process::Context&) override {}
};

TEST(BaseProcessor, DefaultsToTheStereoLayout) {
  Bare p;
  auto buses = p.GetBuses();
  ASSERT_NE(buses, nullptr);
  EXPECT_EQ(buses->GetBusCount(bus::MediaTypeAudio, bus::DirectionInput), 1);
  EXPECT_EQ(buses->GetBusCount(bus::MediaTypeAudio, bus::DirectionOutput), 1);
  auto in = buses->GetBusInfo(bus::MediaTypeAudio, bus::DirectionInput, 0);
  auto out = buses->GetBusInfo(bus::MediaTypeAudio, bus::DirectionOutput, 0);
  // Both lookups can come back empty, and they are dereferenced below.
  ASSERT_TRUE(in && out);
  EXPECT_EQ(in->Name, "Stereo In");
  EXPECT_EQ(out->Name, "Stereo Out");
  EXPECT_EQ(in->ChannelCount, 2);
  EXPECT_TRUE(in->Active() && out->Active());
  EXPECT_EQ(p.GetParameters()->Count(), 0);
  // Compares pointers: both accessors hand out the same registry, not a copy.
  EXPECT_EQ(p.GetParameters(), p.Parameters());
  EXPECT_EQ(p.GetLatencySamples(), 0);
  EXPECT_EQ(p.GetTailSamples(), 0);
}

TEST(BaseProcessor, HooksRunInOrderAndPassErrorsThrough) {
  constexpr ErrorKind ErrHook{"hook failed"};
  Bare p;
  std::vector<std::string> calls;
  p.OnReset([&] { calls.push_back("reset"); });
  p.OnSetActive([&](bool a) {
    calls.push_back(a ? "active" : "inactive");
    return a ? Error() : Error(ErrHook);
  });
  // The reset hook runs first, then the activation hook fails. Activating afterwards adds no
  // second "reset" to the list.
  EXPECT_TRUE(p.SetActive(false) == ErrHook);
  EXPECT_FALSE(p.SetActive(true));
  EXPECT_EQ(calls, (std::vector<std::string>{"reset", "inactive", "active"}));

  // No initialise hook is set yet, so this succeeds just by storing the rate.
  EXPECT_FALSE(p.Initialize(44100, 256));
  EXPECT_EQ(p.SampleRate(), 44100);
  p.OnInitialize([&](double, int32_t block) { return block > 0 ? Error() : Error(ErrHook); });
  EXPECT_TRUE(p.Initialize(96000, 0) == ErrHook);
  EXPECT_EQ(p.SampleRate(), 96000);  // stored before the hook ran
}

}  // namespace
}  // namespace tessel::plugin

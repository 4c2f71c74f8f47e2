// Loads the built bundle the way a host does, through Tessel's host-side
// library, and checks what a host sees of it: its class and parameter, the
// gain automated at its exact sample, and its state.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugin.h"
#include "processor.h"
#include "tools/hostlib/hostlib.h"

namespace {

using tessel::host::Instance;
using tessel::host::Module;
using tessel::host::Processing;

// The normalised value of a gain in decibels.
double normalized(double db) { return (db - mygain_plugin::kMinGainDB) / (mygain_plugin::kMaxGainDB - mygain_plugin::kMinGainDB); }

// Every test gets a newly loaded module and one instance made from it. The order of the two
// members matters: they are destroyed in reverse, so the instance goes before the fixture lets go
// of the module whose code it runs.
class Bundle : public testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::Load(BUNDLE);
    ASSERT_TRUE(loaded) << loaded.error().Message();
    module = *loaded;
    ASSERT_GT(module->ClassCount(), 0) << BUNDLE << " registers no plug-in class: its module must register a "
                                       << "tessel::runtime::Product with at least one class (source/module.cpp)";
    instance = make();
  }

  // Uses EXPECT because gtest's ASSERT macros return without a value and so only fit void
  // functions. A failure therefore doesn't stop the test but yields null, which is why each test
  // asserts the instance before using it.
  std::unique_ptr<Instance> make() {
    auto made = Instance::CreateFirst(module);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? std::move(*made) : nullptr;
  }

  std::shared_ptr<Module> module;
  std::unique_ptr<Instance> instance;
};

TEST_F(Bundle, OffersItsClassAndItsGain) {
  auto classes = module->GetClasses();
  ASSERT_TRUE(classes) << classes.error().Message();
  ASSERT_EQ(classes->size(), 1u);
  EXPECT_EQ((*classes)[0].name, mygain_plugin::kName);
  EXPECT_EQ(module->GetFactoryInfo().value_or(tessel::host::FactoryInfo{}).vendor, mygain_plugin::kVendor);
  ASSERT_TRUE(instance);
  auto params = instance->GetParameters();
  ASSERT_TRUE(params) << params.error().Message();
  ASSERT_EQ(params->size(), 1u);
  EXPECT_EQ((*params)[0].id, mygain_plugin::kGain);
  EXPECT_EQ((*params)[0].title, "Gain");
  EXPECT_EQ((*params)[0].units, "dB");
  EXPECT_EQ(instance->GetValueText(mygain_plugin::kGain, (*params)[0].defaultNormalized).value_or("?"), "0.00");
}

TEST_F(Bundle, AutomatedGainTakesEffectAtItsSample) {
  ASSERT_TRUE(instance);
  auto started = Processing::Start(*instance, {.maxSamplesPerBlock = 256});
  ASSERT_TRUE(started) << started.error().Message();
  Processing& p = **started;
  for (int32_t c = 0; c < 2; ++c) std::fill_n(p.Input(0, c), 256, 0.5f);
  // -20 dB from sample 100 of the block on.
  ASSERT_TRUE(p.InputChanges().AddPoint(mygain_plugin::kGain, 100, normalized(-20)));
  ASSERT_EQ(p.Process(256), tessel::vst3::kResultOk);
  for (int32_t c = 0; c < 2; ++c) {
    const float* out = p.Output(0, c);
    // Before the point the gain is still at its default of 0 dB, a factor of 1, so the samples are
    // compared exactly. From sample 100 on, -20 dB is a factor of 0.1 and 0.5 becomes 0.05, within
    // rounding.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], 0.5f) << "channel " << c << " sample " << i;
    for (int i = 100; i < 256; ++i) ASSERT_NEAR(out[i], 0.05f, 1e-6) << "channel " << c << " sample " << i;
  }
}

TEST_F(Bundle, StateBringsBackTheGain) {
  ASSERT_TRUE(instance);
  {
    auto started = Processing::Start(*instance);
    ASSERT_TRUE(started) << started.error().Message();
    // The error result is true on failure, hence ASSERT_FALSE. -6 dB is (-6 + 60) / 72 = 0.75,
    // which a double holds exactly, so the comparisons below need no tolerance.
    ASSERT_FALSE((*started)->SetParameter(mygain_plugin::kGain, normalized(-6)));
    ASSERT_EQ((*started)->Process(64), tessel::vst3::kResultOk);
  }
  auto saved = instance->GetState();
  ASSERT_TRUE(saved) << saved.error().Message();
  std::unique_ptr<Instance> other = make();
  ASSERT_TRUE(other);
  // The new instance must start elsewhere (0 dB is 60 / 72, about 0.83), or the match after
  // SetState would prove nothing.
  ASSERT_NE(other->GetNormalized(mygain_plugin::kGain), normalized(-6));
  ASSERT_FALSE(other->SetState(*saved));
  EXPECT_EQ(other->GetNormalized(mygain_plugin::kGain), normalized(-6));
  EXPECT_EQ(other->GetValueText(mygain_plugin::kGain, other->GetNormalized(mygain_plugin::kGain)).value_or("?"), "-6.00");
}

}  // namespace

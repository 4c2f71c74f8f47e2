/*
 * Drives the editor's parameter gateway and context against a fake instance. The fake holds a real
 * registry with two parameters and logs each notification as text, so a test can compare exactly
 * what the host would have seen and in which order. Two switches on it simulate an instance that
 * is gone and one that refuses a value.
 */
#include "tessel/plugin/editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/vst3/errors.h"

namespace tessel::plugin {
namespace {

// An instance with one parameter (ID 7) that records what reaches the host.
class fakeAccess final : public EditorParameterAccess {
 public:
  // "Gain" is continuous with the default number display; "Mode" has steps and its own formatter,
  // with no parser. IDs 7 and 9 leave 8 free as the unknown one.
  fakeAccess() : registry(param::NewRegistry()) {
    Must(registry->Add({param::New(7, "Gain").Range(-60, 12).Default(0).Build(),
                        param::New(9, "Mode").Range(0, 3).Steps(3).Default(1).AddFlags(param::IsList)
                            .Formatter([](double v) { return v == 2 ? std::string("Wide") : std::string("Narrow"); },
                                       nullptr)
                            .Build()}));
  }
  std::shared_ptr<param::Registry> Registry() const override { return gone ? nullptr : registry; }
  Error SetParamNormalized(uint32_t id, double v) const override {
    if (refuseSet) return Error::New("refused");
    // Get is used unchecked because PerformEdit calls this only after finding the ID in the same
    // registry.
    registry->Get(id)->SetNormalized(v);
    return {};
  }
  void NotifyBeginEdit(uint32_t id) const override { log.push_back("begin " + std::to_string(id)); }
  void NotifyPerformEdit(uint32_t id, double v) const override {
    log.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
  }
  void NotifyEndEdit(uint32_t id) const override { log.push_back("end " + std::to_string(id)); }

  std::shared_ptr<param::Registry> registry;
  bool gone = false;
  bool refuseSet = false;
  // Mutable because the notification methods are const in the interface.
  mutable std::vector<std::string> log;
};

TEST(EditorParameters, GesturesReachTheHostAndValuesAreClamped) {
  auto access = std::make_shared<fakeAccess>();
  EditorParameters p(access);
  EXPECT_FALSE(p.BeginEdit(7));
  EXPECT_FALSE(p.PerformEdit(7, 1.5));
  EXPECT_FALSE(p.EndEdit(7));
  // std::to_string prints six decimals, so the clamped 1.5 appears as "1.000000".
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 7", "perform 7 1.000000", "end 7"}));
  EXPECT_EQ(p.Normalized(7).Normalized, 1.0);
  EXPECT_TRUE(p.Normalized(7).Found);
}

TEST(EditorParameters, RefusalsSendNothing) {
  auto access = std::make_shared<fakeAccess>();
  EditorParameters p(access);
  for (double bad : {std::nan(""), 1.0 / 0.0, -1.0 / 0.0}) {
    EXPECT_TRUE(p.PerformEdit(7, bad).Is(vst3::ErrInvalidArgument));
  }
  EXPECT_TRUE(p.BeginEdit(8).Is(vst3::ErrInvalidArgument));
  EXPECT_TRUE(p.PerformEdit(8, 0.5).Is(vst3::ErrInvalidArgument));
  EXPECT_FALSE(p.Normalized(8).Found);
  // From here a known ID and a valid value still fail, now because the instance refuses to set it.
  access->refuseSet = true;
  EXPECT_EQ(p.PerformEdit(7, 0.25).Message(), "refused");  // the host is not told
  // ID 7 is still in the fake's registry, but the registry is no longer handed out, so it counts
  // as not found.
  access->gone = true;
  EXPECT_TRUE(p.EndEdit(7).Is(vst3::ErrInvalidArgument));
  // One check covers every refusal above, since no call before it was allowed to succeed.
  EXPECT_TRUE(access->log.empty());
  EXPECT_TRUE(EditorParameters().BeginEdit(7).Is(vst3::ErrInvalidArgument));
}

// What a control reads of a parameter besides its value: its name,
// default, steps and flags, and the text the host shows for a value.
TEST(EditorParameters, DescriptionsAndTexts) {
  auto access = std::make_shared<fakeAccess>();
  EditorParameters p(access);
  const EditorParameters::Description gain = p.Describe(7);
  EXPECT_TRUE(gain.Found);
  EXPECT_EQ(gain.Name, "Gain");
  // The default is reported normalized: plain 0 on -60..12 is 60 of 72 units up.
  EXPECT_DOUBLE_EQ(gain.Default, 60.0 / 72);
  EXPECT_EQ(gain.StepCount, 0);
  // 0.5 is -60 + 0.5 * 72 = -24, shown with the two decimals of the default display.
  EXPECT_EQ(p.Text(7, 0.5), "-24.00");
  const EditorParameters::Description mode = p.Describe(9);
  EXPECT_EQ(mode.StepCount, 3);
  // Plain 1 on a range of 0..3.
  EXPECT_DOUBLE_EQ(mode.Default, 1.0 / 3);
  EXPECT_EQ(mode.Flags, param::CanAutomate | param::IsList);
  // 2/3 has to come back as exactly 2, because the formatter compares with ==.
  EXPECT_EQ(p.Text(9, 2.0 / 3), "Wide");
  EXPECT_EQ(p.Text(9, 0), "Narrow");
  // Unknown parameters, a gone instance and no access at all.
  EXPECT_FALSE(p.Describe(8).Found);
  EXPECT_EQ(p.Text(8, 0.5), "");
  access->gone = true;
  EXPECT_FALSE(p.Describe(7).Found);
  EXPECT_EQ(p.Text(7, 0.5), "");
  EXPECT_FALSE(EditorParameters().Describe(7).Found);
  EXPECT_EQ(EditorParameters().Text(7, 0.5), "");
}

TEST(EditorContext, MissingFunctionsAnswerNotImplemented) {
  EditorContext ctx;
  EXPECT_TRUE(ctx.RequestResize({10, 10}).Is(vst3::ErrNotImplemented));
  EXPECT_TRUE(ctx.MarkDirty().Is(vst3::ErrNotImplemented));
  auto t = ctx.StartTimer(std::chrono::milliseconds(16), [] {});
  // A Result converts to true when it holds a value; error() below is valid only when it does not.
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Is(vst3::ErrNotImplemented));
}

}  // namespace
}  // namespace tessel::plugin

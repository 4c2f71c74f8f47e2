#include <gtest/gtest.h>

#include <cstring>

#include "tools/hostlib/instance.h"

namespace tessel::host {
namespace {

using namespace vst3;

std::vector<uint8_t> gainState(double g) {
  uint64_t bits;
  std::memcpy(&bits, &g, 8);
  std::vector<uint8_t> b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  return b;
}

// A single-component plug-in whose controller answers setComponentState
// with kNotImplemented: SetState fails on it, LoadState (what hosts do)
// loads it and reports the controller's answer.
TEST(InstanceState, ControllerThatDoesNotTakeTheComponentState) {
  auto m = Module::Load(TESSEL_SINGLE_COMPONENT_STUB);
  ASSERT_TRUE(m) << m.error().Message();
  auto in = Instance::CreateFirst(*m);
  ASSERT_TRUE(in) << in.error().Message();
  Instance& inst = **in;
  ASSERT_TRUE(inst.IsSingleComponent());

  Error strict = inst.SetState(gainState(0.5));
  EXPECT_EQ(strict.Message(), "set controller's component state: kNotImplemented");

  auto answer = inst.LoadState(gainState(0.25));
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, kNotImplemented);
  EXPECT_EQ(inst.GetNormalized(0), 0.25);

  // The component's own failure still fails, and changes nothing.
  auto bad = inst.LoadState(std::vector<uint8_t>{1, 2, 3});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "set component state: kResultFalse");
  EXPECT_EQ(inst.GetNormalized(0), 0.25);
}

}  // namespace
}  // namespace tessel::host

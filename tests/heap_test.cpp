// The heap an instance holds, made, initialized, set up and active, as the
// host process's allocator counts it (tests/support/instance_heap.h). The
// bounds are loose, well above today's figures (bench/instance_heap_bench
// and bench/params_bench print them), so that they catch a regression and
// not the allocator's rounding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/bundles.h"
#include "tests/support/instance_heap.h"

namespace tessel {
namespace {

// Lumavox uses no per-sample buffer and no event bus: an instance holds a
// few kilobytes, the same at every block size.
TEST(InstanceHeap, LumavoxHoldsLittleAndNothingThatGrowsWithTheBlock) {
  for (int32_t block : {1024, 8192}) {
    auto per = testing::InstanceHeapPerInstance(*testing::Lumavox(), {.count = 200, .maxBlock = block});
    ASSERT_TRUE(per.has_value()) << per.error().Message();
    EXPECT_LT(*per, 16 * 1024) << "block " << block;
  }
}

// What the framework holds for each parameter beyond the parameter object
// the product made stays small: the heap of an instance with 2000
// parameters against one with a single parameter.
TEST(InstanceHeap, AParameterCostsLittleBeyondItsObject) {
  auto m = testing::ParamsProbe();
  auto parameterBytes = testing::Exported<int64_t (*)()>(*m, "tesselParamsProbeParameterBytes");
  double framework[2];
  const int32_t counts[2] = {1, 2000};
  for (int i = 0; i < 2; ++i) {
    setenv("TESSEL_PARAMS_PROBE_COUNT", std::to_string(counts[i]).c_str(), 1);
    auto per = testing::InstanceHeapPerInstance(*m, {.count = i ? 20 : 200, .maxBlock = 1024});
    ASSERT_TRUE(per.has_value()) << per.error().Message();
    framework[i] = *per - static_cast<double>(parameterBytes());
  }
  unsetenv("TESSEL_PARAMS_PROBE_COUNT");
  EXPECT_LT((framework[1] - framework[0]) / (counts[1] - counts[0]), 256);
}

}  // namespace
}  // namespace tessel

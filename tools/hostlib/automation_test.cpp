/*
 * Checks Automation by delivering its schedule into ParameterChanges block by block and comparing
 * what arrives. The tests cover the split of points over blocks, points that lie before the block,
 * and the absence of allocations while delivering.
 */
#include "tools/hostlib/automation.h"

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"

namespace tessel::host {
namespace {

using namespace vst3;

struct Delivered {
  ParamID id;
  int32_t offset;
  double value;
  bool operator==(const Delivered&) const = default;
};

// Flattens the queues into one list, queue by queue, so the order is by time only within a queue.
// Clearing at the end keeps one block's points out of the next comparison.
std::vector<Delivered> drain(ParameterChanges& changes) {
  std::vector<Delivered> out;
  for (int32_t q = 0; q < changes.QueueCount(); ++q) {
    ParamValueQueue* queue = changes.Queue(q);
    for (const ParamPoint& p : queue->Points())
      out.push_back({queue->Id(), p.sampleOffset, p.value});
  }
  changes.Clear();
  return out;
}

TEST(Automation, EachPointLandsInItsBlockAtItsOffset) {
  Automation a;
  a.Add(1, 1000, 0.0);
  a.Add(0, 100, 1.0);
  a.Add(0, 511, 0.5);
  a.Add(0, 512, 0.25);
  a.Add(0, 100, 0.75);  // same sample: after the first one
  auto changes = MakeRef<ParameterChanges>();

  EXPECT_EQ(a.Deliver(*changes, 0, 512), 3);
  EXPECT_EQ(drain(*changes),
            (std::vector<Delivered>{{0, 100, 1.0}, {0, 100, 0.75}, {0, 511, 0.5}}));
  EXPECT_EQ(a.Deliver(*changes, 512, 512), 2);
  // The block starts at 512, so sample 512 gets offset 0 and sample 1000 gets 1000 - 512 = 488.
  EXPECT_EQ(drain(*changes), (std::vector<Delivered>{{0, 0, 0.25}, {1, 488, 0.0}}));
  EXPECT_EQ(a.Deliver(*changes, 1024, 512), 0);
  EXPECT_TRUE(a.Done());
}

TEST(Automation, PointsBeforeTheBlockArriveAtOffsetZero) {
  Automation a;
  a.Add(3, -5, 0.1);
  a.Add(3, 50, 0.2);
  auto changes = MakeRef<ParameterChanges>();
  // Both offsets would be negative, -5 - 100 = -105 and 50 - 100 = -50, and are raised to 0.
  EXPECT_EQ(a.Deliver(*changes, 100, 32), 2);
  EXPECT_EQ(drain(*changes), (std::vector<Delivered>{{3, 0, 0.1}, {3, 0, 0.2}}));
  a.Rewind();
  EXPECT_FALSE(a.Done());
}

TEST(Automation, DeliveringAllocatesNothing) {
  Automation a;
  for (int i = 0; i < 10000; ++i) a.Add(static_cast<ParamID>(i % 4), i * 7, (i % 2) ? 1.0 : 0.0);
  auto changes = MakeRef<ParameterChanges>(4, 256);
  // Opened after the schedule and the changes are built, so that their own allocations are not
  // counted.
  testing::AllocationScope scope;
  int32_t total = 0;
  for (int64_t start = 0; !a.Done(); start += 64) {
    total += a.Deliver(*changes, start, 64);
    changes->Clear();
  }
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_EQ(total, 10000);
}

}  // namespace
}  // namespace tessel::host

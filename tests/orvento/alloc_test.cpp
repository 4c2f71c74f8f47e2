// Orvento's audio path allocates nothing: 10 000 process calls with
// automation of every parameter (the ramps and crossfades it starts, the
// host's bypass and factory programs selected at their samples), counted at
// the C library's allocation functions (tests/support/malloc_hooks), which
// the module reaches through the dynamic linker. Not built with sanitizers,
// whose runtimes own malloc.
#include <gtest/gtest.h>

#include "tests/orvento/harness.h"
#include "tests/support/malloc_hooks.h"

namespace orvento::testing {
namespace {

void drive(tessel::host::Processing& p, int block) {
  constexpr int32_t n = 256;
  tessel::host::ParameterChanges& c = p.InputChanges();
  c.AddPoint(kGain, (block * 37) % n, (block % 7) / 6.0);
  c.AddPoint(kWidth, (block * 53) % n, (block % 5) / 4.0);
  c.AddPoint(kBalance, (block * 11) % n, (block % 9) / 8.0);
  for (uint32_t id = kInvertL; id <= kBypass; ++id) c.AddPoint(id, (block * 17 + int(id) * 29) % n, (block >> id) & 1);
  if (block % 10 == 0) c.AddPoint(kProgram, (block * 3) % n, (block / 10 % 5) / 4.0);
  ASSERT_EQ(p.Process(n), tessel::vst3::kResultOk);
}

TEST(OrventoAudioPath, TenThousandProcessCallsWithAutomationAllocateNothing) {
  auto inst = NewInstance();
  auto proc = tessel::host::Processing::Start(*inst, {.maxSamplesPerBlock = 256});
  ASSERT_TRUE(proc.has_value());
  tessel::host::Processing& p = **proc;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 256; ++i) p.Input(0, c)[i] = 0.25f * float((i % 17) - 8) / 8;
  }
  for (int b = 0; b < 10; ++b) drive(p, b);
  tessel::testing::ResetCountedAllocations();
  tessel::testing::CountAllocationsOnThisThread(true);
  for (int b = 0; b < 10000; ++b) drive(p, b);
  tessel::testing::CountAllocationsOnThisThread(false);
  EXPECT_EQ(tessel::testing::CountedAllocations(), 0u);
  // The calls did process: the last block's output is not the input.
  EXPECT_NE(p.Output(0, 0)[100], p.Input(0, 0)[100]);
}

}  // namespace
}  // namespace orvento::testing

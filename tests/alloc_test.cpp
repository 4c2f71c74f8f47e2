// The audio path allocates nothing: 10 000 process calls with automation and
// note events, counted at the C library's allocation functions. This binary
// replaces malloc and its relatives (tests/support/malloc_hooks), which the
// modules (each with its own C++ runtime) reach through the dynamic linker,
// so their allocations are counted too. Not built with sanitizers, whose
// runtimes own malloc.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/bundles.h"
#include "tests/support/malloc_hooks.h"
#include "tools/hostlib/processing.h"

namespace tessel {
namespace {

using host::Processing;

void drive(Processing& p, int block) {
  const int32_t n = 256;
  p.InputChanges().AddPoint(0, (block * 37) % n, (block % 2) ? 0.0 : 1.0);
  p.InputChanges().AddPoint(1, (block * 91) % n, (block % 3) ? 1.0 : 0.0);
  p.InputEvents().Add(host::EventList::NoteOn((block * 13) % n, 0, 60, 0.8f));
  p.InputEvents().Add(host::EventList::NoteOff((block * 29) % n, 0, 60, 0.0f));
  ASSERT_EQ(p.Process(n), vst3::kResultOk);
}

TEST(AudioPath, TenThousandProcessCallsAllocateNothing) {
  struct Case {
    const char* name;
    std::shared_ptr<host::Module> module;
    bool probe;
  } cases[] = {{"Lumavox", testing::Lumavox(), false}, {"probe", testing::Probe(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = testing::Create(c.module, {}, c.probe);
    if (made.ctl) {
      made.ctl->recordCalls.store(1);
      made.ctl->echoNotes.store(1);
    }
    auto p = Processing::Start(*made.instance, {.maxSamplesPerBlock = 256});
    ASSERT_TRUE(p.has_value());
    for (int b = 0; b < 10; ++b) drive(**p, b);  // the first blocks size the event list
    testing::ResetCountedAllocations();
    testing::CountAllocationsOnThisThread(true);
    for (int b = 0; b < 10000; ++b) drive(**p, b);
    testing::CountAllocationsOnThisThread(false);
    EXPECT_EQ(testing::CountedAllocations(), 0u);
    // The calls did happen: the probe saw them, Lumavox switched.
    if (made.ctl) {
      EXPECT_GT(made.ctl->chunkCount.load(), 0u);
    }
  }
}

}  // namespace
}  // namespace tessel
